// The product's web site, where a newer updater is downloaded and whose
// address the support sentence names.
#pragma once

#include <QString>

// The built-in address (overridden by VELMOR_WEBSITE_URL), without a
// trailing "/": callers append their page ("/updater").
QString productWebSite();

extern const char productWebSiteUrl[];
