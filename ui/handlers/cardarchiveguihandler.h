// What the backup and the restore of a whole card share: the card and the
// archive they work on, their start (the choice of the card) and their
// report to the service.
#pragma once

#include "ui/handlers/baseguihandler.h"

#include <QString>

class CardArchiveGuiHandler : public BaseGuiHandler
{
    Q_OBJECT

public:
    using BaseGuiHandler::BaseGuiHandler;

    // The chosen card's root ("/media/u/NAVI/").
    QString CardRootPath;
    QString ArchiveFilePath;

    bool ReportsToService() override { return true; }

protected:
    // The drive dialog (operationWord names the operation in it) fills
    // CardRootPath; false, with Cancelled set, when the user backed out or
    // the card is gone or not removable (notRemovableText follows its root
    // in the box that says so).
    bool chooseCard(const QString &operationWord, const QString &notRemovableText);
};
