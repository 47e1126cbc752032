// Room for a copy of a card or onto one: what the copy needs, and whether
// the folder it goes to has that much free.
#pragma once

#include <QString>

#include <functional>

class FileSelector;

// Bytes of the regular files below root that a copy takes: links are not
// followed, hidden entries count only when asked, a selector leaves files
// out as it does for the copy.
qint64 CopySize(const QString &root, bool withHidden, FileSelector *selector = nullptr);

// The free bytes of the file system that holds folder (a card's root is its
// own mount).
qint64 FreeSpace(const QString &folder);

// "" when folder has bytes free; otherwise the failure detail.
QString FreeSpaceShortage(const QString &folder, qint64 bytes);

// The text shown when a temporary copy has no room.
QString FreeSpaceMessage();

// Test seam: the free bytes of a folder (by default the file system's).
void SetFreeSpaceProbe(std::function<qint64(const QString &folder)> probe);
