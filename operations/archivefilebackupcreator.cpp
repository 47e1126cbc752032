/*
 * Makes a card backup in two stages: the card's content is copied into a temporary folder, and
 * 7-Zip then packs that folder into the archive. Run goes through both in sequence, passes their
 * progress on through its own ProgressChanged signal, and turns a failed stage into an error title
 * plus that stage's own detail. Each exit after the temporary folder exists hands it to
 * RemoveTempFolder, so a new early return needs the same call.
 */
#include "operations/archivefilebackupcreator.h"

#include "core/heldtempdir.h"
#include "core/utility.h"
#include "operations/basefilecopier.h"
#include "operations/cardfolder.h"
#include "operations/freespace.h"
#include "operations/sevenzipexearchivecreator.h"
#include "operations/tempfolder.h"

#include <QDebug>
#include <QDir>
#include <QScopedPointer>

bool ArchiveFileBackupCreator::Run()
{
    const QString copyTitle = QStringLiteral("خطا در تهییه نسخه ی پشتیبان");
    QScopedPointer<HeldTempDir> temp(Utility::NewTempDir());
    emit StatusChanged(QStringLiteral("در حال تهییه ی نسخه ی پشتیبان"));
    if (temp->path().isEmpty()) {
        SetError(copyTitle, QString(), QStringLiteral("unable to create a temporary folder: ") + temp->errorString());
        return false;
    }

    // The whole card goes into the temporary folder first: without room
    // for it, fail before anything is copied.
    const QString shortage = FreeSpaceShortage(temp->path(), CopySize(PathToBackup, true));
    // The text doubles as the verdict: empty means there is room, otherwise it serves as both
    // error detail and log line.
    if (!shortage.isEmpty()) {
        SetError(copyTitle, FreeSpaceMessage(), shortage);
        qCritical().noquote() << shortage;
        RemoveTempFolder(temp.data());
        return false;
    }

    {
        // The copier lives only in this block, so it is destroyed before 7-Zip starts reading the
        // temporary folder.
        QScopedPointer<BaseFileCopier> copier(CreateFileCopier());
        // Null comes back for a copyMethod outside 0 to 3, for example 7.
        if (!copier) {
            SetError(copyTitle, QString(), QStringLiteral("no file copier for copy method ")
                                               + QString::number(copyMethod.load()));
            RemoveTempFolder(temp.data());
            return false;
        }
        // Checked again just before the copy.
        const QString refusal = CardPathRefusal(PathToBackup);
        if (!refusal.isEmpty()) {
            SetError(copyTitle, QString(), refusal);
            RemoveTempFolder(temp.data());
            return false;
        }
        copier->ProgressTitle = QStringLiteral("Backing up Velmor from ") + PathToBackup + QStringLiteral(" ...");
        copier->Source = QDir::toNativeSeparators(PathToBackup);
        copier->Destination = QDir::toNativeSeparators(temp->path());
        connect(copier.data(), &BaseAsyncWorker::ProgressChanged, this, &BaseAsyncWorker::ProgressChanged);
        // Run is not reached when the parameter check fails; in both cases the copier's
        // ErrorDetail is what gets reported.
        if (!copier->CheckParameters() || !copier->Run()) {
            SetError(copyTitle, QString(), copier->ErrorDetail);
            RemoveTempFolder(temp.data());
            return false;
        }
    }

    SevenzipExeArchiveCreator creator;
    creator.ArchivePath = PathToBackupFile;
    creator.SourceDir = temp->path();
    // A warning means a file that could not be read: an incomplete backup.
    creator.AcceptWarnings = false;
    connect(&creator, &BaseAsyncWorker::ProgressChanged, this, &BaseAsyncWorker::ProgressChanged);
    if (!creator.CheckParameters() || !creator.Run()) {
        SetError(QStringLiteral("خطا در ساخت فایل پشتیبان"), QString(), creator.ErrorDetail);
        RemoveTempFolder(temp.data());
        return false;
    }
    RemoveTempFolder(temp.data());
    return true;
}
