#include "platform/fileop/entrycopy.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fileop {

namespace {

constexpr qint64 blockSize = 1 << 20;

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// Clears the way for a new file or link: a file or link is removed when
// replacing is allowed; a folder is never removed.
HRESULT clearDestination(const QByteArray &dst, bool replace)
{
    struct stat st;
    if (::lstat(dst.constData(), &st) != 0)
        return errno == ENOENT ? S_OK : hresultFromErrno(errno);
    if (S_ISDIR(st.st_mode))
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    if (!replace)
        return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    if (::unlink(dst.constData()) != 0)
        return hresultFromErrno(errno);
    return S_OK;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

EntryKind entryKind(const QString &path, qint64 *size)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return EntryKind::Missing;
    if (size)
        *size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    if (S_ISLNK(st.st_mode))
        return EntryKind::Link;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    return EntryKind::Other;
}

HRESULT copyFileEntry(const QString &source, const QString &destination, bool replace,
                      const std::function<void(qint64)> &onBytes)
{
    const QByteArray src = native(source);
    const QByteArray dst = native(destination);
    const int in = ::open(src.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return hresultFromErrno(errno);
    struct stat st;
    if (::fstat(in, &st) != 0) {
        const HRESULT hr = hresultFromErrno(errno);
        ::close(in);
        return hr;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    }
    HRESULT hr = clearDestination(dst, replace);
    if (FAILED(hr)) {
        ::close(in);
        return hr;
    }
    const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           (st.st_mode & 0777) | S_IWUSR);
    if (out < 0) {
        hr = hresultFromErrno(errno);
        ::close(in);
        return hr;
    }
    std::vector<char> buffer(blockSize);
    qint64 written = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(out, buffer.data(), n))) {
            hr = hresultFromErrno(errno);
            break;
        }
        if (n == 0)
            break;
        written += n;
        if (onBytes)
            onBytes(written);
    }
    ::close(in);
    if (SUCCEEDED(hr)) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times); // a card without times keeps the copy anyway
    }
    if (::close(out) != 0 && SUCCEEDED(hr))
        hr = hresultFromErrno(errno);
    if (FAILED(hr))
        ::unlink(dst.constData());
    return hr;
}

HRESULT makeFolderEntry(const QString &destination)
{
    const QByteArray dst = native(destination);
    if (::mkdir(dst.constData(), 0777) == 0)
        return S_OK;
    const int err = errno;
    if (err != EEXIST)
        return hresultFromErrno(err);
    struct stat st;
    if (::lstat(dst.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return S_OK;
    return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
}

HRESULT copyLinkEntry(const QString &source, const QString &destination, bool replace)
{
    const QByteArray src = native(source);
    const QByteArray dst = native(destination);
    std::vector<char> target(4096);
    const ssize_t n = ::readlink(src.constData(), target.data(), target.size());
    if (n < 0)
        return hresultFromErrno(errno);
    if (size_t(n) >= target.size())
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    const HRESULT hr = clearDestination(dst, replace);
    if (FAILED(hr))
        return hr;
    if (::symlink(QByteArray(target.data(), int(n)).constData(), dst.constData()) != 0)
        return hresultFromErrno(errno);
    return S_OK;
}

QString DestinationNames::entryPath(const QString &folder, const QString &name)
{
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        Folder names;
        // A folder that cannot be read (not made yet) holds nothing to reuse.
        if (DIR *dir = ::opendir(native(folder).constData())) {
            while (const dirent *entry = ::readdir(dir)) {
                const QString existing = QFile::decodeName(QByteArray(entry->d_name));
                if (existing == QLatin1String(".") || existing == QLatin1String(".."))
                    continue;
                names.exact.insert(existing);
                // Of several spellings on a case-sensitive disk, always the same one.
                const QString folded = existing.toCaseFolded();
                const auto known = names.byFoldedName.constFind(folded);
                if (known == names.byFoldedName.constEnd() || existing < *known)
                    names.byFoldedName.insert(folded, existing);
            }
            ::closedir(dir);
        }
        it = folders_.insert(folder, names);
    }
    if (it->exact.contains(name))
        return joined(folder, name);
    const QString folded = name.toCaseFolded();
    const auto same = it->byFoldedName.constFind(folded);
    if (same != it->byFoldedName.constEnd())
        return joined(folder, *same);
    it->exact.insert(name);
    it->byFoldedName.insert(folded, name);
    return joined(folder, name);
}

} // namespace fileop
