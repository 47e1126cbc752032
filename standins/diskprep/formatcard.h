// The format command: on a simulated card, empties the card's folder, sets
// its label and makes it not ready for a short while.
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

// Sets the card's label and "notReadyUntil" in the card table, replacing
// the file in one step: the program re-reads it while it waits for the card.
bool updateCardTable(const QString &root, const QString &label, qint64 notReadyUntil, QString *error);

} // namespace diskprep
