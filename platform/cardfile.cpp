/*
 * Reads one file, or checks one folder path, under a root by walking the path a segment at a time,
 * each opened relative to the descriptor of the folder before it, so that renaming a folder
 * already passed cannot redirect the walk. Descriptor owns the current folder, and resetting it to
 * the next closes the last. The reading leaves content empty unless it succeeds; the link check
 * returns an offending path or an empty string.
 */
#include "platform/cardfile.h"

#include "platform/descriptor.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString withoutTrailingSeparators(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The segments of path below root, or false when path is not below it as
// written (a "." or ".." segment counts as not below).
bool segmentsBelow(const QString &root, const QString &path, QStringList *segments)
{
    const QString base = withoutTrailingSeparators(root);
    // A plain prefix match is not enough: "/media/cardigan/x" starts with the base "/media/card"
    // too, but its character at index 11 is "i", not "/", so it is turned down. A base of "/"
    // already ends in the separator and needs no such check.
    if (!path.startsWith(base) || (path.size() > base.size() && !base.endsWith(QLatin1Char('/'))
                                   && path[base.size()] != QLatin1Char('/')))
        return false;
    *segments = path.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &segment : qAsConst(*segments)) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

CardFileRead readFileBelow(const QString &root, const QString &path, qint64 maxBytes, QByteArray *content)
{
    content->clear();
    QString top = root;
    QStringList segments;
    // With no root, the path is cut at its last slash: "/a/b.key" gives the folder "/a" and the
    // segment "b.key", "/b.key" gives "/", and a bare "b.key" gives ".". A path ending in a slash
    // leaves an empty name and is refused.
    if (top.isEmpty()) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        top = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : path.left(slash));
        segments << path.mid(slash + 1);
        if (segments.first().isEmpty() || segments.first() == QLatin1String(".")
            || segments.first() == QLatin1String(".."))
            return CardFileRead::Refused;
    } else if (!segmentsBelow(top, path, &segments) || segments.isEmpty()) {
        return CardFileRead::Refused;
    }

    Descriptor folder(::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return errno == ENOENT ? CardFileRead::Missing : CardFileRead::Unreadable;
    for (int i = 0; i + 1 < segments.size(); ++i) {
        const int next = openFolderAt(folder.get(), QFile::encodeName(segments[i]));
        if (next < 0)
            return errno == ENOENT ? CardFileRead::Missing
                 : (errno == ELOOP || errno == ENOTDIR) ? CardFileRead::Refused : CardFileRead::Unreadable;
        folder.reset(next);
    }
    // Not blocking: a named pipe in a key file's place must not hang the
    // reading; it is refused below.
    Descriptor file(::openat(folder.get(), QFile::encodeName(segments.last()).constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return errno == ENOENT ? CardFileRead::Missing : errno == ELOOP ? CardFileRead::Refused : CardFileRead::Unreadable;
    struct stat st;
    // Asked of the open descriptor, not of the path, so type and size belong to the very file that
    // is read.
    if (::fstat(file.get(), &st) != 0)
        return CardFileRead::Unreadable;
    if (!S_ISREG(st.st_mode))
        return CardFileRead::Refused;
    if (st.st_size > maxBytes)
        return CardFileRead::TooLarge;
    // One byte more than allowed tells a file that grew since the fstat.
    content->resize(int(maxBytes) + 1);
    qint64 total = 0;
    // read may return fewer bytes than asked for, so the loop runs until end of file or a full
    // buffer.
    while (total < content->size()) {
        const ssize_t n = ::read(file.get(), content->data() + total, size_t(content->size() - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            content->clear();
            return CardFileRead::Unreadable;
        }
        if (n == 0)
            break;
        total += n;
    }
    // With a limit of 100 the buffer holds 101 bytes: a total of 101 is too large, while 100 is
    // accepted.
    if (total > maxBytes) {
        content->clear();
        return CardFileRead::TooLarge;
    }
    content->resize(int(total));
    return CardFileRead::Read;
}

QString linkBelow(const QString &root, const QString &relative)
{
    const QStringList segments = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.contains(QLatin1String("..")))
        return withoutTrailingSeparators(withoutTrailingSeparators(root) + QLatin1Char('/') + relative);
    Descriptor folder(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QString at = withoutTrailingSeparators(root);
    for (const QString &segment : segments) {
        at += (at.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + segment;
        if (segment == QLatin1String("."))
            continue;
        if (folder.get() < 0)
            return QString(); // nothing there: nothing to follow
        struct stat st;
        const QByteArray name = QFile::encodeName(segment);
        if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // With the folder closed, the next segment other than "." ends the walk: for "a/b/c"
            // with "b" missing, "c" returns the empty string.
            folder.reset();
            continue; // missing: the rest is made by the copy
        }
        if (S_ISLNK(st.st_mode))
            return at;
        if (!S_ISDIR(st.st_mode))
            return QString(); // a file in the way fails the copy itself
        const int next = openFolderAt(folder.get(), name);
        // Saved before the reset, which closes the old folder and may change errno.
        const int error = errno;
        folder.reset(next);
        if (next < 0 && error == ELOOP)
            return at; // swapped for a link since the look
    }
    return QString();
}

} // namespace platform
