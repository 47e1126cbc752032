#include "ui/handlers/restorecreatorguihandler.h"

#include "core/filedialog.h"
#include "core/logger.h"
#include "core/messagebox.h"
#include "core/utility.h"
#include "operations/archivefilerestorecreator.h"
#include "platform/driveroot.h"
#include "ui/yesnodialog.h"

#include <QFileDialog>

void RestoreCreatorGuiHandler::Prepare()
{
    if (!chooseCard(QStringLiteral("بازیابی"), QStringLiteral(" is not a removable drive to restore")))
        return;

    const bool english = Utility::IsOlderThanVista();
    {
        QFileDialog open;
        open.setNameFilter(QStringLiteral("7zArchive Files (*.7z)"));
        open.setWindowTitle(english ? QStringLiteral("Open Restore File") : QStringLiteral("باز کردن فایل بازیابی"));
        open.setDirectory(FileDialog::desktopFolder());
        open.setAcceptMode(QFileDialog::AcceptOpen);
        Utility::CenterOnMainWindow(&open);
        // A name typed for a file that does not exist passes here; the
        // restore's extractor refuses it.
        ArchiveFilePath = FileDialog::exec(&open);
    }
    if (ArchiveFilePath.isEmpty()) {
        Cancelled = true;
        return;
    }

    YesNoDialog confirmation;
    confirmation.setWindowTitle(english ? QStringLiteral("Restore") : QStringLiteral("بازیابی"));
    confirmation.setSubject(QStringLiteral("تاییدیه ی بازیابی"));
    confirmation.setMessage(QStringLiteral("بازیابی اطلاعات ممکن است محتوای فایلهای مسیر ذیل را تغییر دهد")
                            + QStringLiteral("\r\n") + platform::isolatedLeftToRight(CardRootPath)
                            + QStringLiteral("\r\n") + QStringLiteral("آیا شروع عملیات بازیابی را تایید می نمایید؟"));
    confirmation.setIcon(QMessageBox::Question);
    confirmation.addButton(QStringLiteral("شروع بازیابی"), QDialogButtonBox::AcceptRole);
    // The restore overwrites the card's files: Enter does not start it.
    confirmation.setDefaultButton(
        confirmation.addButton(QStringLiteral("لغو عملیات"), QDialogButtonBox::RejectRole));
    Utility::CenterOnMainWindow(&confirmation);
    // Only the start button goes on: Escape and the close button cancel too.
    if (MessageBox::exec(&confirmation) != QDialogButtonBox::AcceptRole)
        Cancelled = true;
}

std::unique_ptr<WorkResult> RestoreCreatorGuiHandler::DoWork()
{
    auto work = std::make_unique<WorkResult>();
    Log(QStringLiteral("Restore operation started"), 0x30000101);
    ArchiveFileRestoreCreator restore;
    restore.PathToRestore = CardRootPath;
    restore.PathToRestoreFile = ArchiveFilePath;
    // Its check refuses a write-protected card and an archive on the card
    // before anything is unpacked.
    if (RunWorker(restore, *work)) {
        work->Success = true;
        Log(QStringLiteral("Restore successfully done"), 0);
    }
    return work;
}
