/*
 * Asks for the backup's file and for the card in dialogs centred on the main window. Both answers
 * are strings in which empty means that the operation has nothing to work on, so callers need only
 * one test.
 */
#include "ui/handlers/cardquestions.h"

#include "core/filedialog.h"
#include "core/messagebox.h"
#include "core/utility.h"
#include "platform/volumes.h"
#include "ui/restoredriverselectdialog.h"

#include <QFileDialog>

namespace cardquestions {

QString backupFileName(const QDateTime &when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    // The time takes hyphens as well, since a colon is not allowed in a file name on Windows or a
    // FAT volume.
    return QStringLiteral("Velmor Backup at %1-%2-%3 %4-%5-%6")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(time.hour())
        .arg(time.minute())
        .arg(time.second());
}

QString askBackupFile(const QString &title)
{
    const QString proposed = backupFileName(QDateTime::currentDateTime());
    QFileDialog dialog;
    dialog.setNameFilter(QStringLiteral("7zArchive Files (*.7z)"));
    dialog.setWindowTitle(title);
    dialog.setDirectory(FileDialog::desktopFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The proposed name carries no suffix: the dialog adds ".7z" on every
    // desktop, so that the restore's filter finds the archive.
    dialog.setDefaultSuffix(QStringLiteral("7z"));
    dialog.selectFile(proposed);
    Utility::CenterOnMainWindow(&dialog);
    return FileDialog::exec(&dialog);
}

QString chooseCardRoot(const QString &operationWord, const QString &notRemovableText)
{
    // Only the selected root outlives this block: the drive dialog is destroyed before the volume
    // is looked up and the critical box can open.
    QString selected;
    {
        RestoreDriverSelectDialog drives;
        drives.setOperationWord(operationWord);
        Utility::CenterOnMainWindow(&drives);
        if (MessageBox::exec(&drives) != QDialog::Accepted)
            return QString();
        selected = drives.SelectedDrive;
    }
    // The card may have gone while the dialog was open.
    const std::optional<platform::Volume> volume = platform::volumeAtRoot(selected);
    // A volume that is present but not ready counts as gone, and the caller gets the same silent
    // "" as for a cancel.
    if (selected.isEmpty() || !volume || !volume->ready)
        return QString();
    if (!volume->removable) {
        MessageBox::show(nullptr, QMessageBox::Critical, QStringLiteral("Caution"), volume->root + notRemovableText,
                         QMessageBox::Ok);
        return QString();
    }
    // The root comes from the volume just looked up, not from the dialog's string.
    return volume->root;
}

} // namespace cardquestions
