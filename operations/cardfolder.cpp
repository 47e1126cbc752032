/*
 * Judges whether a path on a removable card is free of links and climbs. CardPathRefusal finds the
 * listed card that holds the path as written and passes the rest of the path to CardFolderRefusal,
 * which asks linkBelow.
 */
#include "operations/cardfolder.h"

#include "platform/cardfile.h"
#include "platform/driveroot.h"
#include "platform/volumes.h"

#include <QDir>

QString CardFolderRefusal(const QString &root, const QString &folder)
{
    const QString at = platform::linkBelow(root, QDir::fromNativeSeparators(folder));
    return at.isEmpty() ? QString() : QStringLiteral("a link or a climb on the card's path at ") + at;
}

QString CardPathRefusal(const QString &path)
{
    if (path.isEmpty())
        return QString();
    // As written, not cleaned: a ".." below the root is the walk's to judge.
    QString written = QDir::fromNativeSeparators(path);
    if (QDir::isRelativePath(written))
        written = QDir::currentPath() + QLatin1Char('/') + written;
    // Lets a card's root given as "/media/u/NAVI" match a listed root "/media/u/NAVI/".
    if (!written.endsWith(QLatin1Char('/')))
        written += QLatin1Char('/');
    QString root;
    for (const platform::Volume &volume : platform::listVolumes()) {
        const QString candidate = platform::normalizeRoot(volume.root);
        // The longest matching root wins, so a card mounted below another card's folder is judged
        // from its own root.
        if (volume.removable && written.startsWith(candidate) && candidate.size() > root.size())
            root = candidate;
    }
    if (root.isEmpty()) {
        const std::optional<platform::Volume> held = platform::volumeHolding(path);
        return held && held->removable ? QStringLiteral("a link on the way to the card: ") + path : QString();
    }
    return CardFolderRefusal(root, written.mid(root.size()));
}
