// Copying one entry without following symbolic links: the primitives under
// the file-operation engine, also used by the simple copier.
#pragma once

#include "platform/fileop/hresult.h"

#include <QString>
#include <functional>

namespace fileop {

enum class EntryKind { Missing, File, Folder, Link, Other };

// The kind of the entry itself (lstat); its size in bytes for a file.
EntryKind entryKind(const QString &path, qint64 *size = nullptr);

// Copies a regular file's content, mode and times. An existing destination
// file (or link) is replaced when replace is true, else the copy fails
// with ERROR_FILE_EXISTS; a folder there always fails it. onBytes gets the
// bytes written so far after each block. A failed copy leaves no partial
// file behind.
HRESULT copyFileEntry(const QString &source, const QString &destination, bool replace,
                      const std::function<void(qint64)> &onBytes = {});

// Makes the folder; an existing folder is taken as it is, anything else in
// its place (a file, a link) fails with ERROR_ALREADY_EXISTS.
HRESULT makeFolderEntry(const QString &destination);

// Recreates a symbolic link with the same target text (never follows it).
HRESULT copyLinkEntry(const QString &source, const QString &destination, bool replace);

} // namespace fileop
