// Reading a file that another program is still appending to, and telling one
// state of a file from another (the same file, the same size, the same time of change).
#pragma once

#include "platform/descriptor.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace platform {

struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;

    // A rename keeps all of these (it changes only the status-change time).
    bool operator==(const FileStamp &other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && modifiedNs == other.modifiedNs;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

// The stamp of the regular file at path (a link is followed); none when
// there is no such file.
std::optional<FileStamp> fileStamp(const QString &path);

// A file opened for reading from its start, read in order; a read at its
// end gives 0 until the writer appends more.
class GrowingFile {
public:
    GrowingFile() = default;
    GrowingFile(const GrowingFile &) = delete;
    GrowingFile &operator=(const GrowingFile &) = delete;

    // False when there is no regular file at path (yet).
    bool open(const QString &path);
    bool isOpen() const { return fd_.isOpen(); }
    // Bytes read (at most max), 0 at the end for now, -1 on an error.
    qint64 read(char *buffer, qint64 max);
    qint64 position() const { return position_; }
    // The open file's stamp, as it is now.
    std::optional<FileStamp> stamp() const;

private:
    Descriptor fd_;
    qint64 position_ = 0;
};

} // namespace platform
