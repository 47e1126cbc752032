#include "core/website.h"

#include "core/utility.h"

#include <QUrl>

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
    if (!qEnvironmentVariable("VELMOR_WEBSITE_URL").trimmed().isEmpty())
        return addressSetting("VELMOR_WEBSITE_URL", productWebSiteUrl);
    // The site is served where the service is: a support sentence naming the
    // built-in address would send the user where nothing listens.
    const QUrl service(Utility::ServiceBaseUrl());
    const QString scheme = service.scheme().toLower();
    if (!service.isValid() || service.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QLatin1String(productWebSiteUrl);
    QUrl site;
    site.setScheme(scheme);
    site.setHost(service.host());
    site.setPort(service.port());
    return site.toString();
}
