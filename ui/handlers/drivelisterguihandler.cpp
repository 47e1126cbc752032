#include "ui/handlers/drivelisterguihandler.h"

#include "cards/drivelister.h"
#include "ui/form/mainform.h"

#include <QComboBox>

namespace {
// The list loses its current entry without starting a lookup.
void clearCurrentDrive(bool removeEntries)
{
    QComboBox *list = mainWindowUi->cmb_drv;
    const bool wasBlocked = list->blockSignals(true);
    if (removeEntries)
        list->clear();
    list->setCurrentIndex(-1);
    list->blockSignals(wasBlocked);
}
} // namespace

void DriveListerGuiHandler::Prepare()
{
    clearCurrentDrive(true);
}

std::unique_ptr<WorkResult> DriveListerGuiHandler::DoWork()
{
    auto work = std::make_unique<WorkResult>();
    DriveLister lister;
    if (RunWorker(lister, *work)) {
        if (lister.SelectedIndex != -1) {
            // Selecting the entry afterwards is then always a change, so the
            // lookup starts even for the entry that was current before.
            clearCurrentDrive(false);
            work->SelectDrive = lister.SelectedIndex + 1;
        }
        work->Success = true;
        work->ShowDialog = false;
    }
    return work;
}
