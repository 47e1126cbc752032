#include "operations/memoryupdater.h"

#include "cards/detectinstalled.h"
#include "cards/keyfiles.h"
#include "cards/modelupdate.h"
#include "core/heldtempdir.h"
#include "core/urlfilename.h"
#include "core/utility.h"
#include "operations/archivefilebackupcreator.h"
#include "operations/basefilecopier.h"
#include "operations/cardfolder.h"
#include "operations/cardwaits.h"
#include "operations/chkdskmemoryprepairer.h"
#include "operations/freespace.h"
#include "operations/keptfiles.h"
#include "operations/keptsets.h"
#include "operations/sevenzipexearchiveextractor.h"
#include "operations/tempfolder.h"
#include "operations/unprovencard.h"
#include "operations/winformatmemorycardprepairer.h"
#include "platform/cardfilesystem.h"
#include "platform/driveroot.h"
#include "platform/fileop/entrycopy.h"
#include "platform/fileop/folderlisting.h"
#include "platform/listingcache.h"
#include "platform/volumes.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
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
//    1. "update process start", the window's update fields reset; kept
//       files of an earlier, cut-short format of this card are put back
//       (they cannot be written: 28, the texts of 26), once the card is
//       there (a format that has just ended leaves it away for a moment:
//       the wait after a format, else 31, the texts of 12); a set that
//       another running copy holds, or whose hold cannot be made, is 32
//       (the title of 12), the card untouched; a set that is not this
//       card's stays, as do those after one that cannot be written. What
//       becomes of each set is operations/keptsets.h's: nothing is written
//       onto a card that shows no FAT file system, and a set stays until an
//       update finished on its card. Where the card shows none now
//       (platform::shownFileSystem), the update ends there with the way out
//       of the slot (28, UnprovenCardMessage, the card untouched); a card
//       that shows exFAT or NTFS is told so, and the update goes on to its
//       own format. Every result names the archive of each set that stays,
//       with the restore's way where nothing tells that it is this card's
//    2. recognise the installation once, its folder kept relative to the
//       card root: none is 4, more than one is 23 (the texts of 17)
//    3. BackupCard (when asked): the card not removable is 24, the backup
//       worker failing is 5
//    4. DownloadUpdate into <data folder>/<archive name> unless that file
//       is there: no data folder is 6, Wget failing (a silent server ends
//       within Wget's bounds) is 7. From here until step 10 the format's
//       kept files are read from a removable card in a thread of their own
//       (only read: the format takes them again when the card changed)
//    5. CheckDownloadedFile, exactly that file: missing is 8, no expected
//       digest is 9, a different digest deletes it (10, or 11 when it
//       cannot be deleted)
//    6. ExtractUpdate into a new temporary folder: the folder cannot be
//       made is 25, the archive gone is 15, the extractor failing (no room
//       for the unpacked files among its reasons) is 16; the files that
//       tell the new version (the key folder's key files, "package.lst")
//       are set apart, to be copied last (25 when they cannot be)
//    7. CheckCopier: no copier for the copy method, or its check failing,
//       is 18
//    8. CheckSameCard: the card at the root is still the volume and holds
//       the installation recognised in step 2, else 29
//    9. CheckRoom: the update fits in the card's free space plus what the
//       format frees and what the copy replaces, else 30
//   10. PrepareCard: the format, keeping the small files and whatever the
//       recognition needs, on the card recognised in step 2 alone, told by
//       its medium (another card in the reader's slot, before the files
//       are kept or as the format starts, is 29, the card untouched); when
//       it refuses, the wait for the card (12, within 30 s), the card still
//       the one recognised (29, every set that may be its card named), room
//       for the update on the card as it is (30) and the disk check of that
//       card (13, 14), told what polkit did not keep for the format; a
//       format that failed otherwise puts the kept files back onto that
//       card alone and goes on as a refusal; when it cannot, 26 names their
//       archive; then the bounded remount wait (27, the texts of 12).
//       A card whose medium cannot be read is not formatted: the disk check
//       path. The sets held from step 1 follow the card through this
//       format, and those whose every file the format's own set holds end.
//       After the format ended, the kept files that step 11 writes over
//       wait for it (keptsets::LaterWrites), but what the recognition
//       reads.
//   11. CopyUpdate into the installation folder below the root, the files
//       set apart in step 6 last: 19; first the card at the root must be
//       the card prepared, on its medium (29)
//   12. CheckUpdatedCard, the first recognition since the preparation: not
//       exactly one is 20
//   13. The card shows a FAT file system of its own at the end, else the
//       update is not done (28, the way out, named where it shows another);
//       then every set of it whose kept paths are all on it ends
// The card is never left unreadable as the release it held: until the last
// copy the recognition finds the old key files (and the program the format
// kept), so a cut-short update is offered again and finishes in a second
// run. Once the card may have changed, every failure's message says so
// (TouchedCardAdvice). The temporary folders go when Run ends, whatever the
// outcome.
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

const QString recogniseTitle = QStringLiteral("خطا در شناسایی مموری کارت");
const QString cardChangedMessage = QStringLiteral(
    "مموری کارت پس از شروع بروز رسانی تغییر کرده است. لطفا مموری کارت را دوباره انتخاب نموده و مجددا سعی نمایید");

// Bytes of the card files below onto that a copy of from writes over (names
// matched as on FAT), only those that keep chooses when it is given.
qint64 replacedBytes(const QString &from, const QString &onto, FileSelector *keep)
{
    QVector<fileop::FolderEntry> entries;
    if (onto.isEmpty() || fileop::FAILED(fileop::listFolder(QFile::encodeName(from), &entries, false)))
        return 0;
    qint64 total = 0;
    for (const fileop::FolderEntry &entry : qAsConst(entries)) {
        const QString there = platform::findNoCase(onto, entry.name);
        if (there.isEmpty())
            continue;
        qint64 size = 0;
        const fileop::EntryKind kind = fileop::entryKind(there, &size);
        if (entry.kind == fileop::EntryKind::Folder && kind == fileop::EntryKind::Folder)
            total += replacedBytes(platform::joinPath(from, entry.name), there, keep);
        else if (entry.kind == fileop::EntryKind::File && kind == fileop::EntryKind::File
                 && (!keep || keep->Select(there)))
            total += size;
    }
    return total;
}

} // namespace

MemoryUpdater::MemoryUpdater() : MakeCopier(CreateFileCopier) {}

MemoryUpdater::~MemoryUpdater()
{
    finishKeepingFiles(true);
}

bool MemoryUpdater::fail(const QString &title, const QString &message, const QString &detail)
{
    KeptFilesNotBack.removeDuplicates();
    QString text = message;
    if (touched_) {
        const QString advice = TouchedCardAdvice(CreateBackup ? BackupFilePath : QString(), keptFilesArchive_);
        text = text.isEmpty() ? advice : text + QStringLiteral("\r\n") + advice;
    }
    for (const QString &archive : qAsConst(KeptFilesNotBack)) {
        if (touched_ && archive == keptFilesArchive_)
            continue;
        const QString line = KeptFilesToRestore.contains(archive) ? KeptFilesRestoreLine(archive) : KeptFilesLine(archive);
        text = text.isEmpty() ? line : text + QStringLiteral("\r\n") + line;
    }
    SetError(title, text, detail);
    return false;
}

QString MemoryUpdater::TouchedCardAdvice(const QString &backupFile, const QString &keptFilesArchive)
{
    QString advice = QStringLiteral("مموری کارت ممکن است ناقص باشد. لطفا بروز رسانی را دوباره انجام دهید");
    if (!backupFile.isEmpty())
        advice += QStringLiteral(" و یا در صورت لزوم نسخه ی پشتیبان ") + platform::isolatedLeftToRight(backupFile)
                  + QStringLiteral(" را بازیابی نمایید");
    if (!keptFilesArchive.isEmpty())
        advice += QStringLiteral("\r\n") + KeptFilesLine(keptFilesArchive);
    return advice;
}

QString MemoryUpdater::KeptFilesLine(const QString &archive)
{
    return ::KeptFilesLine(archive);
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
    touched_ = false;
    keptFilesArchive_.clear();
    KeptFilesNotBack.clear();
    KeptFilesToRestore.clear();
    heldBackFiles_.clear();
    held_.clear();
    const bool ok = runSteps();
    // The sets that stay are no longer held.
    held_.clear();
    finishKeepingFiles(true);
    format_.reset();
    copier_.reset();
    for (std::unique_ptr<HeldTempDir> *folder : {&unpacked_, &heldBack_}) {
        if (*folder)
            RemoveTempFolder(folder->get());
        folder->reset();
    }
    return ok;
}

bool MemoryUpdater::runSteps()
{
    if (!putBackKeptFiles() || !recogniseInstallation())
        return false;
    for (bool (MemoryUpdater::*step)() :
         {&MemoryUpdater::BackupCard, &MemoryUpdater::DownloadUpdate, &MemoryUpdater::CheckDownloadedFile,
          &MemoryUpdater::ExtractUpdate, &MemoryUpdater::CheckCopier, &MemoryUpdater::CheckSameCard,
          &MemoryUpdater::CheckRoom, &MemoryUpdater::PrepareCard, &MemoryUpdater::CopyUpdate,
          &MemoryUpdater::CheckUpdatedCard, &MemoryUpdater::proveUpdatedCard}) {
        emit ProgressChanged(-1);
        if (!(this->*step)())
            return false;
    }
    return true;
}

void MemoryUpdater::noteNamed(const QList<keptsets::Named> &named)
{
    for (const keptsets::Named &set : named) {
        KeptFilesNotBack << set.archive;
        if (set.restoreHint)
            KeptFilesToRestore << set.archive;
    }
}

// A format cut short (the program killed, the card gone) left the card
// without the files it keeps: they come back before the card is read
// (operations/keptsets.h decides). However this step ends, its result names
// every set of the card that stays, so that the owner knows each archive
// that holds the card's files.
bool MemoryUpdater::putBackKeptFiles()
{
    keptsets::AtCard at = keptsets::putBackAt(cardRoot_);
    // A format that has just ended leaves the card away for a moment.
    if (at.outcome == keptsets::AtCard::Outcome::NotReady) {
        noteNamed(at.named);
        if (!waitForCard(CardWait::KeptFilesPending))
            return false;
        KeptFilesNotBack.clear();
        KeptFilesToRestore.clear();
        at = keptsets::putBackAt(cardRoot_);
    }
    held_ = at.held;
    noteNamed(at.named);
    switch (at.outcome) {
    case keptsets::AtCard::Outcome::Go: break;
    case keptsets::AtCard::Outcome::InUse:
        // Another running copy is formatting this card or putting its files
        // back right now, or a set of it cannot be held: this update leaves
        // the card alone.
        qCritical().noquote() << at.detail;
        return fail(prepareTitle, QString(), at.detail);
    case keptsets::AtCard::Outcome::NotReady:
        qCritical().noquote() << at.detail;
        return fail(prepareTitle, notMountedMessage, at.detail);
    case keptsets::AtCard::Outcome::WayOut:
        qCritical().noquote() << at.detail;
        return fail(prepareTitle, NotShownMessage(at.shown, NotShownFor::UpdateStart), at.detail);
    case keptsets::AtCard::Outcome::Failed:
        qCritical().noquote() << at.detail;
        touched_ = true;
        keptFilesArchive_ = at.failedArchive;
        return fail(prepareTitle, QStringLiteral("لطفا از نسخه ی پشتیبان بازیابی نموده و مجددا سعی نمایید"), at.detail);
    }
    // The card itself: one that shows no file system at all can be neither
    // formatted nor mounted by the disk service (the kernel's vfat mounts a
    // wiped card all the same), and the car cannot read it: the owner gets
    // it out of the slot. Another file system is told by name; the update's
    // own format makes it FAT32.
    const std::optional<platform::Volume> card = platform::volumeAtRoot(cardRoot_);
    if (!card || !card->ready || !card->removable)
        return true;
    const platform::ShownFileSystem shown = at.asked ? at.shown : platform::shownFileSystem(*card);
    if (shown.shown)
        return true;
    if (ShowsOtherFileSystem(shown)) {
        qWarning().noquote() << shown.why;
        emit StatusChanged(NotShownMessage(shown, NotShownFor::UpdateStart));
        return true;
    }
    const QString detail = QStringLiteral("nothing proves the file system of the card at ") + cardRoot_
                           + QStringLiteral(": ") + shown.why;
    qCritical().noquote() << detail;
    return fail(prepareTitle, UnprovenCardMessage(), detail);
}

// After the preparation: the sets held since the first step follow the
// card through this run's format, and those whose every file the format's
// own set carries end; the format's own set is held till the update ends.
void MemoryUpdater::settleSets(bool formatted, const QString &identity, const QString &ownSet)
{
    const std::optional<platform::Volume> card = platform::volumeAtRoot(cardRoot_);
    if (formatted && card && card->ready)
        keptsets::formatEnded(&held_, *card, identity);
    if (ownSet.isEmpty())
        return;
    for (const QString &archive : keptsets::supersede(&held_, ownSet)) {
        KeptFilesNotBack.removeAll(archive);
        KeptFilesToRestore.removeAll(archive);
    }
    for (const keptfiles::Pending &set : keptfiles::pendingFolders()) {
        if (set.folder == ownSet && set.taken == keptfiles::Pending::Taken::Yes)
            held_ << set;
    }
}

// Nothing is reported done on a card that nothing proves: the card the
// update wrote shows a FAT file system of its own at its end. Then every
// set of it whose every kept path is on it ends.
bool MemoryUpdater::cardShowsFat(const QString &when)
{
    const std::optional<platform::Volume> card = platform::volumeAtRoot(cardRoot_);
    if (!card || !card->removable)
        return true;
    const platform::ShownFileSystem shown = platform::shownFileSystem(*card);
    if (shown.shown)
        return true;
    const QString detail = QStringLiteral("nothing proves the file system of the card at ") + cardRoot_ + when
                           + QStringLiteral(": ") + shown.why;
    qCritical().noquote() << detail;
    for (const keptfiles::Pending &set : qAsConst(held_))
        KeptFilesNotBack << set.archive;
    return fail(prepareTitle, NotShownMessage(shown, NotShownFor::UpdateEnd), detail);
}

bool MemoryUpdater::proveUpdatedCard()
{
    if (!cardShowsFat(QStringLiteral(" after the update")))
        return false;
    const std::optional<platform::Volume> card = platform::volumeAtRoot(cardRoot_);
    if (!card)
        return true;
    QStringList before;
    for (const keptfiles::Pending &set : qAsConst(held_))
        before << set.archive;
    const QStringList staying = keptsets::updateFinished(&held_, *card);
    for (const QString &archive : qAsConst(before)) {
        if (!staying.contains(archive)) {
            KeptFilesNotBack.removeAll(archive);
            KeptFilesToRestore.removeAll(archive);
        }
    }
    KeptFilesNotBack << staying;
    KeptFilesNotBack.removeDuplicates();
    return true;
}

bool MemoryUpdater::recogniseInstallation()
{
    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(VelmorRootDir);
    const QString installPath = found.size() == 1 ? found.first()->InstallPath() : QString();
    recognitionFiles_.clear();
    if (found.size() == 1) {
        BaseVelmorInstalledInfo *info = found.first();
        const platform::ListingCache listings;
        kind_ = info->Kind();
        version_ = info->InstalledVersion();
        newestKeyFile_ = info->NewestKeyFile();
        // What the recognition tests of this card, kept through the format
        // whatever its size: the key files, "package.lst", the programs.
        recognitionFiles_ = RecognitionFiles(*info);
    }
    const std::optional<platform::Volume> card = platform::volumeAtRoot(cardRoot_);
    hadVolume_ = card.has_value();
    recognised_ = card;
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
    startKeepingFiles();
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
    return holdBackVersionFiles();
}

// The update's key files and "package.lst" move to a folder of their own,
// so that a copy cut short never leaves the card reading as the new release.
bool MemoryUpdater::holdBackVersionFiles()
{
    heldBack_.reset(Utility::NewTempDir());
    if (heldBack_->path().isEmpty())
        return fail(extractTitle, QString(),
                    QStringLiteral("unable to create a temporary folder: ") + heldBack_->errorString());
    // Every spelling of the key folder: the copy writes them all into the
    // card's one folder, as FAT would.
    const QString keyFolder = KeyFolderName(kind_);
    for (const QString &spelling : platform::visibleFolders(unpacked_->path())) {
        if (spelling.compare(keyFolder, Qt::CaseInsensitive) != 0)
            continue;
        const QString from = platform::joinPath(unpacked_->path(), spelling);
        QStringList names = cards::keyFileNames(from);
        if (kind_ == QLatin1String("carinfo")) {
            for (const QString &name : platform::visibleFiles(from)) {
                if (name.compare(QLatin1String("package.lst"), Qt::CaseInsensitive) == 0)
                    names << name;
            }
        }
        const QString to = platform::joinPath(heldBack_->path(), spelling);
        if (!names.isEmpty() && !QDir().mkpath(to))
            return fail(extractTitle, QString(), QStringLiteral("unable to create ") + to);
        for (const QString &name : qAsConst(names)) {
            if (!QFile::rename(platform::joinPath(from, name), platform::joinPath(to, name)))
                return fail(extractTitle, QString(),
                            QStringLiteral("unable to set apart ") + platform::joinPath(from, name));
            heldBackFiles_ << platform::joinPath(spelling, name);
        }
    }
    return true;
}

bool MemoryUpdater::CheckCopier()
{
    copier_.reset(MakeCopier ? MakeCopier() : nullptr);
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

// Minutes pass between the recognition and the preparation (the download,
// the unpacking): another card may stand at the root by now.
bool MemoryUpdater::CheckSameCard()
{
    const std::optional<platform::Volume> card = platform::volumeAtRoot(cardRoot_);
    QString change;
    if (hadVolume_ && (!card || !card->ready))
        change = QStringLiteral("no card is ready at ");
    else if (card && (!recognised_ || !platform::onMediumOf(platform::identityOf(*recognised_), *card)))
        change = QStringLiteral("another volume is at ");
    if (change.isEmpty()) {
        const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(VelmorRootDir);
        const bool same = found.size() == 1 && found.first()->Kind() == kind_
                          && found.first()->InstalledVersion() == version_
                          && found.first()->NewestKeyFile() == newestKeyFile_
                          && platform::normalizeRoot(QDir::fromNativeSeparators(found.first()->InstallPath()))
                                 == platform::normalizeRoot(platform::joinPath(VelmorRootDir, installFolder_));
        qDeleteAll(found);
        if (!same)
            change = QStringLiteral("another installation is at ");
    }
    if (change.isEmpty())
        return true;
    return fail(recogniseTitle, cardChangedMessage,
                change + cardRoot_ + QStringLiteral(" than at the start of the update"));
}

// Room on the card for the format's path: what the format keeps stays,
// everything else is freed.
bool MemoryUpdater::CheckRoom()
{
    // No format touches what is not a removable card (its refusal leads to
    // the disk-check path, whose room is checked then).
    if (!Utility::IsRemovableDrive(cardRoot_))
        return true;
    WinFormatMemoryCardPrepairer::WfmcpFileSelector kept(cardRoot_, recognitionFiles_);
    const qint64 used = CopySize(cardRoot_, true);
    const qint64 keptBytes = CopySize(cardRoot_, false, &kept);
    return checkRoomFor(cardRoot_, used - keptBytes, &kept);
}

// The unpacked update against the card's free space plus freed bytes plus
// what the copy writes over (among the files kept, when kept is given).
bool MemoryUpdater::checkRoomFor(const QString &path, qint64 freed, FileSelector *kept)
{
    const QString installation = installFolder_.isEmpty() ? cardRoot_ : platform::findNoCase(cardRoot_, installFolder_);
    const qint64 needed = CopySize(unpacked_->path(), true) + CopySize(heldBack_->path(), true);
    const qint64 replaced =
        replacedBytes(unpacked_->path(), installation, kept) + replacedBytes(heldBack_->path(), installation, kept);
    const qint64 available = FreeSpace(path) + freed + replaced;
    if (needed <= available)
        return true;
    const QString detail = QStringLiteral("not enough free space on the card ") + cardRoot_ + QStringLiteral(": ")
                           + QString::number(needed) + QStringLiteral(" bytes needed, ")
                           + QString::number(available) + QStringLiteral(" available");
    qCritical().noquote() << detail;
    return fail(prepareTitle, FreeSpaceMessage(), detail);
}

// The files the format keeps are read from the card while the archive
// downloads and unpacks: that only reads the card, and the format takes
// them again when anything on the card changed meanwhile. No format runs on
// what is not a removable card, or without the format program.
void MemoryUpdater::startKeepingFiles()
{
    if (format_ || !Utility::IsRemovableDrive(cardRoot_) || (recognised_ && recognised_->medium.isEmpty())
        || !QFileInfo(WinFormatMemoryCardPrepairer::ProgramPath()).isFile())
        return;
    format_ = std::make_unique<WinFormatMemoryCardPrepairer>();
    format_->DrivePath = VelmorRootDir;
    format_->KeepAlways = recognitionFiles_;
    format_->Recognised = recognised_;
    keeping_.reset(QThread::create([format = format_.get()] { format->KeepFilesAhead(); }));
    keeping_->start();
}

void MemoryUpdater::finishKeepingFiles(bool stop)
{
    if (keeping_ && stop && format_)
        format_->StopKeepingAhead();
    if (keeping_)
        keeping_->wait();
    keeping_.reset();
}

bool MemoryUpdater::PrepareCard()
{
    emit StatusChanged(QStringLiteral("در حال اماده سازی مموری کارت"));
    bool formatted = false;
    QStringList notKept;
    QString identity, ownSet;
    // Without its medium a card cannot be told from a copy of it once its
    // identity is gone: such a card is not formatted, and the copy writes
    // over what is there.
    const bool noMedium = recognised_ && recognised_->medium.isEmpty();
    if (noMedium) {
        finishKeepingFiles(true);
        format_.reset();
        qWarning().noquote() << QStringLiteral("the medium of the card at ") + cardRoot_
                                    + QStringLiteral(" cannot be read: it is not formatted, the update copies over it");
    }
    if (!noMedium) {
        finishKeepingFiles(false);
        std::unique_ptr<WinFormatMemoryCardPrepairer> owned = std::move(format_);
        if (!owned)
            owned = std::make_unique<WinFormatMemoryCardPrepairer>();
        WinFormatMemoryCardPrepairer &format = *owned;
        format.DrivePath = VelmorRootDir;
        format.KeepAlways = recognitionFiles_;
        format.Recognised = recognised_;
        format.Later = laterWrites();
        forward(&format, this, false);
        formatted = format.CheckParameters() && format.Run();
        if (!formatted && format.FailureKind == WinFormatMemoryCardPrepairer::Failure::AnotherCard) {
            // A set the format's run left stays for the card recognised.
            if (!format.KeptFilesArchive.isEmpty())
                KeptFilesNotBack << format.KeptFilesArchive;
            return fail(recogniseTitle, cardChangedMessage, format.ErrorDetail);
        }
        if (formatted || format.FailureKind != WinFormatMemoryCardPrepairer::Failure::CardUntouched) {
            touched_ = true;
            keptFilesArchive_ = format.KeptFilesArchive;
        }
        // From here on the card is the formatted one: on its medium, with
        // the identity the format gave it, or none where it named none (the
        // one it had names copies of the card as it was).
        if (recognised_ && (formatted || !format.NewIdentity.isEmpty()))
            recognised_->uuid = format.NewIdentity;
        identity = format.NewIdentity;
        ownSet = format.KeptFilesFolder;
        notKept = format.NotKeptFound;
        // A card that came back elsewhere (an unlabelled card is mounted
        // after the identity the format gave it) is followed there.
        if (!format.CardRoot.isEmpty() && platform::normalizeRoot(format.CardRoot) != cardRoot_)
            followCard(format.CardRoot);
        if (!formatted && format.FailureKind == WinFormatMemoryCardPrepairer::Failure::KeptFilesNotRestored) {
            // The card is erased: no disk check brings the kept files back.
            qCritical().noquote() << QStringLiteral("Unable to format drive ") + VelmorRootDir;
            return fail(format.ErrorTitle.isEmpty() ? prepareTitle : format.ErrorTitle,
                        format.ErrorMessage.isEmpty() ? notMountedMessage : format.ErrorMessage,
                        format.ErrorDetail + QStringLiteral(", kept files are in ") + format.KeptFilesArchive);
        }
    }
    if (!formatted) {
        // Nothing was erased, or what was kept is back: the card is only
        // checked, and the copy writes over what is there.
        qCritical().noquote() << QStringLiteral("Unable to format drive ") + VelmorRootDir;
        if (!waitForCard(CardWait::AfterFailedFormat))
            return false;
        // The card is still the one recognised, whether the format refused
        // or failed and put its kept files back, unless another card came
        // into the slot meanwhile.
        if (!recognisedCardAtRoot())
            return false;
        if (!checkRoomFor(cardRoot_, 0, nullptr))
            return false;
        ChkdskMemoryPrepairer check;
        check.DrivePath = cardRoot_;
        check.Recognised = recognised_;
        check.NotKept = notKept;
        forward(&check, this, false);
        if (!check.CheckParameters())
            return fail(check.ErrorTitle, check.ErrorMessage, check.ErrorDetail);
        if (!check.Run())
            return fail(QStringLiteral("خطا در آماده سازی درایو"), check.ErrorMessage, check.ErrorDetail);
    }
    if (!waitForCard(CardWait::Remount))
        return false;
    // Only the card that this run recognised and prepared, on its medium,
    // carries the sets further: another card in the slot fails the update.
    if (!recognisedCardAtRoot())
        return false;
    // Where no format ran or ended, nothing gave the card a file system of
    // its own: one that shows none (another one, exFAT or NTFS) gets no
    // copy, which the update could not report done.
    if (!formatted && !cardShowsFat(QStringLiteral(" before the copy")))
        return false;
    settleSets(formatted, identity, ownSet);
    return true;
}

keptsets::LaterWrites MemoryUpdater::laterWrites() const
{
    keptsets::LaterWrites later;
    later.folder = installFolder_;
    for (const std::unique_ptr<HeldTempDir> *tree : {&unpacked_, &heldBack_}) {
        if (*tree)
            later.trees << (*tree)->path();
    }
    const QString root = platform::normalizeRoot(cardRoot_);
    for (const QString &file : recognitionFiles_) {
        const QString path = QDir::fromNativeSeparators(file);
        if (path.startsWith(root))
            later.recognition << path.mid(root.size());
    }
    return later;
}

void MemoryUpdater::followCard(const QString &root)
{
    qInfo().noquote() << QStringLiteral("the card is now at ") + root;
    cardRoot_ = platform::normalizeRoot(root);
    VelmorRootDir = cardRoot_;
}

// The card's own volume is asked, never the enclosing file system: an
// empty mount folder is no card.
bool MemoryUpdater::waitForCard(CardWait wait, const QStringList &keptArchives)
{
    const CardWaits waits = cardWaits();
    QElapsedTimer clock;
    clock.start();
    emit StatusChanged(wait == CardWait::Remount ? QStringLiteral("در حال شناسایی مجدد مموری کارت")
                                                 : QStringLiteral("در حال شناسایی دوباره مموری کارت"));
    // After the format or the check the card may be there already.
    bool first = wait == CardWait::Remount;
    for (;;) {
        if (!first)
            QThread::msleep(waits.quickPollMs);
        first = false;
        const std::optional<platform::Volume> card = platform::volumeAtRoot(cardRoot_);
        if (card && card->ready)
            return true;
        // The disk check keeps the card's identity; where it is mounted
        // again elsewhere, it is followed there.
        const std::optional<platform::Volume> moved = wait == CardWait::Remount && recognised_
                                                          ? platform::volumeOfCard(platform::identityOf(*recognised_))
                                                          : std::nullopt;
        if (moved && moved->ready) {
            followCard(moved->root);
            return true;
        }
        if (clock.elapsed() >= waits.comebackMs) {
            const QString detail = wait == CardWait::KeptFilesPending
                                       ? QStringLiteral("memory card with kept files pending is not mounted at ")
                                             + VelmorRootDir
                                       : QStringLiteral("memory card after format is not mounted at ") + VelmorRootDir;
            qCritical().noquote() << detail;
            KeptFilesNotBack << keptArchives;
            return fail(prepareTitle, notMountedMessage, detail);
        }
    }
}

// The card at the root is the card recognised, on its medium (the
// formatted card after the format), else the update fails naming every
// kept-files set that may be its card: another card in the slot gets
// nothing of this update.
bool MemoryUpdater::recognisedCardAtRoot()
{
    const std::optional<platform::Volume> card = platform::volumeAtRoot(cardRoot_);
    if (!recognised_ || (card && card->ready && platform::onMediumOf(platform::identityOf(*recognised_), *card)))
        return true;
    for (const keptfiles::Pending &pending : keptfiles::pendingFolders()) {
        if (keptsets::tell(pending, *recognised_) != keptsets::Told::No
            || (card && card->ready && keptsets::tell(pending, *card) != keptsets::Told::No))
            KeptFilesNotBack << pending.archive;
    }
    const QString detail = (card && card->ready ? QStringLiteral("another volume is at ")
                                                : QStringLiteral("no card is ready at "))
                           + cardRoot_ + QStringLiteral(" than the one the update recognised and prepared");
    qCritical().noquote() << detail;
    return fail(recogniseTitle, cardChangedMessage, detail);
}

bool MemoryUpdater::CopyUpdate()
{
    if (!recognisedCardAtRoot()) {
        copier_.reset();
        return false;
    }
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
    emit StatusChanged(updateStatus);
    emit ProgressChanged(-1);
    touched_ = true;
    if (!copyOnto(unpacked_->path(), destination, copier_.release()))
        return false;
    RemoveTempFolder(unpacked_.get());
    unpacked_.reset();
    // Last, the files that make the card read as the new release; without
    // them the card is not updated, whatever the rest of the copy did.
    for (const QString &file : qAsConst(heldBackFiles_)) {
        const QString path = platform::joinPath(heldBack_->path(), file);
        if (fileop::entryKind(path) != fileop::EntryKind::File)
            return fail(extractTitle, QString(), QStringLiteral("the update's file ") + path + QStringLiteral(" is gone"));
    }
    if (!heldBackFiles_.isEmpty()) {
        BaseFileCopier *last = MakeCopier ? MakeCopier() : nullptr;
        if (!last)
            return fail(extractTitle, QString(),
                        QStringLiteral("no file copier for copy method ") + QString::number(copyMethod.load()));
        forward(last, this, false);
        if (!copyOnto(heldBack_->path(), destination, last))
            return false;
    }
    RemoveTempFolder(heldBack_.get());
    heldBack_.reset();
    return true;
}

// One copier run, the copier owned from here.
bool MemoryUpdater::copyOnto(const QString &source, const QString &destination, BaseFileCopier *copier)
{
    const std::unique_ptr<BaseFileCopier> owned(copier);
    copier->Source = QDir::toNativeSeparators(source);
    copier->Destination = QDir::toNativeSeparators(destination);
    if (!copier->CheckParameters() || !copier->Run())
        return fail(extractTitle, copier->ErrorMessage, copier->ErrorDetail);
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
