#include "platform/fileop/entrycopy.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fileop {

namespace {

// One kernel copy call moves at most this much, so that progress still
// comes in steps on a slow card (about a second each at 16 MB/s); smaller
// steps cost measurable time on a fast disk.
constexpr size_t kernelBlock = 16 << 20;
constexpr size_t bufferBlock = 1 << 20;

// Clears the way for a new file or link: a file or link is removed when
// replacing is allowed; a folder is never removed.
HRESULT clearDestination(int folder, const QByteArray &name, bool replace)
{
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? S_OK : hresultFromErrno(errno);
    if (S_ISDIR(st.st_mode))
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    if (!replace)
        return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    if (::unlinkat(folder, name.constData(), 0) != 0)
        return hresultFromErrno(errno);
    return S_OK;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The buffer of the fallback copy: made once per thread, never cleared,
// since every byte of it is written before it is read.
char *copyBuffer()
{
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer.reset(new char[bufferBlock]);
    return buffer.get();
}

// The errors by which the kernel says it cannot copy between these two
// files (another file system, an old kernel, a filter), as opposed to a
// failing copy.
bool kernelCopyUnsupported(int err)
{
    return err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP || err == ETXTBSY
        || err == EPERM || err == EBADF;
}

enum class KernelCopy { Done, Fallback, Failed };

KernelCopy copyInKernel(int in, int out, qint64 expected, qint64 *written,
                        const std::function<void(qint64)> &onBytes)
{
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kernelBlock, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return *written == 0 && kernelCopyUnsupported(errno) ? KernelCopy::Fallback : KernelCopy::Failed;
        }
        if (n == 0)
            // Short of the size seen at the start, read on: some file
            // systems answer 0 here for data that read() does deliver.
            return *written < expected ? KernelCopy::Fallback : KernelCopy::Done;
        *written += n;
        if (onBytes)
            onBytes(*written);
    }
}

bool copyThroughBuffer(int in, int out, qint64 *written, const std::function<void(qint64)> &onBytes)
{
    char *buffer = copyBuffer();
    for (;;) {
        const ssize_t n = ::read(in, buffer, bufferBlock);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(out, buffer, size_t(n))))
            return false;
        if (n == 0)
            return true;
        *written += n;
        if (onBytes)
            onBytes(*written);
    }
}

// Creates the destination file; only when something is in its way is it
// looked at and, where allowed, removed.
int createDestination(int folder, const QByteArray &name, mode_t mode, bool replace, HRESULT *hr)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int out = ::openat(folder, name.constData(), flags, mode);
    if (out < 0 && errno == EEXIST) {
        *hr = clearDestination(folder, name, replace);
        if (FAILED(*hr))
            return -1;
        out = ::openat(folder, name.constData(), flags, mode);
    }
    if (out < 0)
        *hr = hresultFromErrno(errno);
    return out;
}

// The target text of the link name in folder (AT_FDCWD: name is a path).
HRESULT readLinkAt(int folder, const QByteArray &name, QByteArray *target)
{
    std::vector<char> text(4096);
    const ssize_t n = ::readlinkat(folder, name.constData(), text.data(), text.size());
    if (n < 0)
        return errno == EINVAL ? HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) : hresultFromErrno(errno);
    if (size_t(n) >= text.size())
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    *target = QByteArray(text.data(), int(n));
    return S_OK;
}

// Reads until size bytes are in buffer or the file ends; how many, or -1.
ssize_t readUpTo(int fd, char *buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}

} // namespace

HRESULT openFolder(const QByteArray &path, FolderHandle *folder)
{
    const int fd = platform::openFolderNoFollow(path);
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) : hresultFromErrno(errno);
    folder->reset(fd);
    return S_OK;
}

EntryKind entryKind(const QString &path, qint64 *size)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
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

HRESULT copyFileEntry(const QByteArray &src, int folder, const QByteArray &name, bool replace,
                      const std::function<void(qint64)> &onBytes, FileCopyMeasure *measure)
{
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
    HRESULT hr = S_OK;
    const int out = createDestination(folder, name, (st.st_mode & 0777) | S_IWUSR, replace, &hr);
    if (out < 0) {
        ::close(in);
        return hr;
    }
    qint64 written = 0;
    // An empty size is what files of pseudo file systems show: read them.
    const KernelCopy kernel =
        st.st_size > 0 ? copyInKernel(in, out, st.st_size, &written, onBytes) : KernelCopy::Fallback;
    if (kernel == KernelCopy::Failed
        || (kernel == KernelCopy::Fallback && !copyThroughBuffer(in, out, &written, onBytes)))
        hr = hresultFromErrno(errno);
    ::close(in);
    if (SUCCEEDED(hr)) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times); // a card without times keeps the copy anyway
    }
    if (::close(out) != 0 && SUCCEEDED(hr))
        hr = hresultFromErrno(errno);
    if (FAILED(hr))
        ::unlinkat(folder, name.constData(), 0);
    if (measure) {
        measure->sourceSize = qint64(st.st_size);
        measure->written = written;
    }
    return hr;
}

HRESULT makeFolderEntry(int folder, const QByteArray &name, FolderHandle *opened, bool *made)
{
    const bool madeNow = ::mkdirat(folder, name.constData(), 0777) == 0;
    if (made)
        *made = madeNow;
    if (!madeNow && errno != EEXIST)
        return hresultFromErrno(errno);
    // Entered without following a link: what stands there must be a folder.
    const int fd = platform::openFolderAt(folder, name);
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) : hresultFromErrno(errno);
    opened->reset(fd);
    return S_OK;
}

HRESULT readLinkEntry(const QByteArray &path, QByteArray *target)
{
    return readLinkAt(AT_FDCWD, path, target);
}

bool sameEntry(const QByteArray &source, int folder, const QByteArray &name)
{
    struct stat from;
    struct stat there;
    if (::lstat(source.constData(), &from) != 0 || ::fstatat(folder, name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(from.st_mode) && S_ISLNK(there.st_mode)) {
        QByteArray one;
        QByteArray two;
        return SUCCEEDED(readLinkEntry(source, &one)) && SUCCEEDED(readLinkAt(folder, name, &two)) && one == two;
    }
    if (!S_ISREG(from.st_mode) || !S_ISREG(there.st_mode) || from.st_size != there.st_size)
        return false;
    const platform::Descriptor one(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const platform::Descriptor two(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!one.isOpen() || !two.isOpen())
        return false;
    constexpr size_t block = 1 << 16;
    std::vector<char> a(block);
    std::vector<char> b(block);
    for (;;) {
        const ssize_t n = readUpTo(one.get(), a.data(), block);
        // The other must give the same bytes, and end where this one ends.
        if (n < 0 || readUpTo(two.get(), b.data(), block) != n || std::memcmp(a.data(), b.data(), size_t(n)) != 0)
            return false;
        if (n == 0)
            return true;
    }
}

HRESULT copyLinkEntry(const QByteArray &src, int folder, const QByteArray &name, bool replace)
{
    QByteArray target;
    HRESULT hr = readLinkEntry(src, &target);
    if (FAILED(hr))
        return hr;
    hr = clearDestination(folder, name, replace);
    if (FAILED(hr))
        return hr;
    if (::symlinkat(target.constData(), folder, name.constData()) != 0)
        return hresultFromErrno(errno);
    return S_OK;
}

HRESULT renameEntry(int folder, const QByteArray &from, const QByteArray &to)
{
    struct stat st;
    if (::fstatat(folder, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    if (::renameat(folder, from.constData(), folder, to.constData()) != 0)
        return hresultFromErrno(errno);
    return S_OK;
}

HRESULT syncFileSystem(int folder)
{
    if (::syncfs(folder) != 0)
        return hresultFromErrno(errno);
    return S_OK;
}

QByteArray DestinationNames::entryName(const QByteArray &key, int handle, const QByteArray &name)
{
    auto it = folders_.find(key);
    if (it == folders_.end()) {
        Folder names;
        // Read through its handle (a listing of its own, at its own offset);
        // a folder that cannot be read holds nothing to reuse.
        const int fd = handle < 0 ? -1 : ::openat(handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir && fd >= 0)
            ::close(fd);
        if (dir) {
            while (const dirent *entry = ::readdir(dir)) {
                const char *n = entry->d_name;
                if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                    continue;
                const QByteArray existing(n);
                names.exact.insert(existing);
                const QString spelling = QFile::decodeName(existing);
                // Of several spellings on a case-sensitive disk, always the same one.
                const QString folded = spelling.toCaseFolded();
                const auto known = names.byFoldedName.constFind(folded);
                if (known == names.byFoldedName.constEnd() || spelling < QFile::decodeName(*known))
                    names.byFoldedName.insert(folded, existing);
            }
            ::closedir(dir);
        }
        it = folders_.insert(key, names);
    }
    if (it->exact.contains(name))
        return name;
    const QString folded = QFile::decodeName(name).toCaseFolded();
    const auto same = it->byFoldedName.constFind(folded);
    if (same != it->byFoldedName.constEnd())
        return *same;
    it->exact.insert(name);
    it->byFoldedName.insert(folded, name);
    return name;
}

} // namespace fileop
