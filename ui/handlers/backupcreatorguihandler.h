// The backup of a whole card into a 7-Zip archive: the card, the archive
// and a confirmation on the GUI thread, then the backup worker in a thread
// of its own.
#pragma once

#include "ui/handlers/cardarchiveguihandler.h"

class BackupCreatorGuiHandler : public CardArchiveGuiHandler
{
    Q_OBJECT

public:
    using CardArchiveGuiHandler::CardArchiveGuiHandler;

    void Prepare() override;
    int OperationType() override { return OperationTypes::Backup; }
    std::unique_ptr<WorkResult> DoWork() override;
};
