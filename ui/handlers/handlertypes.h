// Types that the operation handlers send through queued connections; main
// registers them before the main window exists.
#pragma once

void RegisterHandlerTypes();
