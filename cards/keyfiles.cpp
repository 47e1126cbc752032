#include "cards/keyfiles.h"

#include "cards/installedinfo.h"
#include "core/appglobals.h"
#include "core/utility.h"
#include "platform/driveroot.h"
#include "platform/cardfile.h"
#include "platform/listingcache.h"

#include <QDir>
#include <QRegExp>
#include <QtDebug>

#include <exception>

namespace cards {

QStringList keyFileNames(const QString &folder)
{
    // Files only, hidden ones left out; the filters are one compiled
    // pattern, tried once per name.
    const platform::NameFilter filter(keyFileNameFilters);
    const QStringList names = platform::visibleFiles(folder, &filter);
    const QRegExp pattern(keyFileNamePattern, Qt::CaseSensitive, QRegExp::RegExp);

    QStringList keyFiles;
    for (const QString &name : names) {
        const QString baseName =
            name.toLower().endsWith(QLatin1String(".key")) ? name.left(name.size() - 4) : name;
        if (pattern.indexIn(baseName, 0) != -1)
            keyFiles.append(name);
    }
    return keyFiles;
}

double keyFileDateScore(const QString &date)
{
    auto part = [&date](int from, int length) {
        bool ok = false;
        const int value = date.mid(from, length).toInt(&ok, 10);
        return ok ? value : 0;
    };
    const int year = part(0, 4);
    const int month = part(4, 2);
    const int day = part(6, 2);
    const int hour = part(8, 2);
    const int minute = part(10, 2);
    const int second = part(12, 2);
    return year * 365.0 + month * 30.0 + day + hour / 24.0 + minute / 1440.0 + second / 86400.0;
}

QString cardPath(const QString &dir, const QString &name)
{
    // Plain concatenation, segment by segment, so that the path keeps the
    // caller's text (a doubled separator included); only the spelling of
    // each name comes from the card.
    QString path = dir;
    for (const QString &segment : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // A card root of "/" loses its separator in the recognition's first step.
        const QString found =
            platform::findNoCase(path.isEmpty() ? QStringLiteral("/") : path, segment);
        path += QDir::separator() + (found.isEmpty() ? segment : platform::lastSegment(found));
    }
    return path;
}

QString readCardText(const QString &cardRoot, const QString &path, qint64 maxBytes)
{
    QByteArray bytes;
    const platform::CardFileRead read = platform::readFileBelow(cardRoot, path, maxBytes, &bytes);
    if (read != platform::CardFileRead::Read) {
        if (read == platform::CardFileRead::Refused)
            qWarning().noquote() << "card file refused (a link or no plain file):" << path;
        else if (read == platform::CardFileRead::TooLarge)
            qWarning().noquote() << "card file larger than" << maxBytes << "bytes:" << path;
        throw TextFileError(path);
    }
    return Utility::DecodeText(bytes);
}

QString versionMarkerOf(const QString &cardRoot, const QString &path, qint64 maxBytes)
{
    if (path.isEmpty())
        return QString();
    try {
        return Utility::ExtractVersionMarker(readCardText(cardRoot, path, maxBytes));
    } catch (const std::exception &) {
        qWarning() << "version marker unreadable:" << path;
        return QString();
    }
}

} // namespace cards

QStringList BaseVelmorInstalledInfo::ListKeyFiles(const QString &folder)
{
    QStringList paths;
    for (const QString &name : cards::keyFileNames(folder))
        paths.append(folder + QDir::separator() + name);
    return paths;
}

QString BaseVelmorInstalledInfo::SelectNewestKeyFile(const QStringList &keyFiles, const QString &cardRoot)
{
    if (keyFiles.isEmpty())
        return QString();
    // The default is the first file that can be read: a key file that went
    // away or cannot be read is chosen only when no other one can be.
    QString chosen;
    double best = 0.0;
    for (const QString &path : keyFiles) {
        QString text;
        try {
            text = cards::readCardText(cardRoot, path, cards::maxKeyFileBytes);
        } catch (const std::exception &) {
            qWarning() << "key file unreadable:" << path;
            continue;
        }
        if (chosen.isEmpty())
            chosen = path;
        const QString date = Utility::ExtractTaggedValue(text, QStringLiteral("Date"));
        if (date == QLatin1String(""))
            continue;
        const double score = cards::keyFileDateScore(date);
        if (score > best) {
            best = score;
            chosen = path;
        }
    }
    return chosen.isEmpty() ? keyFiles.first() : chosen;
}
