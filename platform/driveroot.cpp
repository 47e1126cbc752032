#include "platform/driveroot.h"

#include "platform/listingcache.h"
#include "platform/volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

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
    // Segment by segment, as the file system reads a path: a ".." applies
    // to the folder reached so far, links resolved, never to the text
    // before it ("link/.." is the link target's parent).
    QStringList todo = QDir::isAbsolutePath(path) ? QStringList() : QDir::currentPath().split('/', Qt::SkipEmptyParts);
    todo += path.split('/', Qt::SkipEmptyParts);
    std::reverse(todo.begin(), todo.end()); // next segment last
    QStringList at;
    bool missing = false;  // below a missing entry nothing is a link
    int hops = 0;
    while (!todo.isEmpty()) {
        const QString segment = todo.takeLast();
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!at.isEmpty())
                at.removeLast();
            continue;
        }
        at << segment;
        if (missing)
            continue;
        const QByteArray native = QFile::encodeName(QLatin1Char('/') + at.join('/'));
        struct stat st;
        if (::lstat(native.constData(), &st) != 0) {
            missing = true;
            continue;
        }
        if (!S_ISLNK(st.st_mode))
            continue;
        QByteArray target(PATH_MAX, 0);
        const ssize_t n = ::readlink(native.constData(), target.data(), size_t(target.size()));
        // A loop, or a link that cannot be read: the rest as written.
        if (n <= 0 || ++hops > 40) {
            missing = true;
            continue;
        }
        target.truncate(int(n));
        const QString text = QFile::decodeName(target);
        at.removeLast();
        if (text.startsWith('/'))
            at.clear();
        const QStringList parts = text.split('/', Qt::SkipEmptyParts);
        for (auto it = parts.crbegin(); it != parts.crend(); ++it)
            todo << *it;
    }
    return normalizeRoot(QLatin1Char('/') + at.join('/'));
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
    // The label is isolated before anything is joined to it: an override it
    // leaves open would turn the ")" and whatever follows the name.
    return label.isEmpty() ? root : root + QStringLiteral(" (") + isolatedInOwnDirection(label) + QLatin1Char(')');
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

namespace {

// Where the label of a volume's name begins in text (displayName: a root's
// last "/", then " (", the label's isolate and ")", and no "/" after it):
// the position of that " ("; -1 when text is no volume's name.
int labelAfterRoot(const QString &text)
{
    enum : ushort { LRI = 0x2066, RLI = 0x2067, FSI = 0x2068, PDI = 0x2069 };
    const QString opening = QStringLiteral("/ (") + QChar(FSI);
    for (int at = text.indexOf(opening); at >= 0; at = text.indexOf(opening, at + 1)) {
        // The label's own isolate, closed by its PDI, then its ")".
        int depth = 0;
        int end = at + opening.size() - 1;
        for (; end < text.size(); ++end) {
            const ushort c = text.at(end).unicode();
            if (c == LRI || c == RLI || c == FSI)
                ++depth;
            else if (c == PDI && --depth == 0)
                break;
        }
        if (end + 1 < text.size() && text.at(end + 1) == QLatin1Char(')')
            && text.indexOf(QLatin1Char('/'), end + 1) < 0)
            return at + 1;
    }
    return -1;
}

} // namespace

QString isolatedLeftToRight(const QString &path)
{
    // A volume's name (displayName): its label, isolated on its own, and
    // what follows it are no folders, whatever "/" the label holds.
    const int label = labelAfterRoot(path);
    // Each name's direction controls end at its own "/": an embedding a
    // folder's name leaves open would turn the folders after it round.
    QStringList names = path.left(label < 0 ? path.size() : label).split(QLatin1Char('/'));
    for (QString &name : names)
        name = withOwnDirectionControls(name);
    const QString after = label < 0 ? QString() : withOwnDirectionControls(path.mid(label));
    // A LEFT-TO-RIGHT MARK after each "/" holds it to the left-to-right
    // run: between two right-to-left names it would take their direction.
    // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE
    return QChar(0x2066) + names.join(QStringLiteral("/\u200e")) + after + QChar(0x2069);
}

QString isolatedInOwnDirection(const QString &text)
{
    // FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE, which the text's own
    // controls cannot close.
    return QChar(0x2068) + withOwnDirectionControls(text) + QChar(0x2069);
}

QString withOwnDirectionControls(const QString &text)
{
    enum : ushort {
        LRE = 0x202a, RLE = 0x202b, PDF = 0x202c, LRO = 0x202d, RLO = 0x202e,
        LRI = 0x2066, RLI = 0x2067, FSI = 0x2068, PDI = 0x2069,
    };
    // What the text has opened, innermost last: true for an isolate.
    QVector<bool> open;
    QString own;
    own.reserve(text.size() + 4);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case LRE: case RLE: case LRO: case RLO:
            open << false;
            break;
        case LRI: case RLI: case FSI:
            open << true;
            break;
        case PDF:
            // Closes an embedding of the text's, never across an isolate.
            if (open.isEmpty() || open.last())
                continue;
            open.removeLast();
            break;
        case PDI: {
            // Closes the text's innermost isolate and what was opened in it.
            const int isolate = open.lastIndexOf(true);
            if (isolate < 0)
                continue;
            open.resize(isolate);
            break;
        }
        default:
            break;
        }
        own += c;
    }
    while (!open.isEmpty())
        own += QChar(open.takeLast() ? PDI : PDF);
    return own;
}

} // namespace platform
