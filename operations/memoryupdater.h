// One update of a memory card: the backup when asked, the download and its
// digest check, the unpacking into a temporary folder, the card's
// preparation, the copy into the recognised installation and a last
// recognition of the card. The order of the steps and of their failures is
// written down in memoryupdater.cpp.
#pragma once

#include "core/baseasyncworker.h"
#include "operations/keptfiles.h"
#include "operations/keptsets.h"
#include "operations/wgetdownloader.h"
#include "platform/volumes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class BaseFileCopier;
class FileSelector;
class HeldTempDir;
class ModelUpdate;
class QThread;
class WinFormatMemoryCardPrepairer;

class MemoryUpdater : public BaseAsyncWorker {
    Q_OBJECT
public:
    MemoryUpdater();
    ~MemoryUpdater() override;

    // Every status goes out through the one StatusChanged of the worker
    // base: a caller connected to MemoryUpdater::StatusChanged and one that
    // holds a BaseAsyncWorker pointer receive the same texts.
    bool Run() override;
    bool CheckParameters() override;
    // An update cannot be cancelled once it runs.
    bool Stop() override { return false; }

    // The card's root as the drive list holds it.
    QString VelmorRootDir;
    // The chosen car-model update (its Url and Md5); not owned.
    ModelUpdate *UpdateInfo = nullptr;
    bool CreateBackup = false;
    // The backup archive; never on the card being updated.
    QString BackupFilePath;
    // How long the download may hang (tests shorten it).
    WgetBounds DownloadBounds;
    // Makes the copier of each copy onto the card; by default the one the
    // copy method names (tests put a misbehaving one here).
    std::function<BaseFileCopier *()> MakeCopier;

    // After Run: the archives of kept files of a card at this root that
    // are not back on it (another card is there, it cannot be written,
    // never came back, another running copy holds them, their hold cannot
    // be made, or an earlier set could not be written); they stay for a
    // later run, and every result names them.
    QStringList KeptFilesNotBack;
    // Those of KeptFilesNotBack that may be this card's though nothing
    // tells it: their line says that the restore puts them on the card.
    QStringList KeptFilesToRestore;

    // What a failure's message adds once the card was touched: the card may
    // be incomplete, run the update again or restore the backup (named when
    // backupFile is given), and where the kept files are (when given).
    static QString TouchedCardAdvice(const QString &backupFile, const QString &keptFilesArchive);
    // The line that says where kept files are.
    static QString KeptFilesLine(const QString &archive);

    // The archive's file name in the data folder (dataFolderFileNameOfUrl):
    // "" when the address ends in no plain file name or in one of the
    // program's own names there.
    static QString ArchiveName(const QString &url);
    // The address Wget fetches: url with "rnd=<number>" added to its query
    // ("?" when it has none, else "&"), before any fragment.
    static QString DownloadAddress(const QString &url, int number);

private:
    bool runSteps();
    bool putBackKeptFiles();
    bool recogniseInstallation();
    bool holdBackVersionFiles();
    bool CheckSameCard();
    bool CheckRoom();
    bool checkRoomFor(const QString &path, qint64 freed, FileSelector *kept);
    bool BackupCard();
    bool DownloadUpdate();
    bool CheckDownloadedFile();
    bool ExtractUpdate();
    bool CheckCopier();
    bool PrepareCard();
    // What CopyUpdate writes onto the card: the unpacked update and the
    // files set apart, below the installation folder.
    keptsets::LaterWrites laterWrites() const;
    enum class CardWait {
        Remount,            // after the preparation
        AfterFailedFormat,  // after a format that failed
        KeptFilesPending,   // at the start, with kept files of the card pending
    };
    // Waits for the card to be ready at its root; fails when it is not
    // within the wait after a format, naming keptArchives.
    bool waitForCard(CardWait wait, const QStringList &keptArchives = {});
    // The card came back at root (another mount point): the rest of the
    // update works there.
    void followCard(const QString &root);
    bool recognisedCardAtRoot();
    bool CopyUpdate();
    bool copyOnto(const QString &source, const QString &destination, BaseFileCopier *copier);
    bool CheckUpdatedCard();
    void startKeepingFiles();
    // Waits for the files taken ahead; stop: they are not needed any more,
    // and their reading ends at the next file.
    void finishKeepingFiles(bool stop);
    bool fail(const QString &title, const QString &message, const QString &detail);
    void noteNamed(const QList<keptsets::Named> &named);
    // After the preparation (keptsets): the sets held follow the card
    // through this run's format (formatted, with identity), and the
    // format's own set (ownSet) carries those it holds every file of.
    void settleSets(bool formatted, const QString &identity, const QString &ownSet);
    // Whether the card at the root shows a FAT file system of its own now
    // (platform::shownFileSystem; a fixed disk is no card): else the update
    // fails with the way forward, when telling where.
    bool cardShowsFat(const QString &when);
    // The card shows FAT at the update's end, and the sets it holds end.
    bool proveUpdatedCard();

    // What the steps of one Run share; gone when Run returns.
    QString cardRoot_;        // the root of the card's volume
    QString installFolder_;   // the installation, relative to VelmorRootDir
    QString archivePath_;     // <data folder>/<archive name>
    TakenDigest archiveDigest_; // taken while this run downloaded it
    std::unique_ptr<HeldTempDir> unpacked_;
    // The files of the update that tell its version, copied after the rest.
    std::unique_ptr<HeldTempDir> heldBack_;
    QStringList heldBackFiles_;     // their paths below heldBack_
    std::unique_ptr<BaseFileCopier> copier_;
    // The card and its installation as recognised at the start; after the
    // format, with the identity the format gave it. The card is told by its
    // medium at every step (platform::onMediumOf).
    bool hadVolume_ = false;
    std::optional<platform::Volume> recognised_;
    QString kind_;
    QString version_;
    QString newestKeyFile_;
    QStringList recognitionFiles_;  // what the recognition needs of the card
    bool touched_ = false;          // the card may have changed
    QString keptFilesArchive_;      // the format's "licensebackup" archive
    // The format, whose kept files are taken in keeping_ while the update
    // downloads and unpacks.
    std::unique_ptr<WinFormatMemoryCardPrepairer> format_;
    std::unique_ptr<QThread> keeping_;
    // The sets of this card (keptsets::putBackAt), and the format's own,
    // held by this run until it ends.
    QList<keptfiles::Pending> held_;
};
