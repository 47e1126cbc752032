// The restore of a card from a backup archive: the card, the archive
// and a confirmation on the GUI thread, then the restore worker in a thread
// of its own.
#pragma once

#include "ui/handlers/baseguihandler.h"

#include <QString>

class RestoreCreatorGuiHandler : public BaseGuiHandler
{
    Q_OBJECT

public:
    using BaseGuiHandler::BaseGuiHandler;

    // The chosen card's root ("/media/u/NAVI/").
    QString CardRootPath;
    QString ArchiveFilePath;

    void Prepare() override;
    int OperationType() override { return OperationTypes::Restore; }
    bool ReportsToService() override { return true; }
    std::unique_ptr<WorkResult> DoWork() override;
};
