// The restore of a card from a backup archive: the card, the archive
// and a confirmation on the GUI thread, then the restore worker in a thread
// of its own.
#pragma once

#include "ui/handlers/cardarchiveguihandler.h"

class RestoreCreatorGuiHandler : public CardArchiveGuiHandler
{
    Q_OBJECT

public:
    using CardArchiveGuiHandler::CardArchiveGuiHandler;

    void Prepare() override;
    int OperationType() override { return OperationTypes::Restore; }
    std::unique_ptr<WorkResult> DoWork() override;
};
