/*
 * Runs the update checker as the handler's worker and passes its message box request on through
 * the handler's own signal.
 */
#include "ui/handlers/updatecheckguihandler.h"

#include "cards/updatechecker.h"

std::unique_ptr<WorkResult> UpdateCheckGuiHandler::DoWork()
{
    auto work = std::make_unique<WorkResult>();
    UpdateChecker checker;
    // Connected before RunWorker, so that a notice raised during the run is passed on.
    connect(&checker, &UpdateChecker::ShowMessageBox, this, &UpdateCheckGuiHandler::ShowMessageBox);
    if (RunWorker(checker, *work)) {
        work->Success = true;
        work->ShowDialog = false;
    }
    return work;
}
