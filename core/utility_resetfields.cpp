// The reset of the main form's update fields, the one helper that knows the form.
#include "core/utility.h"

#include "ui/form/mainform.h"

#include <QCoreApplication>
#include <QThread>

namespace {
void resetOnGuiThread()
{
    Ui_MainWindow2 *ui = mainWindowUi;
    if (!ui)
        return;
    ui->txt_releaseDate->clear();
    ui->txt_installed_version->clear();
    ui->txt_car_company->clear();
    // Emptying the list makes the window write a hint into txt_ize, so the
    // size field is cleared after it.
    ui->cmb_car_model->clear();
    ui->txt_ize->clear();
    ui->grdLatestVerStuff->setEnabled(false);
    ui->grdinstallStuff->setEnabled(false);
    ui->grpCurrentVer->setEnabled(true);
}
} // namespace

void Utility::ResetUpdateFields()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        resetOnGuiThread();
        return;
    }
    // The worker waits, so whatever it queues for the form afterwards lands
    // after the reset.
    QMetaObject::invokeMethod(app, resetOnGuiThread, Qt::BlockingQueuedConnection);
}
