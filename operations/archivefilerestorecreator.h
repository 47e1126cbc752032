// Restores the card: the archive unpacked into a temporary folder with
// 7-Zip, then copied onto the card with the configured copier. Nothing on
// the card is deleted.
#pragma once

#include "operations/restorecreator.h"

class ArchiveFileRestoreCreator : public RestoreCreator {
    Q_OBJECT
public:
    bool Run() override;
    // A running restore cannot be interrupted.
    bool Stop() override { return false; }
};
