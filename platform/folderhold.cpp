#include "platform/folderhold.h"

#include "platform/localsocket.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>

namespace platform {

namespace {

std::atomic<int> refusedFolderLock{0};
std::atomic<int> refusedLockFile{0};

// 0, or why the lock could not be had (EWOULDBLOCK: another hold has it).
int lockExclusive(int fd, int refused = 0)
{
    if (refused != 0)
        return refused;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

bool sameInode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A lock file is removed by the hold that ends, so a lock taken on one that
// has been removed (or replaced) since its opening is taken again.
constexpr int lockTries = 8;

} // namespace

FolderHold::FolderHold(FolderHold &&other) noexcept
    : folder_(std::move(other.folder_)), lockFile_(std::move(other.lockFile_)), lockPath_(std::move(other.lockPath_))
{
    other.lockPath_.clear();
}

FolderHold &FolderHold::operator=(FolderHold &&other) noexcept
{
    if (this != &other) {
        release();
        folder_ = std::move(other.folder_);
        lockFile_ = std::move(other.lockFile_);
        lockPath_ = std::move(other.lockPath_);
        other.lockPath_.clear();
    }
    return *this;
}

void FolderHold::release()
{
    if (lockFile_.isOpen()) {
        // Removed while still locked, and only while it is still ours.
        struct stat held {};
        struct stat there {};
        if (::fstat(lockFile_.get(), &held) == 0 && ::lstat(lockPath_.constData(), &there) == 0
            && sameInode(held, there))
            ::unlink(lockPath_.constData());
    }
    lockFile_.reset();
    lockPath_.clear();
    folder_.reset();
}

// Where the folder's own file system keeps no locks: the lock file in the
// runtime folder, named after the folder, stands in for it.
FolderHold::Outcome FolderHold::takeLockFile(quint64 device, quint64 inode)
{
    const QString name = QStringLiteral("velmor-hold-%1-%2").arg(device, 0, 16).arg(inode, 0, 16);
    const QByteArray path = QFile::encodeName(privateRuntimePath(name));
    if (path.isEmpty())
        return Outcome::NoLocks;
    for (int i = 0; i < lockTries; ++i) {
        Descriptor file(refusedLockFile != 0
                            ? -1
                            : ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isOpen())
            return Outcome::Failed;
        const int error = lockExclusive(file.get());
        if (error == EWOULDBLOCK)
            return Outcome::Busy;
        if (error != 0)
            return Outcome::NoLocks;
        struct stat locked {};
        struct stat there {};
        if (::fstat(file.get(), &locked) == 0 && ::lstat(path.constData(), &there) == 0 && sameInode(locked, there)) {
            lockFile_ = std::move(file);
            lockPath_ = path;
            return Outcome::Taken;
        }
    }
    return Outcome::Failed;
}

void FolderHold::refuseLocks(int folderLockError, int lockFileError)
{
    refusedFolderLock = folderLockError;
    refusedLockFile = lockFileError;
}

FolderHold FolderHold::take(const QString &path, Outcome *outcome)
{
    Outcome result = Outcome::Gone;
    FolderHold hold;
    const QByteArray native = withoutTrailingSlashes(QFile::encodeName(path));
    Descriptor fd(openFolderNoFollow(native));
    struct stat held {};
    if (!fd.isOpen()) {
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
            result = Outcome::Failed;
    } else if (::fstat(fd.get(), &held) != 0) {
        result = Outcome::Failed;
    } else {
        const int error = lockExclusive(fd.get(), refusedFolderLock);
        if (error == 0) {
            result = Outcome::Taken;
        } else if (error == EWOULDBLOCK) {
            result = Outcome::Busy;
        } else {
            result = hold.takeLockFile(quint64(held.st_dev), quint64(held.st_ino));
        }
        if (result == Outcome::Taken) {
            // A removed folder keeps its descriptor (and lock) but has no
            // link left; one made anew at the path is another inode.
            struct stat there {};
            if (::fstat(fd.get(), &held) == 0 && held.st_nlink > 0 && ::lstat(native.constData(), &there) == 0
                && S_ISDIR(there.st_mode) && sameInode(there, held)) {
                hold.folder_ = std::move(fd);
            } else {
                result = Outcome::Gone;
                hold.release();
            }
        }
    }
    if (outcome)
        *outcome = result;
    return hold;
}

} // namespace platform
