#include "core/website.h"

const char productWebSiteUrl[] = "http://127.0.0.1:8080";

QString productWebSite()
{
    QString url = qEnvironmentVariable("VELMOR_WEBSITE_URL").trimmed();
    if (url.isEmpty())
        url = QLatin1String(productWebSiteUrl);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}
