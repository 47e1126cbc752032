// Backs the card up: a copy of the whole card in a temporary folder with the
// configured copier, then packed into the archive with 7-Zip.
#pragma once

#include "operations/backupcreator.h"

class ArchiveFileBackupCreator : public BackupCreator {
    Q_OBJECT
public:
    // An existing archive is replaced only once the new one is complete.
    bool Run() override;
};
