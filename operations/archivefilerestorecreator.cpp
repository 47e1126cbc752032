/*
 * Restores a card by unpacking the archive into a temporary folder and copying the result onto the
 * card. Run tests the card with CardFileSystemShown before unpacking, before the copy and after
 * it. The card is written only by the copier, so a failed extraction leaves it as it was.
 * EndRestoredSet is reached only when the copy and the last test have both succeeded.
 */
#include "operations/archivefilerestorecreator.h"

#include "core/heldtempdir.h"
#include "core/utility.h"
#include "operations/basefilecopier.h"
#include "operations/cardfolder.h"
#include "operations/sevenzipexearchiveextractor.h"
#include "operations/tempfolder.h"

#include <QDir>
#include <QScopedPointer>

bool ArchiveFileRestoreCreator::Run()
{
    const QString title = QStringLiteral("خطا در بازیابی اطلاعات");
    const QString status = QStringLiteral("در حال بازیابی اطلاعات مموری کارت");
    emit StatusChanged(status);
    // Refused before anything is unpacked, the card untouched.
    if (!CardFileSystemShown(title))
        return false;
    QScopedPointer<HeldTempDir> temp(Utility::NewTempDir());
    if (temp->path().isEmpty()) {
        SetError(title, QString(), QStringLiteral("unable to create a temporary folder: ") + temp->errorString());
        return false;
    }

    {
        // The block destroys the extractor before the copier starts reading the folder it filled.
        SevenzipExeArchiveExtractor extractor;
        extractor.ArchivePath = PathToRestoreFile;
        extractor.DestinationDir = QDir::toNativeSeparators(temp->path());
        // A warning can mean a damaged file: it is not restored as if sound.
        extractor.AcceptWarnings = false;
        connect(&extractor, &BaseAsyncWorker::ProgressChanged, this, &BaseAsyncWorker::ProgressChanged);
        if (!extractor.CheckParameters() || !extractor.Run()) {
            SetError(title, QString(), extractor.ErrorDetail);
            RemoveTempFolder(temp.data());
            return false;
        }
    }
    emit StatusChanged(status);

    QScopedPointer<BaseFileCopier> copier(CreateFileCopier());
    if (!copier) {
        SetError(title, QString(), QStringLiteral("no file copier for copy method ") + QString::number(copyMethod.load()));
        RemoveTempFolder(temp.data());
        return false;
    }
    // Checked again just before the copy.
    const QString refusal = CardPathRefusal(PathToRestore);
    // An acceptable path gives an empty string, so any text here stops the restore while the card
    // is still unwritten.
    if (!refusal.isEmpty()) {
        SetError(title, QString(), refusal);
        RemoveTempFolder(temp.data());
        return false;
    }
    // Unpacking takes time, so the test at the start no longer proves anything about the card when
    // the copy is about to begin.
    if (!CardFileSystemShown(title)) {
        RemoveTempFolder(temp.data());
        return false;
    }
    copier->Source = QDir::toNativeSeparators(temp->path());
    copier->Destination = QDir::toNativeSeparators(PathToRestore);
    copier->ProgressTitle = QStringLiteral("Restoring Velmor to ") + PathToRestore + QStringLiteral(" ...");
    connect(copier.data(), &BaseAsyncWorker::ProgressChanged, this, &BaseAsyncWorker::ProgressChanged);
    if (!copier->CheckParameters() || !copier->Run()) {
        SetError(title, QString(), copier->ErrorDetail);
        RemoveTempFolder(temp.data());
        return false;
    }
    // Destroys the copier before the folder it read from is removed.
    copier.reset();
    RemoveTempFolder(temp.data());
    // Done only on a card that shows a file system of its own at the end.
    if (!CardFileSystemShown(title))
        return false;
    // A failed closing test returns before this call, even though the files have been copied by
    // then.
    EndRestoredSet();
    return true;
}
