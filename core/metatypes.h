// Types that travel through queued and blocking-queued connections must be
// registered before the main window makes such a connection.
#pragma once

// Registers the core's types; main calls it before the main window is made,
// and tests before they connect across threads. Safe to call more than once.
void RegisterMetaTypes();
