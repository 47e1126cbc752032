// One file-system entry as the file-operation engine sees it: its path and
// its kind as the entry itself is (a symbolic link is not followed).
#pragma once

#include "platform/fileop/hresult.h"

#include <QString>

namespace fileop {

// Attribute bits, as the shell names them.
constexpr quint32 SFGAO_LINK = 0x00010000;
constexpr quint32 SFGAO_STREAM = 0x00400000;
constexpr quint32 SFGAO_FOLDER = 0x20000000;
constexpr quint32 SFGAO_FILESYSTEM = 0x40000000;

class ShellItem {
public:
    ShellItem() = default;

    // The file-system path, as given (cleaned).
    QString GetDisplayName() const { return path_; }
    // The entry's attributes (SFGAO_*) as of the item's creation, masked.
    quint32 GetAttributes(quint32 mask) const { return attributes_ & mask; }
    // A file's size in bytes as of the item's creation; -1 when the entry
    // is no file or was not there.
    qint64 GetSize() const { return size_; }
    bool isFolder() const { return attributes_ & SFGAO_FOLDER; }
    bool isLink() const { return attributes_ & SFGAO_LINK; }
    bool isNull() const { return path_.isEmpty(); }

    // Makes the item of an existing entry; a missing one gives the errno
    // failure (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND).
    static HRESULT CreateFromParsingName(const QString &path, ShellItem *item);
    // An item for a path that need not exist yet (what a copy produces).
    static ShellItem ForPath(const QString &path);
    // An item whose attributes and size the caller has just learnt (the
    // engine, from its own listing and copy), made without asking again.
    static ShellItem FromKnown(const QString &path, quint32 attributes, qint64 size = -1);

private:
    QString path_;
    quint32 attributes_ = 0;
    qint64 size_ = -1;
};

} // namespace fileop
