// An owned file descriptor, and opening folders without following a link in
// their own place. Header-only, so that the file-operation engine (which
// does not link the platform library) shares it.
#pragma once

#include <QByteArray>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

// A file descriptor that is closed with its owner; moved, never copied.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other) {
            reset(other.fd_);
            other.fd_ = -1;
        }
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// The folder name inside the open folder at; a link there is not followed
// (ELOOP), anything else that is no folder gives ENOTDIR. -1 and errno set
// on failure.
inline int openFolderAt(int at, const QByteArray &name)
{
    return ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// path without the trailing "/" with which the kernel would follow a link
// in its last place ("/" stays).
inline QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// The folder path, as openFolderAt opens a name; links above its last place
// are followed.
inline int openFolderNoFollow(const QByteArray &path)
{
    return openFolderAt(AT_FDCWD, withoutTrailingSlashes(path));
}

} // namespace platform
