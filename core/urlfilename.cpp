#include "core/urlfilename.h"

#include <QUrl>

QString plainFileNameOfUrl(const QString &url)
{
    // Cut at the last "/" of the encoded path, then decode: an encoded
    // separator ("..%2Fx") stays inside the name and rejects it.
    const QString encoded = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyEncoded);
    const QString name = QUrl::fromPercentEncoding(encoded.mid(encoded.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    // Blanks at the ends vanish from a Windows name: two names would meet.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.trimmed() != name)
        return QString();
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('*') || c == QLatin1Char('?')
            || c == QLatin1Char('[') || c == QLatin1Char(']') || c.category() == QChar::Other_Control)
            return QString();
    }
    return name;
}

bool isDataFolderOwnName(const QString &name)
{
    // The banner folder is named after the agent id of the manifest; one
    // left by an earlier agent id is the program's too.
    static const char *const own[] = {"log.txt", "log-permanent.txt", "map-ver.txt", "startup", "licensebackup"};
    for (const char *o : own) {
        if (name.compare(QLatin1String(o), Qt::CaseInsensitive) == 0)
            return true;
    }
    return name.endsWith(QLatin1String("_banners"), Qt::CaseInsensitive);
}

QString dataFolderFileNameOfUrl(const QString &url)
{
    const QString name = plainFileNameOfUrl(url);
    return isDataFolderOwnName(name) ? QString() : name;
}
