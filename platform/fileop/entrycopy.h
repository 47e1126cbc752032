// Copying one entry without following symbolic links: the primitives under
// the file-operation engine, also used by the simple copier. Paths are in
// the file system's own encoding (QFile::encodeName).
#pragma once

#include "platform/fileop/hresult.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace fileop {

enum class EntryKind { Missing, File, Folder, Link, Other };

// What a file copy measured on the open files.
struct FileCopyMeasure {
    qint64 sourceSize = -1;  // the source's size when it was opened
    qint64 written = 0;      // bytes the copy holds
};

// Copies a regular file's content, mode and times, inside the kernel where
// the file systems allow it, else through one reused buffer. An existing
// destination file (or link) is replaced when replace is true, else the
// copy fails with ERROR_FILE_EXISTS; a folder there always fails it.
// onBytes gets the bytes written so far after each block. A failed copy
// leaves no partial file behind.
HRESULT copyFileEntry(const QByteArray &source, const QByteArray &destination, bool replace,
                      const std::function<void(qint64)> &onBytes = {}, FileCopyMeasure *measure = nullptr);

// Makes the folder; an existing folder is taken as it is, anything else in
// its place (a file, a link) fails with ERROR_ALREADY_EXISTS.
HRESULT makeFolderEntry(const QByteArray &destination);

// Recreates a symbolic link with the same target text (never follows it).
HRESULT copyLinkEntry(const QByteArray &source, const QByteArray &destination, bool replace);

} // namespace fileop
