// The update lookup: asks the service about the card of the chosen drive, in
// a thread of its own, and fills the release data and the car-model list.
#pragma once

#include "ui/handlers/baseguihandler.h"

#include <QMessageBox>

class UpdateCheckGuiHandler : public BaseGuiHandler
{
    Q_OBJECT

public:
    using BaseGuiHandler::BaseGuiHandler;

    // Nothing to ask: the starting slot does not call it.
    void Prepare() override {}
    int OperationType() override { return OperationTypes::UpdateLookup; }
    bool ReportsToService() override { return true; }
    std::unique_ptr<WorkResult> DoWork() override;

signals:
    // The lookup's notice (the card is up to date); the lookup waits until
    // the user has closed it.
    void ShowMessageBox(QString subject, QString message, QMessageBox::Icon icon);
};
