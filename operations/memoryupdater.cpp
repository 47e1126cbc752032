#include "operations/memoryupdater.h"

#include "cards/detectinstalled.h"
#include "cards/modelupdate.h"
#include "core/urlfilename.h"
#include "core/utility.h"
#include "operations/archivefilebackupcreator.h"
#include "operations/basefilecopier.h"
#include "operations/cardfolder.h"
#include "operations/cardwaits.h"
#include "operations/chkdskmemoryprepairer.h"
#include "operations/sevenzipexearchiveextractor.h"
#include "operations/tempfolder.h"
#include "operations/winformatmemorycardprepairer.h"
#include "platform/driveroot.h"
#include "platform/volumes.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

// The order of an update. Nothing on the card changes before step 8: the
// archive is downloaded, checked and unpacked, the copier has passed its
// check and a requested backup exists first, so every failure up to there
// leaves the card as it was. The failures are numbered as their rows were
// when the card was prepared before the unpacking; rows 21 and up are new,
// and 17 (a recognition after the unpacking) is gone: 23 takes its texts.
//
//  CheckParameters
//    1  no card root                        "درایو نامعتبر"
//    2  no car-model update                 "عدم تعیین مدل خودرو"
//    3  the card is write-protected         "خطا در نوشتن بروی مموری کارت"
//    21 the archive name is no plain file name (the texts of 9)
//    22 backup wanted and the backup worker's check refuses (no archive
//       path, the archive on this card): its texts
//  Run
//    1. "update process start", the window's update fields reset
//    2. recognise the installation once, its folder kept relative to the
//       card root: none is 4, more than one is 23 (the texts of 17)
//    3. BackupCard (when asked): the card not removable is 24, the backup
//       worker failing is 5
//    4. DownloadUpdate into <data folder>/<archive name> unless that file
//       is there: no data folder is 6, Wget failing (a silent server ends
//       within Wget's bounds) is 7
//    5. CheckDownloadedFile, exactly that file: missing is 8, no expected
//       digest is 9, a different digest deletes it (10, or 11 when it
//       cannot be deleted)
//    6. ExtractUpdate into a new temporary folder: the folder cannot be
//       made is 25, the archive gone is 15, the extractor failing (no room
//       for the unpacked files among its reasons) is 16
//    7. CheckCopier: no copier for the copy method, or its check failing,
//       is 18
//    8. PrepareCard: the format; when it fails before touching the card,
//       the wait for the card (12, within 30 s) and the disk check (13, 14);
//       a format that erased the card without putting the kept files back
//       is 26 and names their archive; then the bounded remount wait (27,
//       the texts of 12)
//    9. CopyUpdate into the installation folder below the root: 19
//   10. CheckUpdatedCard, the first recognition since the preparation
//       (the format keeps only small files, so the program of a prepared
//       card may be missing until the copy): not exactly one is 20
// The temporary folder goes when Run ends, whatever the outcome.
// Statuses, in order: backup (when asked), download, check, update (before
// the unpacking), preparation, the wait after a failed format, the remount
// wait, update again (before the copy).

namespace {

const QString updateStatus = QStringLiteral("در حال به روز رسانی مموری کارت، لطفا صبر کنید");
const QString serverDataTitle = QStringLiteral("خطا در اطلاعات دریافتی از سرور");
const QString serverDataMessage = QStringLiteral("خطا در اطلاعات دریافتی از سرور، لطفا مجددا تلاش نمایید");
const QString cardContentTitle = QStringLiteral("ایراد در محتویات مموری کارت");
const QString cardContentMessage = QStringLiteral(
    "لطفا در صورتی که نسخه ی پشتیبان تهییه کرده اید انرا بازیابی نموده و دوباره تلاش نمایید و در غیر این صورت با "
    "تیم پشتیبانی تماس حاصل فرمایید");
const QString prepareTitle = QStringLiteral("خطا در اماده سازی مموری کارت");
const QString notMountedMessage = QStringLiteral(
    "لطفا مموری کارت را از سیستم جدا کرده و سپس دوباره وصل نمایید و در صورت لزوم از پشتیبان بازیابی نمایید و "
    "دوباره تلاش نمایید");
const QString extractTitle = QStringLiteral("خطا در اکسترکت کردن فایلها");

// Connects the sub-worker's progress, and its status when asked, to ours.
void forward(BaseAsyncWorker *from, BaseAsyncWorker *to, bool status)
{
    QObject::connect(from, &BaseAsyncWorker::ProgressChanged, to, &BaseAsyncWorker::ProgressChanged);
    if (status)
        QObject::connect(from, &BaseAsyncWorker::StatusChanged, to, &BaseAsyncWorker::StatusChanged);
}

} // namespace

MemoryUpdater::MemoryUpdater() = default;

MemoryUpdater::~MemoryUpdater() = default;

bool MemoryUpdater::fail(const QString &title, const QString &message, const QString &detail)
{
    SetError(title, message, detail);
    return false;
}

QString MemoryUpdater::ArchiveName(const QString &url)
{
    return dataFolderFileNameOfUrl(url);
}

QString MemoryUpdater::DownloadAddress(const QString &url, int number)
{
    const int hash = url.indexOf(QLatin1Char('#'));
    QString address = hash < 0 ? url : url.left(hash);
    const QString fragment = hash < 0 ? QString() : url.mid(hash);
    const int query = address.indexOf(QLatin1Char('?'));
    if (query < 0)
        address += QLatin1Char('?');
    else if (query != address.size() - 1 && !address.endsWith(QLatin1Char('&')))
        address += QLatin1Char('&');
    return address + QStringLiteral("rnd=") + QString::number(number) + fragment;
}

bool MemoryUpdater::CheckParameters()
{
    if (VelmorRootDir.isEmpty())
        return fail(QStringLiteral("درایو نامعتبر"),
                    QStringLiteral("لطفا آدرس مموری کارت ولمور را از لیست انتخاب کنید"),
                    QStringLiteral("VelmorRootDir = null"));
    if (!UpdateInfo)
        return fail(QStringLiteral("عدم تعیین مدل خودرو"),
                    QStringLiteral("لطفا مدل خودروی خود را از لیست مربوط به مدل 'خودرو/دستگاه' انتخاب نمایید"),
                    QStringLiteral("UpdateInfo not specified"));
    const std::optional<platform::Volume> card = platform::volumeForPath(VelmorRootDir);
    if (card && card->readOnly)
        return fail(QStringLiteral("خطا در نوشتن بروی مموری کارت"),
                    QStringLiteral("لطفا مموری کارت را از حالت فقط خواندنی (read only) خارج نموده و مجددا سعی نمایید. "
                                   "در غیر این صورت امکان بروز رسانی مموری کارت وجود نخواهد داشت"),
                    QStringLiteral("Memorycard is in readonly mode"));
    // The name becomes a path in the data folder: only a plain file name.
    if (ArchiveName(UpdateInfo->Url).isEmpty())
        return fail(serverDataTitle, serverDataMessage,
                    QStringLiteral("invalid archive name in update address ") + UpdateInfo->Url);
    if (CreateBackup) {
        ArchiveFileBackupCreator backup;
        backup.PathToBackup = Utility::DriveRoot(VelmorRootDir);
        backup.PathToBackupFile = BackupFilePath;
        if (!backup.CheckParameters())
            return fail(backup.ErrorTitle, backup.ErrorMessage, backup.ErrorDetail);
    }
    return true;
}

bool MemoryUpdater::Run()
{
    qDebug("update process start");
    Utility::ResetUpdateFields();
    cardRoot_ = Utility::DriveRoot(VelmorRootDir);
    const bool ok = runSteps();
    copier_.reset();
    if (unpacked_)
        RemoveTempFolder(unpacked_.get());
    unpacked_.reset();
    return ok;
}

bool MemoryUpdater::runSteps()
{
    if (!recogniseInstallation())
        return false;
    for (bool (MemoryUpdater::*step)() : {&MemoryUpdater::BackupCard, &MemoryUpdater::DownloadUpdate,
                                          &MemoryUpdater::CheckDownloadedFile, &MemoryUpdater::ExtractUpdate,
                                          &MemoryUpdater::CheckCopier, &MemoryUpdater::PrepareCard,
                                          &MemoryUpdater::CopyUpdate, &MemoryUpdater::CheckUpdatedCard}) {
        emit ProgressChanged(-1);
        if (!(this->*step)())
            return false;
    }
    return true;
}

bool MemoryUpdater::recogniseInstallation()
{
    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(VelmorRootDir);
    const QString installPath = found.size() == 1 ? found.first()->InstallPath() : QString();
    qDeleteAll(found);
    if (found.isEmpty()) {
        qDebug().noquote() << QStringLiteral("no pattern found at ") + VelmorRootDir;
        return fail(QStringLiteral("خطا در شناسایی مموری کارت"),
                    QStringLiteral("نرم افزار ولمور بروی درایو انتخاب شده موجود نمیباشد\r\n"
                                   "لطفا مموری کارت حامل نرم افزار ولمور را در دستگاه قرار داده و مجددا سعی نمایید"),
                    QStringLiteral("No velmor directory patterns found"));
    }
    // The copy needs one place to go, known before the card is prepared.
    if (found.size() > 1)
        return fail(cardContentTitle, cardContentMessage,
                    QString::number(found.size()) + QStringLiteral(" velmor directory patterns found at ")
                        + VelmorRootDir);
    const QString base = platform::normalizeRoot(VelmorRootDir);
    const QString installation = platform::normalizeRoot(QDir::fromNativeSeparators(installPath));
    if (!installation.startsWith(base))
        return fail(cardContentTitle, cardContentMessage,
                    QStringLiteral("installation ") + installPath + QStringLiteral(" outside ") + VelmorRootDir);
    installFolder_ = installation.mid(base.size());
    installFolder_.chop(installFolder_.endsWith(QLatin1Char('/')) ? 1 : 0);
    // A link on the way would send the copy wherever it points.
    const QString refusal = CardFolderRefusal(VelmorRootDir, installFolder_);
    if (!refusal.isEmpty())
        return fail(cardContentTitle, cardContentMessage, refusal);
    return true;
}

bool MemoryUpdater::BackupCard()
{
    if (!CreateBackup)
        return true;
    emit StatusChanged(QStringLiteral("در حال تهییه ی نسخه ی پشتیبان"));
    // A backup that was asked for and cannot be made stops the update:
    // the card is not touched without it.
    if (!Utility::IsRemovableDrive(cardRoot_))
        return fail(QStringLiteral("خطا در تهییه نسخه ی پشتیبان"),
                    QStringLiteral("لطفا آدرس مموری کارت ولمور را از لیست انتخاب کنید"),
                    cardRoot_ + QStringLiteral(" is not a removable drive to backup"));
    ArchiveFileBackupCreator backup;
    backup.PathToBackup = cardRoot_;
    backup.PathToBackupFile = BackupFilePath;
    forward(&backup, this, true);
    if (!backup.CheckParameters() || !backup.Run())
        return fail(backup.ErrorTitle, backup.ErrorMessage, backup.ErrorDetail);
    return true;
}

bool MemoryUpdater::DownloadUpdate()
{
    emit StatusChanged(QStringLiteral("در حال دانلود فایل"));
    const QString data = Utility::DataPath();
    if (data.isEmpty())
        return fail(QStringLiteral("خطا در پیدا کردن مسیر ذخیره بروی کامپیوتر"),
                    QStringLiteral("ایرادی مهلک در برنامه رخ داده است و امکان ادامه در این حالت ممکن نیست"),
                    QStringLiteral("datapath not found"));
    archivePath_ = platform::joinPath(data, ArchiveName(UpdateInfo->Url));
    archiveDigest_ = TakenDigest();
    // An archive kept from an earlier update is not fetched again; the
    // digest check decides whether it is sound.
    if (QFileInfo::exists(archivePath_))
        return true;

    WgetDownloader downloader;
    downloader.UrlToDownload = DownloadAddress(UpdateInfo->Url, int(QRandomGenerator::global()->bounded(100000)));
    downloader.PathToSave = archivePath_;
    downloader.Bounds = DownloadBounds;
    forward(&downloader, this, true);
    if (!downloader.CheckParameters() || !downloader.Run())
        return fail(downloader.ErrorTitle, downloader.ErrorMessage, downloader.ErrorDetail);
    archiveDigest_ = downloader.Digest;
    return true;
}

bool MemoryUpdater::CheckDownloadedFile()
{
    const QString name = ArchiveName(UpdateInfo->Url);
    if (!QFileInfo(archivePath_).isFile())
        return fail(QStringLiteral("فایل دانلود نشده است"),
                    QStringLiteral("فایل مورد نظر دانلود نشده است، لطفا در صورت استمرار این مشکل با پشتیبانی تماس حاصل "
                                   "فرمایید."),
                    QStringLiteral("unable to find dowloaded file"));
    emit StatusChanged(QStringLiteral("در حال چک کردن فایل دانلود شده"));
    // Read again unless this run took the digest of exactly this file.
    const QString digest = DownloadedFileMd5(archiveDigest_, archivePath_).toLower().trimmed();
    const QString expected = UpdateInfo->Md5.toLower().trimmed();
    if (expected.isEmpty())
        return fail(serverDataTitle, serverDataMessage, QStringLiteral("invalid expected MD5 for file ") + name);
    qDebug().noquote() << QStringLiteral("Downloaded file md5 is: '") + digest + QLatin1Char('\'');
    qDebug().noquote() << QStringLiteral("Exxpected md5 is: '") + expected + QLatin1Char('\'');
    if (digest == expected) {
        qInfo("md5 is OK");
        return true;
    }
    qCritical("invalid md5 for downloaded file");
    qDebug().noquote() << QStringLiteral("md5 error (existing: ") + digest + QStringLiteral(", expected: ") + expected
                              + QLatin1Char(')');
    // Deleted, so that the next update fetches it anew.
    if (QFile::remove(archivePath_))
        return fail(QStringLiteral("مشکل در فایل دانلود شده"),
                    QStringLiteral("فایل بروز رسانی دانلود شده معیوب است. برای دانلود دوباره ی فایل لطفا دوباره سعی "
                                   "نمایید"),
                    QStringLiteral("dowloaded file is curropted"));
    return fail(QStringLiteral("خطا در حذف فایل مشکل دار، لطفا دوباره سعی نمایید"), QString(),
                QStringLiteral("unable to delete curropted dowloaded file"));
}

bool MemoryUpdater::ExtractUpdate()
{
    unpacked_.reset(Utility::NewTempDir());
    if (unpacked_->path().isEmpty())
        return fail(extractTitle, QString(),
                    QStringLiteral("unable to create a temporary folder: ") + unpacked_->errorString());
    if (!QFileInfo(archivePath_).isFile()) {
        const QString detail = QStringLiteral("Unable to find downloaded file ") + ArchiveName(UpdateInfo->Url);
        qCritical().noquote() << detail;
        return fail(QStringLiteral("خطا در دانلود بروز رسانی"),
                    QStringLiteral("بروزرسانی ها دانلود شدند ولی ظاهرا وجود ندارند. لطفا دوباره سعی نمایید."), detail);
    }
    emit StatusChanged(updateStatus);
    SevenzipExeArchiveExtractor extractor;
    extractor.ArchivePath = archivePath_;
    extractor.DestinationDir = QDir::toNativeSeparators(unpacked_->path());
    // A warning can mean a damaged file: such an update is not copied.
    extractor.AcceptWarnings = false;
    forward(&extractor, this, false);
    if (!extractor.CheckParameters() || !extractor.Run())
        return fail(extractor.ErrorTitle, extractor.ErrorMessage, extractor.ErrorDetail);
    return true;
}

bool MemoryUpdater::CheckCopier()
{
    copier_.reset(CreateFileCopier());
    if (!copier_)
        return fail(extractTitle, QString(),
                    QStringLiteral("no file copier for copy method ") + QString::number(copyMethod.load()));
    copier_->Source = QDir::toNativeSeparators(unpacked_->path());
    copier_->Destination = QDir::toNativeSeparators(platform::joinPath(VelmorRootDir, installFolder_));
    forward(copier_.get(), this, false);
    if (!copier_->CheckParameters())
        return fail(extractTitle, copier_->ErrorMessage, copier_->ErrorDetail);
    return true;
}

bool MemoryUpdater::PrepareCard()
{
    emit StatusChanged(QStringLiteral("در حال اماده سازی مموری کارت"));
    bool formatted = false;
    {
        WinFormatMemoryCardPrepairer format;
        format.DrivePath = VelmorRootDir;
        forward(&format, this, false);
        formatted = format.CheckParameters() && format.Run();
        if (!formatted && format.FailureKind == WinFormatMemoryCardPrepairer::Failure::KeptFilesNotRestored) {
            // The card is erased: no disk check brings the kept files back.
            qCritical().noquote() << QStringLiteral("Unable to format drive ") + VelmorRootDir;
            return fail(format.ErrorTitle.isEmpty() ? prepareTitle : format.ErrorTitle,
                        format.ErrorMessage.isEmpty() ? notMountedMessage : format.ErrorMessage,
                        format.ErrorDetail + QStringLiteral(", kept files are in ") + format.KeptFilesArchive);
        }
    }
    if (!formatted) {
        // Nothing was touched: the card is only checked.
        qCritical().noquote() << QStringLiteral("Unable to format drive ") + VelmorRootDir;
        if (!waitForCard(true))
            return false;
        ChkdskMemoryPrepairer check;
        check.DrivePath = cardRoot_;
        forward(&check, this, false);
        if (!check.CheckParameters())
            return fail(check.ErrorTitle, check.ErrorMessage, check.ErrorDetail);
        if (!check.Run())
            return fail(QStringLiteral("خطا در آماده سازی درایو"), check.ErrorMessage, check.ErrorDetail);
    }
    return waitForCard(false);
}

// The card's own volume is asked, never the enclosing file system: an
// empty mount folder is no card.
bool MemoryUpdater::waitForCard(bool afterFailedFormat)
{
    const CardWaits waits = cardWaits();
    QElapsedTimer clock;
    clock.start();
    emit StatusChanged(afterFailedFormat ? QStringLiteral("در حال شناسایی دوباره مموری کارت")
                                         : QStringLiteral("در حال شناسایی مجدد مموری کارت"));
    // After the format or the check the card may be there already.
    bool first = !afterFailedFormat;
    for (;;) {
        if (!first)
            QThread::msleep(waits.quickPollMs);
        first = false;
        const std::optional<platform::Volume> card = platform::volumeAtRoot(cardRoot_);
        if (card && card->ready)
            return true;
        if (clock.elapsed() >= waits.comebackMs) {
            const QString detail = QStringLiteral("memory card after format is not mounted at ") + VelmorRootDir;
            qCritical().noquote() << detail;
            return fail(prepareTitle, notMountedMessage, detail);
        }
    }
}

bool MemoryUpdater::CopyUpdate()
{
    // The installation's folder as the prepared card spells it; made again
    // when the preparation left nothing in it.
    QString destination = platform::findNoCase(VelmorRootDir, installFolder_);
    if (installFolder_.isEmpty())
        destination = VelmorRootDir;
    else if (destination.isEmpty())
        destination = platform::joinPath(VelmorRootDir, installFolder_);
    // Checked again just before the copy: the card may have changed since
    // the recognition.
    const QString refusal = CardFolderRefusal(VelmorRootDir, destination.mid(VelmorRootDir.size()));
    if (!refusal.isEmpty()) {
        copier_.reset();
        return fail(extractTitle, QString(), refusal);
    }
    QDir().mkpath(destination);
    copier_->Destination = QDir::toNativeSeparators(destination);
    emit StatusChanged(updateStatus);
    emit ProgressChanged(-1);
    const bool ok = copier_->Run();
    const QString detail = copier_->ErrorDetail;
    copier_.reset();
    if (!ok)
        return fail(extractTitle, QString(), detail);
    RemoveTempFolder(unpacked_.get());
    unpacked_.reset();
    return true;
}

bool MemoryUpdater::CheckUpdatedCard()
{
    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(VelmorRootDir);
    const int count = found.size();
    qDeleteAll(found);
    if (count == 1)
        return true;
    return fail(cardContentTitle, cardContentMessage,
                QStringLiteral("after Extract finished, no patterns found at ") + VelmorRootDir);
}
