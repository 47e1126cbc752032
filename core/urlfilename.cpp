#include "core/urlfilename.h"

#include <QUrl>

QString plainFileNameOfUrl(const QString &url)
{
    // Cut at the last "/" of the encoded path, then decode: an encoded
    // separator ("..%2Fx") stays inside the name and rejects it.
    const QString encoded = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyEncoded);
    const QString name = QUrl::fromPercentEncoding(encoded.mid(encoded.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('*') || c == QLatin1Char('?')
            || c == QLatin1Char('[') || c == QLatin1Char(']') || c.category() == QChar::Other_Control)
            return QString();
    }
    return name;
}
