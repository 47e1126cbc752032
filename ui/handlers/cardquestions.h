// The questions that the card update, the backup and the restore share, on
// the GUI thread: the backup archive's name and save dialog, and the choice
// of the card.
#pragma once

#include <QDateTime>
#include <QString>

namespace cardquestions {

// "Velmor Backup at " and the date and time, numbers without leading zeros
// (2024-3-5 9-7-2).
QString backupFileName(const QDateTime &when);

// The save dialog for a backup archive, in the desktop folder with the
// proposed name; the chosen file ends in ".7z" unless the user typed
// another suffix. "" when the user cancelled.
QString askBackupFile(const QString &title);

// The card for a backup or a restore: the drive dialog (operationWord names
// the operation in it), then the chosen volume's root. "" when the user
// cancelled, the volume has gone, or it is not removable (then a critical
// box says so: its root followed by notRemovableText).
QString chooseCardRoot(const QString &operationWord, const QString &notRemovableText);

} // namespace cardquestions
