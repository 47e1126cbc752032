// The product's web site, where a newer updater is downloaded and whose
// address the support sentence names.
#pragma once

#include <QString>

// The built-in address (overridden by VELMOR_WEBSITE_URL), without a
// trailing "/": callers append their page ("/updater").
QString productWebSite();

extern const char productWebSiteUrl[];

// An address setting: the environment variable's value when it is set, else
// the built-in address; without a trailing "/".
QString addressSetting(const char *variable, const char *builtIn);
