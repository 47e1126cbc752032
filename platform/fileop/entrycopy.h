// Copying one entry without following symbolic links: the primitives under
// the file-operation engine, also used by the simple copier. Paths are in
// the file system's own encoding (QFile::encodeName).
#pragma once

#include "platform/descriptor.h"
#include "platform/fileop/hresult.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>

namespace fileop {

enum class EntryKind { Missing, File, Folder, Link, Other };

// The kind of the entry itself (lstat); its size in bytes for a file.
EntryKind entryKind(const QString &path, qint64 *size = nullptr);

// What a file copy measured on the open files.
struct FileCopyMeasure {
    qint64 sourceSize = -1;  // the source's size when it was opened
    qint64 written = 0;      // bytes the copy holds
};

// An open folder that a copy writes into: names below it are made and
// opened relative to it, so that a folder on the way that is swapped for a
// link cannot send the copy elsewhere. Closed with the object.
using FolderHandle = platform::Descriptor;

// Opens the folder path; a link in its own place is not followed (links
// above it are the caller's choice of place): ERROR_PATH_NOT_FOUND then, as
// for anything else that is no folder.
HRESULT openFolder(const QByteArray &path, FolderHandle *folder);

// Copies a regular file's content, mode and times into the entry name of
// the open folder, inside the kernel where the file systems allow it, else
// through one reused buffer. An existing destination file (or link) is
// replaced when replace is true, else the copy fails with
// ERROR_FILE_EXISTS; a folder there always fails it. onBytes gets the
// bytes written so far after each block. A failed copy leaves no partial
// file behind.
HRESULT copyFileEntry(const QByteArray &source, int folder, const QByteArray &name, bool replace,
                      const std::function<void(qint64)> &onBytes = {}, FileCopyMeasure *measure = nullptr);

// Makes the folder name in the open folder and opens it (without following
// a link); an existing folder is taken as it is, anything else in its place
// (a file, a link) fails with ERROR_ALREADY_EXISTS. made tells whether this
// call made it (so that it holds nothing yet).
HRESULT makeFolderEntry(int folder, const QByteArray &name, FolderHandle *opened, bool *made = nullptr);

// The target text of the symbolic link path (ERROR_NOT_SUPPORTED when it is
// no link).
HRESULT readLinkEntry(const QByteArray &path, QByteArray *target);

// Whether the entry name of the open folder (AT_FDCWD: name is a path)
// already is what source is: a regular file of the same size and content,
// or a link with the same target text. Nothing is followed; what cannot be
// read counts as not the same.
bool sameEntry(const QByteArray &source, int folder, const QByteArray &name);

// Recreates a symbolic link with the same target text (never follows it).
HRESULT copyLinkEntry(const QByteArray &source, int folder, const QByteArray &name, bool replace);

// Gives the entry from of the open folder the name to, replacing a file or
// link there in one step (never a folder): a reader finds either the old
// entry or the new one, whole.
HRESULT renameEntry(int folder, const QByteArray &from, const QByteArray &to);

// Writes what is cached for the file system that holds the open folder out
// to its device.
HRESULT syncFileSystem(int folder);

// Where a copy writes each name, as on FAT: an existing entry whose name
// differs only in letter case is reused ("MAP" written into a folder that
// holds "Map" goes into "Map"), so one folder never ends up with two
// spellings of a name. The exact spelling wins when it exists. Each
// destination folder is read once, at the first name asked of it; names
// handed out are remembered. A folder the copy made itself from a source
// folder without two such names needs no lookup at all (hasCaseTwins in
// folderlisting.h): its names are the source's.
class DestinationNames {
public:
    // The name (in the file system's encoding) to write name under inside
    // the folder, which key names and handle reads (once).
    QByteArray entryName(const QByteArray &key, int handle, const QByteArray &name);

private:
    struct Folder {
        QSet<QByteArray> exact;
        QHash<QString, QByteArray> byFoldedName;
    };
    QHash<QByteArray, Folder> folders_;
};

} // namespace fileop
