// The format command: on a simulated card, empties the card's folder, sets
// its label, renews its identity, gives its image (where it has one) a new
// FAT file system and makes it not ready for a short while; a real card is
// formatted through the disk service (udisks.h).
#pragma once

#include "standins/diskprep/target.h"

#include <QStringList>

class QTextStream;

namespace diskprep {

// arguments: the volume, then the switches /q, /x, /fs:FAT32 and /v:LABEL
// in any order and letter case. The format waits for a line on standard
// input (its "press ENTER") before it touches anything.
int formatCommand(const QStringList &arguments, QTextStream &out);

// Removes everything inside folder (hidden entries too) without following
// links or leaving its file system; the folder itself stays. The entries
// that could not be removed are listed in failures.
bool emptyFolder(const QString &folder, QStringList *failures);

// A quick format's emptying: the card's entries move at once into a hidden
// folder beside it (see isFormattedFolder), which a detached copy of this
// program then removes, so that the format costs the same for a card of a
// few files as for one of thousands, as a quick format does; whatever cannot
// move is removed in place, as emptyFolder does. Nothing outside the card
// but that folder is touched. rootFolder: root opened with
// openFolderNoFollow, the folder whose entries move.
bool quickEmptyFolder(int rootFolder, const QString &root, QStringList *failures);

// folder opened as a folder (O_DIRECTORY, read only), never through a link
// in its place, whether or not its path ends in "/"; -1 with errno (ELOOP
// for a link, ENOTDIR for a file) when it cannot be.
int openFolderNoFollow(const QString &folder);

// Whether path is such a folder: named ".NAME.formatted-XXXXXX", a folder
// and no link.
bool isFormattedFolder(const QString &path);

// Removes such a folder with everything in it ("diskprep --remove-formatted
// FOLDER"); any other path is left alone.
bool removeFormattedFolder(const QString &folder);

// Sets the card's label and "notReadyUntil" in the card table, replacing
// the file in one step: the program re-reads it while it waits for the card.
// An entry with a "uuid" gets uuid, the identity the format gave the card
// (renewed says whether it had one).
bool updateCardTable(const QString &root, const QString &label, qint64 notReadyUntil, const QString &uuid,
                     QString *error, bool *renewed = nullptr);

// A simulated card's image file, where its entry names one as its device
// (a regular file, not a device node): the format gives it a new FAT32 file
// system of its size, labelled label (none when empty), its volume id uuid
// ("1A2B-3C4D"), as a real format gives the device. Why it cannot be made
// ("" when it can) is told before anything changes: no mkfs.fat, a label
// FAT cannot hold.
bool isCardImage(const QString &device);
QString imageFormatRefusal(const QString &label);
// "" when made, else mkfs.fat's failure.
QString formatImage(const QString &image, const QString &label, const QString &uuid);

} // namespace diskprep
