// The product's web site, where a newer updater is downloaded and whose
// address the support sentence names.
#pragma once

#include <QString>

// VELMOR_WEBSITE_URL when it is set; else the scheme, host and port of the
// service endpoint (Utility::ServiceBaseUrl); the built-in address only when
// the endpoint has none. Without a trailing "/": callers append their page
// ("/updater").
QString productWebSite();

extern const char productWebSiteUrl[];

// An address setting: the environment variable's value when it is set, else
// the built-in address; without a trailing "/".
QString addressSetting(const char *variable, const char *builtIn);
