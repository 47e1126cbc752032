#include "ui/handlers/backupcreatorguihandler.h"

#include "core/logger.h"
#include "core/messagebox.h"
#include "core/utility.h"
#include "operations/archivefilebackupcreator.h"
#include "platform/driveroot.h"
#include "ui/handlers/cardquestions.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

void BackupCreatorGuiHandler::Prepare()
{
    if (!chooseCard(QStringLiteral("پشتیبان گیری"), QStringLiteral(" is not a removable drive to backup")))
        return;

    const bool english = Utility::IsOlderThanVista();
    ArchiveFilePath = cardquestions::askBackupFile(english ? QStringLiteral("Backup file save as")
                                                           : QStringLiteral("ذخیره ی فایل پشتیبان گیری"));
    if (ArchiveFilePath.isEmpty()) {
        Cancelled = true;
        return;
    }

    QMessageBox confirmation;
    confirmation.setWindowTitle(english ? QStringLiteral("Backup") : QStringLiteral("پشتیبان گیری"));
    confirmation.setIcon(QMessageBox::Question);
    // A mount path must not read reversed inside the Persian sentence.
    confirmation.setText(QStringLiteral("آیا تمایل به ساخت نسخه ی پشتیبان از مسیر") + QLatin1Char(' ')
                         + platform::isolatedLeftToRight(QDir::toNativeSeparators(CardRootPath)) + QLatin1Char(' ')
                         + QStringLiteral("را دارید؟"));
    QPushButton *start = confirmation.addButton(QStringLiteral("شروع پشتیبان گیری"), QMessageBox::AcceptRole);
    QPushButton *cancel = confirmation.addButton(QStringLiteral("لغو عملیات"), QMessageBox::RejectRole);
    // The backup may overwrite the chosen archive: Enter does not start it.
    confirmation.setDefaultButton(cancel);
    Utility::CenterOnMainWindow(&confirmation);
    // The cancel button, Escape and the close button all cancel.
    if (MessageBox::execBox(&confirmation) != start)
        Cancelled = true;
}

std::unique_ptr<WorkResult> BackupCreatorGuiHandler::DoWork()
{
    auto work = std::make_unique<WorkResult>();
    Log(QStringLiteral("Backup operation started"), 0);
    ArchiveFileBackupCreator backup;
    backup.PathToBackup = CardRootPath;
    backup.PathToBackupFile = ArchiveFilePath;
    connect(this, &BaseGuiHandler::OperationCancelled, &backup, &BaseAsyncWorker::OnOperationStopped);
    // Its check refuses an archive on the card itself before anything is copied.
    if (RunWorker(backup, *work)) {
        work->Success = true;
        Log(QStringLiteral("Backup successfully done"), 0);
    }
    return work;
}
