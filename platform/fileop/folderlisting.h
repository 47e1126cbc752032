// Listing one folder for the copies: every name but "." and "..", hidden
// ones included, with the kind the listing itself tells where it can.
#pragma once

#include "platform/fileop/entrycopy.h"
#include "platform/fileop/shellitem.h"

#include <QString>
#include <QVector>

namespace fileop {

struct FolderEntry {
    QString name;
    QByteArray nativeName;  // as the file system spells it
    EntryKind kind = EntryKind::Missing;
    qint64 size = 0;  // a file's bytes, when sizes were asked for
};

// The entries of folder (a path in the file system's encoding), in the
// engine's order: by name ignoring letter case, then exactly. An entry is
// stat'ed only when the listing leaves its kind open or, with withSizes, to
// learn a file's size; never otherwise. The errno failure when the folder
// cannot be read.
HRESULT listFolder(const QByteArray &folder, QVector<FolderEntry> *entries, bool withSizes);

// The attributes an item of this kind carries (SFGAO_*), as ShellItem
// reads them from the file system.
quint32 shellAttributes(EntryKind kind);

// Orders entries as listFolder does.
void sortEntries(QVector<FolderEntry> *entries);

// Whether two of the entries, ordered as listFolder orders them, differ
// only in letter case (a case-sensitive disk). Such names sit side by
// side, so one look at each neighbour tells.
bool hasCaseTwins(const QVector<FolderEntry> &entries);

} // namespace fileop
