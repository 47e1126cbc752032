// Copying one entry without following symbolic links: the primitives under
// the file-operation engine, also used by the simple copier.
#pragma once

#include "platform/fileop/hresult.h"

#include <QHash>
#include <QSet>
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

// Where a copy writes each name, as on FAT: an existing entry whose name
// differs only in letter case is reused ("MAP" written into a folder that
// holds "Map" goes into "Map"), so one folder never ends up with two
// spellings of a name. The exact spelling wins when it exists. Each
// destination folder is read once; names handed out are remembered.
class DestinationNames {
public:
    // The path to write name to inside folder.
    QString entryPath(const QString &folder, const QString &name);

private:
    struct Folder {
        QSet<QString> exact;
        QHash<QString, QString> byFoldedName;
    };
    QHash<QString, Folder> folders_;
};

} // namespace fileop
