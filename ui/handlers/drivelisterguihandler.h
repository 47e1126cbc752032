// The drive scan: lists the removable drives in the main window's drive list
// on the GUI thread and names the one card to look up, when there is one.
#pragma once

#include "ui/handlers/baseguihandler.h"

class DriveListerGuiHandler : public BaseGuiHandler
{
    Q_OBJECT

public:
    using BaseGuiHandler::BaseGuiHandler;

    // Empties the drive list without signalling a change.
    void Prepare() override;
    int OperationType() override { return OperationTypes::DriveScan; }
    bool ReportsToService() override { return false; }
    std::unique_ptr<WorkResult> DoWork() override;
};
