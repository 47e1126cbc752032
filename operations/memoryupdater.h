// One update of a memory card: the backup when asked, the download and its
// digest check, the unpacking into a temporary folder, the card's
// preparation, the copy into the recognised installation and a last
// recognition of the card. The order of the steps and of their failures is
// written down in memoryupdater.cpp.
#pragma once

#include "core/baseasyncworker.h"
#include "operations/wgetdownloader.h"

#include <QString>

#include <memory>

class BaseFileCopier;
class ModelUpdate;
class QTemporaryDir;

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

    // The archive's file name in the data folder (dataFolderFileNameOfUrl):
    // "" when the address ends in no plain file name or in one of the
    // program's own names there.
    static QString ArchiveName(const QString &url);
    // The address Wget fetches: url with "rnd=<number>" added to its query
    // ("?" when it has none, else "&"), before any fragment.
    static QString DownloadAddress(const QString &url, int number);

private:
    bool runSteps();
    bool recogniseInstallation();
    bool BackupCard();
    bool DownloadUpdate();
    bool CheckDownloadedFile();
    bool ExtractUpdate();
    bool CheckCopier();
    bool PrepareCard();
    bool waitForCard(bool afterFailedFormat);
    bool CopyUpdate();
    bool CheckUpdatedCard();
    bool fail(const QString &title, const QString &message, const QString &detail);

    // What the steps of one Run share; gone when Run returns.
    QString cardRoot_;        // the root of the card's volume
    QString installFolder_;   // the installation, relative to VelmorRootDir
    QString archivePath_;     // <data folder>/<archive name>
    TakenDigest archiveDigest_; // taken while this run downloaded it
    std::unique_ptr<QTemporaryDir> unpacked_;
    std::unique_ptr<BaseFileCopier> copier_;
};
