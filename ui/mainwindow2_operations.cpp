// The window's side of the operations: the slots that start the drive scan,
// the update lookup, the card update, the backup and the restore, and the
// slots that take an operation's result.
#include "ui/mainwindow2.h"

#include "core/messagebox.h"
#include "core/operationgate.h"
#include "core/utility.h"
#include "core/website.h"
#include "ui/form/mainform.h"
#include "ui/handlers/backupcreatorguihandler.h"
#include "ui/handlers/drivelisterguihandler.h"
#include "ui/handlers/memoryupdateguihandler.h"
#include "ui/handlers/operationstarter.h"
#include "ui/handlers/restorecreatorguihandler.h"
#include "ui/handlers/updatecheckguihandler.h"
#include "ui/yesnodialog.h"

#include <QComboBox>
#include <QMessageBox>

namespace {

struct SeverityLook
{
    QString title;
    QMessageBox::Icon icon;
};

SeverityLook severityLook(int severity)
{
    const bool english = Utility::IsOlderThanVista();
    switch (severity) {
    case OperationResult::Success:
        return {english ? QStringLiteral("Message") : QStringLiteral("پیام"), QMessageBox::Information};
    case OperationResult::Warning:
        return {english ? QStringLiteral("Warning") : QStringLiteral("هشدار"), QMessageBox::Critical};
    case OperationResult::Error:
        return {english ? QStringLiteral("Error") : QStringLiteral("خطا"), QMessageBox::Critical};
    default:
        return {english ? QStringLiteral("Message") : QStringLiteral("پیام"), QMessageBox::NoIcon};
    }
}

QString trackingText(quint32 trackingId)
{
    return QStringLiteral("شناسه پیگیری این عملیات ") + QString::number(trackingId) + QStringLiteral("\r\n")
           + QStringLiteral("لطفا در صورت باقی بودن مشکل با ذکر شناسه ی پیگیری با شماره های پشتیبانی ذکر شده در "
                            "وبسایت")
           + QLatin1Char(' ') + productWebSite() + QLatin1Char(' ') + QStringLiteral("تماس حاصل فرمایید");
}

void showResultDialog(const OperationResult &result)
{
    const SeverityLook look = severityLook(result.Severity);
    YesNoDialog dialog;
    // The tracking text after the message, on a line of its own.
    QString message = result.Message;
    if (result.TrackingId != 0) {
        if (!message.isEmpty())
            message += QStringLiteral("\r\n");
        message += trackingText(result.TrackingId);
    }
    dialog.setMessage(message);
    dialog.setSubject(result.Subject);
    dialog.setWindowTitle(look.title);
    dialog.setIcon(look.icon);
    dialog.addButton(QStringLiteral("تایید"), QDialogButtonBox::AcceptRole);
    dialog.updateGeometry();
    Utility::CenterOnMainWindow(&dialog);
    MessageBox::exec(&dialog);
}

} // namespace

bool MainWindow2::refusedForNewerUpdater()
{
    if (!pleaseUpdateFlag)
        return false;
    ShowPleaseUpdate();
    return true;
}

void MainWindow2::on_btn_refr_drvs_clicked()
{
    on_btn_refr_drvs_clicked_async();
}

void MainWindow2::on_btn_refr_drvs_clicked_async()
{
    if (!OperationStarter::mayStart() || refusedForNewerUpdater())
        return;
    Utility::ResetUpdateFields();
    OperationStarter::start(this, std::make_unique<DriveListerGuiHandler>(), {true, false});
}

void MainWindow2::on_cmb_drv_currentIndexChanged(int index)
{
    on_cmb_drv_currentIndexChanged_async(index);
}

void MainWindow2::on_cmb_drv_currentIndexChanged_async(int)
{
    if (!OperationStarter::mayStart() || refusedForNewerUpdater())
        return;
    auto handler = std::make_unique<UpdateCheckGuiHandler>();
    // The lookup waits until the user has closed its notice.
    connect(handler.get(), &UpdateCheckGuiHandler::ShowMessageBox, this, &MainWindow2::ShowMessageBox,
            Qt::BlockingQueuedConnection);
    OperationStarter::start(this, std::move(handler), {false, true});
}

void MainWindow2::on_btn_download_install_clicked()
{
    on_btn_download_install_clicked_async();
}

void MainWindow2::on_btn_download_install_clicked_async()
{
    if (!OperationStarter::mayStart())
        return;
    // Asked before the newer-updater notice.
    if (ui->cmb_car_model->currentIndex() == -1) {
        MessageBox::show(this, QMessageBox::Critical, QStringLiteral("خطا"),
                         QStringLiteral("لطفا مدل خودروی خود را از لیست مربوط به مدل 'خودرو/دستگاه' انتخاب نمایید"),
                         QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    if (refusedForNewerUpdater())
        return;
    OperationStarter::start(this, std::make_unique<MemoryUpdateGuiHandler>(), {true, true});
}

void MainWindow2::on_btn_backup_clicked()
{
    on_btn_backup_clicked_async();
}

void MainWindow2::on_btn_backup_clicked_async()
{
    if (!OperationStarter::mayStart() || refusedForNewerUpdater())
        return;
    OperationStarter::start(this, std::make_unique<BackupCreatorGuiHandler>(), {true, true});
}

void MainWindow2::on_btn_restor_clicked()
{
    on_btn_restor_clicked_async();
}

void MainWindow2::on_btn_restor_clicked_async()
{
    if (!OperationStarter::mayStart() || refusedForNewerUpdater())
        return;
    OperationStarter::start(this, std::make_unique<RestoreCreatorGuiHandler>(), {true, true});
}

void MainWindow2::OnProcessFinished3(BaseGuiHandler *handler, OperationResult *result)
{
    const std::unique_ptr<OperationResult> owned(result);
    // Destroyed in its own thread, once control is back in that thread's loop.
    if (handler)
        handler->deleteLater();

    SetProgressDouble(0.0);
    SetStatus(QString());
    IndeterminantChanged(false);

    // A close that waits for the operation waits for its result dialog too:
    // the user sees how the work on the card ended.
    std::unique_ptr<OperationGate::Hold> untilResultSeen;
    if (closeAfterOperation)
        untilResultSeen = std::make_unique<OperationGate::Hold>();

    const int selectDrive = owned ? owned->SelectDrive : 0;
    OperationStarter::finish([this, selectDrive] {
        // A change of the current entry starts the lookup for it.
        if (selectDrive != 0)
            ui->cmb_drv->setCurrentIndex(selectDrive - 1);
        // Once, after the last operation of a chain.
        if (!OperationGate::isOperationRunning())
            ui->centralWidget->setEnabled(true);
    });

    // Last, so that a quit asked for while the dialog is open is carried out
    // at once and never between an operation and the one it chains.
    if (owned && owned->ShowDialog)
        showResultDialog(*owned);
}

void MainWindow2::OnProcessFinished2(OperationResult result)
{
    SetProgress(0);
    SetStatus(QString());
    IndeterminantChanged(false);
    if (result.ShowDialog) {
        const SeverityLook look = severityLook(result.Severity);
        QMessageBox box;
        box.setWindowTitle(look.title);
        box.setIcon(look.icon);
        box.setText(result.Subject + QStringLiteral("     "));
        box.updateGeometry();
        Utility::CenterOnMainWindow(&box);
        MessageBox::execBox(&box);
    }
    ui->centralWidget->setEnabled(true);
}
