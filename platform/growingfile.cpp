/*
 * Reads a file in order from a remembered offset and takes stamps that tell its states apart. Both
 * the open file and the stamps are limited to regular files.
 */
#include "platform/growingfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

std::optional<FileStamp> stampOf(const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    FileStamp stamp;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

} // namespace

std::optional<FileStamp> fileStamp(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

bool GrowingFile::open(const QString &path)
{
    // Once a file is open, further calls succeed without looking at path.
    if (fd_.isOpen())
        return true;
    // O_NONBLOCK keeps the open from waiting for a writer when path is a FIFO; the fstat below
    // then turns it away.
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen())
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    fd_ = std::move(fd);
    position_ = 0;
    return true;
}

qint64 GrowingFile::read(char *buffer, qint64 max)
{
    if (!fd_.isOpen())
        return -1;
    for (;;) {
        // At the end pread gives 0 and the position stays, so a later call picks up whatever was
        // appended from there.
        const ssize_t n = ::pread(fd_.get(), buffer, size_t(max), off_t(position_));
        if (n >= 0) {
            position_ += n;
            return qint64(n);
        }
        if (errno != EINTR)
            return -1;
    }
}

std::optional<FileStamp> GrowingFile::stamp() const
{
    struct stat st {};
    if (!fd_.isOpen() || ::fstat(fd_.get(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

} // namespace platform
