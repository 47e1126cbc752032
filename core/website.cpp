#include "core/website.h"

const char productWebSiteUrl[] = "http://127.0.0.1:8080";

QString addressSetting(const char *variable, const char *builtIn)
{
    QString url = qEnvironmentVariable(variable).trimmed();
    if (url.isEmpty())
        url = QLatin1String(builtIn);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString productWebSite()
{
    return addressSetting("VELMOR_WEBSITE_URL", productWebSiteUrl);
}
