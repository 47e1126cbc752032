#include "ui/handlers/memoryupdateguihandler.h"

#include "cards/detectinstalled.h"
#include "cards/modelupdate.h"
#include "core/logger.h"
#include "core/messagebox.h"
#include "core/utility.h"
#include "operations/keptsets.h"
#include "operations/memoryupdater.h"
#include "ui/form/mainform.h"
#include "ui/handlers/cardquestions.h"
#include "ui/yesnodialog.h"

#include <QComboBox>
#include <QDebug>

void MemoryUpdateGuiHandler::Prepare()
{
    driveRoot = mainWindowUi->cmb_drv->currentData(Qt::UserRole).toString();
    carModelIndex = mainWindowUi->cmb_car_model->currentIndex();
    carModelData = mainWindowUi->cmb_car_model->currentData(Qt::UserRole).toByteArray();

    const bool english = Utility::IsOlderThanVista();
    int answer = YesNoDialog::Closed;
    {
        YesNoDialog question;
        question.setWindowTitle(english ? QStringLiteral("Backup") : QStringLiteral("پشتیبان گیری"));
        question.setSubject(QStringLiteral("آیا تمایل به ساخت نسخه پشتیبان از مموری کارت را دارید؟"));
        question.setMessage(QStringLiteral(" توصیه میشود یک نسخه ی  پشتیبان از اطلاعات مموری کارت (کپی از فایلها) تهییه "
                                           "کنید تا اسیب دیدن ناخواسته اطلاعات مموری کارت باعث ایجاد مشکل نشود."));
        question.setIcon(QMessageBox::Question);
        question.addButton(QStringLiteral("بله"), QDialogButtonBox::YesRole);
        question.addButton(QStringLiteral("خیر"), QDialogButtonBox::NoRole);
        // Both other buttons start the update, which rewrites the card.
        question.setDefaultButton(question.addButton(QStringLiteral("لغو عملیات"), QDialogButtonBox::RejectRole));
        Utility::CenterOnMainWindow(&question);
        answer = MessageBox::exec(&question);
    }
    // Only a button goes on: Escape and the close button cancel like
    // "لغو عملیات", since an update without the backup the user may still
    // want is destructive work.
    CreateBackup = answer == QDialogButtonBox::YesRole;
    CancelledByUser = answer != QDialogButtonBox::YesRole && answer != QDialogButtonBox::NoRole;
    if (!CreateBackup)
        return;

    BackupFilePath = cardquestions::askBackupFile(english ? QStringLiteral("Backup file save as")
                                                          : QStringLiteral("ذخیره ی پشتیبان"));
    if (BackupFilePath.isEmpty()) {
        CreateBackup = false;
        CancelledByUser = true;
    }
}

std::unique_ptr<WorkResult> MemoryUpdateGuiHandler::DoWork()
{
    auto work = std::make_unique<WorkResult>();
    if (CancelledByUser || Cancelled) {
        work->ErrorTitle = QStringLiteral("لغو عملیات");
        work->ErrorMessage = QStringLiteral("عملیات توسط کاربر لغو شد");
        work->ErrorDetail = QStringLiteral("operation canceled");
        Log(QStringLiteral("operation canceled"), 0);
        return work;
    }
    Log(QStringLiteral("Memory updated started"), 0x20000101);

    // Kept files of a format cut short come back before the card is read.
    // When any cannot, the card is left to the updater, whose own attempt
    // reports it with the archive that holds them.
    bool keptBack = false;
    {
        // The sets' holds go with it, before the updater takes them.
        const keptsets::AtCard kept = keptsets::putBackAt(driveRoot);
        keptBack = kept.outcome == keptsets::AtCard::Outcome::Go && kept.named.isEmpty();
    }
    // The card may have changed since the lookup.
    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(driveRoot);
    const int installations = found.size();
    qDeleteAll(found);
    if (keptBack && installations != 1) {
        work->ErrorTitle = QStringLiteral("خطا");
        work->ErrorMessage = QStringLiteral("اپدیت مموری کارت مقدور نمیباشد");
        work->ErrorDetail = QStringLiteral("invalid number of patterns ") + QString::number(installations);
        qCritical().noquote() << work->ErrorDetail;
        return work;
    }
    if (carModelIndex == -1) {
        work->ErrorTitle = QStringLiteral("عدم تعیین مدل خودرو");
        work->ErrorMessage = QStringLiteral("لطفا مدل خودروی خود را از لیست مربوط به 'مدل خودرو/دستگاه' انتخاب نمایید");
        work->ErrorDetail = QStringLiteral("ui->cmb_car_model->currentIndex() == -1");
        return work;
    }
    // Declared before the updater, which holds a pointer to it.
    ModelUpdate update;
    if (!update.FromBinaryJson(carModelData)) {
        work->ErrorTitle = QStringLiteral("خطا");
        work->ErrorMessage = QStringLiteral("خطا، لطفا دوباره امتحان کنید");
        work->ErrorDetail = QStringLiteral("cmb_car_model->currentData() not valid ModelUpdate");
        Log(work->ErrorDetail, 0);
        return work;
    }

    MemoryUpdater updater;
    updater.UpdateInfo = &update;
    updater.VelmorRootDir = driveRoot;
    updater.CreateBackup = CreateBackup;
    updater.BackupFilePath = BackupFilePath;
    if (RunWorker(updater, *work)) {
        Log(QStringLiteral("Memory updated successfully"), 0x20000102);
        work->Success = true;
        QStringList lines;
        for (const QString &archive : qAsConst(updater.KeptFilesNotBack))
            lines << keptsets::namedLine({archive, updater.KeptFilesToRestore.contains(archive)});
        work->Note = lines.join(QStringLiteral("\r\n"));
    }
    return work;
}
