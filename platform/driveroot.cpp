#include "platform/driveroot.h"

#include "platform/listingcache.h"
#include "platform/volumes.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

QString normalizeRoot(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString root = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!root.endsWith('/'))
        root += '/';
    return root;
}

QString rootOfPath(const QString &path)
{
    const std::optional<Volume> volume = volumeForPath(path);
    return volume ? volume->root : QString();
}

QString resolveLinks(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const int cut = existing.lastIndexOf('/');
        if (cut <= 0)
            return normalizeRoot(path);
        rest = existing.mid(cut) + rest;
        existing = existing.left(cut);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return normalizeRoot((canonical.isEmpty() ? existing : canonical) + rest);
}

bool isPlainAbsolutePath(const QString &path)
{
    if (!path.startsWith('/'))
        return false;
    QString plain = path;
    if (plain.size() > 1 && plain.endsWith('/'))
        plain.chop(1);
    return QDir::cleanPath(plain) == plain;
}

QString displayName(const QString &root, const QString &label)
{
    return label.isEmpty() ? root : root + QStringLiteral(" (") + label + QLatin1Char(')');
}

QString joinPath(const QString &dir, const QString &name)
{
    if (dir.isEmpty())
        return name;
    int start = 0;
    while (start < name.size() && name[start] == '/')
        ++start;
    if (start == name.size())
        return dir;
    return (dir.endsWith('/') ? dir : dir + '/') + name.mid(start);
}

QString lastSegment(const QString &path)
{
    const int cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

QString findNoCase(const QString &dir, const QString &name)
{
    if (dir.isEmpty() || name.isEmpty())
        return QString();
    QString current = dir;
    const QStringList segments = name.split('/', Qt::SkipEmptyParts);
    for (const QString &segment : segments) {
        // The result stays inside dir.
        if (segment == "..")
            return QString();
        if (segment == ".")
            continue;
        const QString found = entryNoCase(current, segment);
        if (found.isEmpty())
            return QString();
        current = joinPath(current, found);
    }
    return current;
}

bool isHiddenName(const QString &name)
{
    return name.startsWith('.');
}

QString isolatedLeftToRight(const QString &path)
{
    // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE
    return QChar(0x2066) + path + QChar(0x2069);
}

} // namespace platform
