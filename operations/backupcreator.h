// Backs a whole card up into an archive: the inputs and the check that the
// archive does not go onto the card it backs up.
#pragma once

#include "core/baseasyncworker.h"

class BackupCreator : public BaseAsyncWorker {
    Q_OBJECT
public:
    // The card's root ("/media/u/NAVI/").
    QString PathToBackup;
    // The archive to write.
    QString PathToBackupFile;

    // Both given, and the archive not on the card.
    bool CheckParameters() override;
    // A running backup cannot be interrupted.
    bool Stop() override { return false; }
};
