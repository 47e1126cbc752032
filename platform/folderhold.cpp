#include "platform/folderhold.h"

#include <QFile>

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>

namespace platform {

FolderHold FolderHold::take(const QString &path, Outcome *outcome)
{
    Outcome result = Outcome::Gone;
    FolderHold hold;
    const QByteArray native = withoutTrailingSlashes(QFile::encodeName(path));
    Descriptor fd(openFolderNoFollow(native));
    if (fd.isOpen()) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            result = errno == EWOULDBLOCK ? Outcome::Busy : Outcome::NoLocks;
        } else {
            // A removed folder keeps its descriptor (and lock) but has no
            // link left; one made anew at the path is another inode.
            struct stat held {};
            struct stat there {};
            if (::fstat(fd.get(), &held) == 0 && held.st_nlink > 0
                && ::lstat(native.constData(), &there) == 0 && S_ISDIR(there.st_mode)
                && there.st_dev == held.st_dev && there.st_ino == held.st_ino) {
                result = Outcome::Taken;
                hold = FolderHold(std::move(fd));
            }
        }
    }
    if (outcome)
        *outcome = result;
    return hold;
}

} // namespace platform
