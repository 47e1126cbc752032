// The card update: the backup question and the save dialog on the GUI
// thread, then in a thread of its own the card recognised again and the
// chosen car model's update run (backup, download, check, preparation,
// unpacking, copy).
#pragma once

#include "ui/handlers/baseguihandler.h"

#include <QByteArray>
#include <QString>

class MemoryUpdateGuiHandler : public BaseGuiHandler
{
    Q_OBJECT

public:
    using BaseGuiHandler::BaseGuiHandler;

    bool CreateBackup = false;
    // The user backed out of the backup question or the save dialog. The
    // update is still announced and ends as cancelled in DoWork.
    bool CancelledByUser = false;
    QString BackupFilePath;

    // Takes the chosen drive and car model from the window (the window stays
    // disabled until the result, so they hold for the work), then asks.
    void Prepare() override;
    int OperationType() override { return OperationTypes::Update; }
    bool ReportsToService() override { return true; }
    std::unique_ptr<WorkResult> DoWork() override;

private:
    // What the window's lists held when the update was started.
    QString driveRoot;
    int carModelIndex = -1;
    QByteArray carModelData;
};
