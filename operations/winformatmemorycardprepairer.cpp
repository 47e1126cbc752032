#include "operations/winformatmemorycardprepairer.h"

#include "core/heldtempdir.h"
#include "core/utility.h"
#include "operations/cardwaits.h"
#include "operations/externaltools.h"
#include "operations/formatoutput.h"
#include "operations/freespace.h"
#include "operations/keptfiles.h"
#include "operations/keptsets.h"
#include "operations/replacefile.h"
#include "operations/sevenzipexearchivecreator.h"
#include "operations/simplefilecopier.h"
#include "operations/unprovencard.h"
#include "platform/driveroot.h"
#include "platform/fileop/entrycopy.h"
#include "platform/volumes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <sys/stat.h>

namespace {
const QString prepareTitle = QStringLiteral("خطا در اماده سازی مموری کارت");
const QString formatTitle = QStringLiteral("خطا در فرمت کردن مموری کارت");
const QString formatMessage = QStringLiteral(
    "در زمان فرمت مموری کارت مشکلی پیش امد، لطفا در صورت استمرار مشکل از رایانه ی دیگری استفاده نموده و یا با "
    "تیم پشتیبانی تماس حاصل فرمایید");
// Every entry below root, hidden ones included and no link followed, with
// its kind, size, times and file number: anything written, added, removed
// or replaced on the card changes it.
QByteArray cardEntries(const QString &root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            lines << path + QStringLiteral(" ?");
            continue;
        }
        lines << path + QStringLiteral(" %1 %2 %3.%4 %5.%6 %7")
                            .arg(info.st_mode)
                            .arg(qint64(info.st_size))
                            .arg(qint64(info.st_mtim.tv_sec))
                            .arg(qint64(info.st_mtim.tv_nsec))
                            .arg(qint64(info.st_ctim.tv_sec))
                            .arg(qint64(info.st_ctim.tv_nsec))
                            .arg(quint64(info.st_ino));
    }
    std::sort(lines.begin(), lines.end());
    return QCryptographicHash::hash(lines.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256);
}

// Stores the kept files' folder in the archive at path; ends early once
// stopped is set, when given.
bool archiveKeptFiles(const QString &files, const QString &path, QString *detail,
                      const std::atomic<bool> *stopped = nullptr)
{
    SevenzipExeArchiveCreator creator;
    if (stopped)
        creator.EndNow = [stopped] { return stopped->load(); };
    creator.SourceDir = files;
    creator.AcceptWarnings = true;
    // Only a guard while the card is formatted, read back by 7-Zip alone:
    // stored, not compressed, which would cost seconds on a card's
    // thousands of small files (mostly packed map data).
    creator.CompressionLevel = 0;
    creator.ArchivePath = path;
    if (creator.CheckParameters() && creator.Run())
        return true;
    *detail = creator.ErrorDetail;
    return false;
}

} // namespace

WinFormatMemoryCardPrepairer::Kept::~Kept() = default;

WinFormatMemoryCardPrepairer::WfmcpFileSelector::WfmcpFileSelector(const QString &cardRoot,
                                                                   const QStringList &keepAlways)
    : root_(cardRoot.isEmpty() ? QString() : platform::normalizeRoot(cardRoot))
{
    for (const QString &path : keepAlways)
        keepAlways_ << QDir::cleanPath(QDir::fromNativeSeparators(path));
}

bool WinFormatMemoryCardPrepairer::WfmcpFileSelector::Select(const QString &path)
{
    // Relative to the card, so that the folders the card itself is mounted
    // in ("/media/u/Sound/") never count.
    if (!keepAlways_.isEmpty() && keepAlways_.contains(QDir::cleanPath(QDir::fromNativeSeparators(path))))
        return true;
    QString relative = QDir::fromNativeSeparators(path);
    if (!root_.isEmpty() && relative.startsWith(root_))
        relative = relative.mid(root_.size());
    const QString p = QLatin1Char('/') + relative.toLower();
    for (const char *folder : {"/font/", "/image/", "/photo/", "/sound/"}) {
        if (p.contains(QLatin1String(folder)))
            return false;
    }
    // A size that cannot be read counts as 0; a link counts as itself.
    qint64 size = 0;
    fileop::entryKind(path, &size);
    return size <= MaxSize;
}

WinFormatMemoryCardPrepairer::~WinFormatMemoryCardPrepairer()
{
    delete ExternalProcess;
}

QString WinFormatMemoryCardPrepairer::ProgramPath()
{
    return SystemProgramPath(QStringLiteral("format"));
}

QString WinFormatMemoryCardPrepairer::ArchiveName(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-M-d H-m-s")) + QStringLiteral(".7z");
}

bool WinFormatMemoryCardPrepairer::CheckParameters()
{
    const QString path = ProgramPath();
    if (QFileInfo(path).isFile())
        return true;
    FailureKind = Failure::CardUntouched;
    ErrorTitle = prepareTitle;
    ErrorDetail = path + QStringLiteral(" not exists");
    qCritical().noquote() << ErrorDetail;
    return false;
}

bool WinFormatMemoryCardPrepairer::fail(Failure kind, const QString &message, const QString &detail)
{
    FailureKind = kind;
    SetError(prepareTitle, message, detail);
    qCritical().noquote() << detail;
    return false;
}

bool WinFormatMemoryCardPrepairer::RunFormat(int timeout, const QStringList &arguments)
{
    // One line feed answers the program's request to press ENTER.
    const ToolRun run = RunSystemProgram(ExternalProcess, ProgramPath(), QStringLiteral("format.com"), timeout,
                                         arguments, QByteArrayLiteral("\n"));
    QString detail;
    FailureKind = Failure::CardUntouched;
    NewIdentity.clear();
    const FormatOutput read = readFormatOutput(run.output);
    NotKeptFound = read.notKept;
    // The program's own probe, for the log: what proves the card's file
    // system is asked of the card itself (platform::shownFileSystem).
    if (read.probe)
        qInfo().noquote() << QStringLiteral("the format program's probe found: ")
                                 + (read.probe->type.isEmpty() ? QStringLiteral("no file system") : read.probe->type);
    switch (run.outcome) {
    case ToolProcess::Outcome::NotStarted: detail = QStringLiteral("error starting format.com"); break;
    case ToolProcess::Outcome::TimedOut:
        FailureKind = Failure::KeptFilesNotRestored;
        detail = QStringLiteral("format.com timeout");
        break;
    case ToolProcess::Outcome::Crashed:
        FailureKind = Failure::KeptFilesNotRestored;
        detail = QStringLiteral("format.com crashed");
        break;
    case ToolProcess::Outcome::Exited:
        if (run.exitCode == 0) {
            NewIdentity = read.identity;
            return true;
        }
        // Only a refusal proves that nothing was touched: a format that
        // fails midway may have erased the card already.
        if (run.exitCode != RefusedExitCode)
            FailureKind = Failure::KeptFilesNotRestored;
        detail = QStringLiteral("format.com error: exit code ") + QString::number(run.exitCode);
        break;
    }
    SetError(formatTitle, formatMessage, detail);
    qCritical().noquote() << detail;
    return false;
}

QString WinFormatMemoryCardPrepairer::waitForCard(const platform::CardIdentity &known)
{
    const CardWaits waits = cardWaits();
    QElapsedTimer clock;
    clock.start();
    emit StatusChanged(QStringLiteral("در حال شناسایی دوباره مموری کارت"));
    for (;;) {
        QThread::msleep(waits.pollMs);
        // Only the card the format had: another card that comes into the
        // slot meanwhile, or stands at the root, is none of it.
        const std::optional<platform::Volume> card = platform::volumeOfCard(known);
        if (card) {
            QThread::msleep(waits.settleMs);
            return card->root;
        }
        if (clock.elapsed() >= waits.comebackMs)
            return QString();
    }
}

std::optional<platform::Volume> WinFormatMemoryCardPrepairer::cardToFormat() const
{
    // Only exactly a card's root is ever formatted: not a folder on it, not
    // a fixed disk, nothing reached through "..".
    const std::optional<platform::Volume> card =
        platform::isPlainAbsolutePath(DrivePath) ? platform::volumeAtRoot(DrivePath) : std::nullopt;
    if (!card || !card->removable)
        return std::nullopt;
    return card;
}

// Copies the files the format keeps into a new temporary folder, in a
// sub-folder beside the marker that a killed run leaves
// (operations/keptfiles.h), and stores them in an archive beside it.
bool WinFormatMemoryCardPrepairer::keepFiles(const QString &root, bool ahead, Kept *kept, QString *message,
                                             QString *detail)
{
    kept->folder.reset(Utility::NewTempDir());
    kept->root = root;
    if (kept->folder->path().isEmpty()) {
        *detail = QStringLiteral("unable to create a temporary folder: ") + kept->folder->errorString();
        return false;
    }
    // Taken before the copy, so that a change during it counts too.
    if (ahead)
        kept->entries = cardEntries(root);
    const QString files = keptfiles::filesFolder(kept->folder->path());
    WfmcpFileSelector selector(root, KeepAlways);
    const QString shortage = FreeSpaceShortage(kept->folder->path(), CopySize(root, false, &selector));
    if (!shortage.isEmpty()) {
        *message = FreeSpaceMessage();
        *detail = shortage;
        return false;
    }
    if (ahead && stopAhead_) {
        *detail = QStringLiteral("stopped");
        return false;
    }
    SimpleFileCopier keep;
    keep.Source = root;
    keep.Destination = files;
    keep.Selector = &selector;
    if (ahead)
        keep.Stopped = &stopAhead_;
    if (!keep.CheckParameters() || !keep.Run()) {
        *detail = keep.ErrorDetail;
        return false;
    }
    kept->builtAt = QDateTime::currentDateTime();
    kept->archive = platform::joinPath(kept->folder->path(), QStringLiteral("kept.7z"));
    QString why;
    if (!archiveKeptFiles(files, kept->archive, &why, ahead ? &stopAhead_ : nullptr)) {
        if (ahead)
            qDebug().noquote() << why;
        else
            qCritical().noquote() << why;
        *detail = QStringLiteral("license backup error ") + why;
        return false;
    }
    return true;
}

bool WinFormatMemoryCardPrepairer::KeepFilesAhead()
{
    ahead_.reset();
    const std::optional<platform::Volume> card = cardToFormat();
    if (!card || !anotherCardAt(card->root).isEmpty())
        return false;
    auto kept = std::make_unique<Kept>();
    QString message, detail;
    if (!keepFiles(card->root, true, kept.get(), &message, &detail)) {
        qDebug().noquote() << QStringLiteral("kept files not taken ahead: ") + detail;
        return false;
    }
    ahead_ = std::move(kept);
    return true;
}

bool WinFormatMemoryCardPrepairer::Run()
{
    FailureKind = Failure::CardUntouched;
    KeptFilesArchive.clear();
    std::unique_ptr<Kept> kept = std::move(ahead_);

    const std::optional<platform::Volume> card = cardToFormat();
    if (!card)
        return fail(Failure::CardUntouched, QString(), QStringLiteral("not a memory card's root: ") + DrivePath);
    const QString d = card->root;
    CardRoot = d;
    NewIdentity.clear();
    NotKeptFound.clear();
    // The card formatted, as it is told after the format: its medium, or
    // where that is unknown its identity (and the one the format gives it).
    platform::CardIdentity known = platform::identityOf(Recognised ? *Recognised : *card);
    QString another = anotherCardAt(d);
    if (!another.isEmpty())
        return fail(Failure::AnotherCard, QString(), another);

    const QString data = Utility::DataPath();
    if (data.isEmpty())
        return fail(Failure::CardUntouched, QString(), QStringLiteral("license backup error: no data folder"));

    // Files taken ahead count only while the card is exactly as it was.
    if (kept && (kept->root != d || kept->entries != cardEntries(d))) {
        qDebug().noquote() << QStringLiteral("the card changed after its files were kept: they are kept again");
        kept.reset();
    }
    if (!kept) {
        kept = std::make_unique<Kept>();
        QString message, detail;
        if (!keepFiles(d, false, kept.get(), &message, &detail))
            return fail(Failure::CardUntouched, message, detail);
    }
    HeldTempDir *temp = kept->folder.get();

    // The archive goes into "licensebackup"; stored there afresh when it
    // cannot move (another file system).
    const QString folder = data + QDir::separator() + QStringLiteral("licensebackup");
    const QString archive = folder + QDir::separator() + ArchiveName(kept->builtAt);
    QDir().mkpath(folder);
    if (!ReplaceFile(kept->archive, archive)) {
        QString why;
        if (!archiveKeptFiles(keptfiles::filesFolder(temp->path()), archive, &why)) {
            qCritical().noquote() << why;
            return fail(Failure::CardUntouched, QString(), QStringLiteral("license backup error ") + why);
        }
    }
    KeptFilesArchive = archive;
    KeptFilesFolder.clear();

    // From here on the kept files are also needed once the card is erased:
    // the folder is marked with its card, so that it outlives this run until
    // they are back on the card.
    if (!keptfiles::markPending(temp->path(), *card, archive))
        return fail(Failure::CardUntouched, QString(),
                    QStringLiteral("unable to mark the kept files in ") + temp->path());
    temp->setAutoRemove(false);
    KeptFilesFolder = temp->path();
    LeaveCard(d);
    // The files were kept from the card recognised: the format starts only
    // on it.
    another = anotherCardAt(d);
    if (!another.isEmpty()) {
        keptfiles::unmark(temp->path());
        temp->setAutoRemove(true);
        QFile::remove(archive);
        KeptFilesArchive.clear();
        KeptFilesFolder.clear();
        return fail(Failure::AnotherCard, QString(), another);
    }
    if (!keptfiles::markFormatStarted(temp->path()))
        qWarning().noquote() << QStringLiteral("the format's start is not noted in ") + temp->path();
    const QStringList arguments{d, QStringLiteral("/q"), QStringLiteral("/fs:FAT32"),
                                QStringLiteral("/v:") + card->label, QStringLiteral("/x")};
    if (!RunFormat(cardWaits().formatSeconds, arguments)) {
        if (FailureKind == Failure::CardUntouched) {
            // The program's word that it touched nothing lets the set go only
            // where the card shows it: its card at the root, as it was kept.
            const std::optional<keptfiles::Pending> pending = keptfiles::pendingAt(temp->path());
            const std::optional<platform::Volume> now = platform::volumeAtRoot(d);
            QString unproven = !pending ? QStringLiteral("kept files of ") + temp->path()
                                              + QStringLiteral(" lost their marker")
                               : !now   ? QStringLiteral("no card is at ") + d
                                        : QString();
            if (unproven.isEmpty() && keptsets::formatRefused(*pending, *now, &unproven)) {
                temp->setAutoRemove(true);
                KeptFilesFolder.clear();
                return false;
            }
            qCritical().noquote() << QStringLiteral("the format says it left the card untouched, but ") + unproven;
            FailureKind = Failure::KeptFilesNotRestored;
            // Another card in the slot gets none of them: the set stays, named.
            // Where no card is ready, its own card is waited for.
            another = now && now->ready ? anotherCardAt(d) : QString();
            if (!another.isEmpty()) {
                qCritical().noquote() << QStringLiteral("kept files are in ") + archive;
                return fail(Failure::AnotherCard, QString(), another);
            }
        }
        // What the failed format may have erased comes back before anything
        // else happens; the format's own failure stays the one reported.
        const QString title = ErrorTitle;
        const QString message = ErrorMessage;
        const QString detail = ErrorDetail;
        if (!putBack(d, known, temp->path(), archive, {}))
            return false;
        FailureKind = Failure::KeptFilesBack;
        SetError(title, message, detail);
        return false;
    }
    // From now on the card is told by the identity the format gave it, or
    // by its medium alone where the format named none: the one it had
    // names copies of the card as it was.
    known.uuids = NewIdentity.isEmpty() ? QStringList() : QStringList{NewIdentity};
    if (!keptfiles::markFormatted(temp->path(), d, NewIdentity))
        qWarning().noquote() << QStringLiteral("the format's end is not noted in ") + temp->path();
    // Only now may the kept files that the update writes next wait for it:
    // after a failed format the update goes on through the disk check with
    // every kept file back.
    if (!putBack(d, known, temp->path(), archive, Later))
        return false;
    FailureKind = Failure::None;
    return true;
}

// Waits for the card, then copies back what it lacks of the kept files,
// but those later leaves to the update; the set stays until the update
// finished on the card (keptsets).
bool WinFormatMemoryCardPrepairer::putBack(const QString &root, const platform::CardIdentity &known,
                                           const QString &folder, const QString &archive,
                                           const keptsets::LaterWrites &later)
{
    const QString back = waitForCard(known);
    if (back.isEmpty()) {
        fail(Failure::KeptFilesNotRestored, QString(),
             QStringLiteral("memory card after format is not mounted at ") + root);
        qCritical().noquote() << QStringLiteral("kept files are in ") + archive;
        return false;
    }
    std::optional<keptfiles::Pending> pending = keptfiles::pendingAt(folder);
    const std::optional<platform::Volume> card = platform::volumeAtRoot(back);
    // Once the format ended, the card that came back elsewhere is the card
    // (an unlabelled card is mounted after its new identity); before, a
    // card elsewhere is followed only once its files went onto it.
    const auto followed = [&] {
        qInfo().noquote() << QStringLiteral("the card came back at ") + back;
        CardRoot = back;
    };
    if (back != root && pending && pending->formatted()) {
        followed();
        if (!keptfiles::markMoved(folder, back))
            qWarning().noquote() << QStringLiteral("the card's new root is not noted in ") + folder;
        pending = keptfiles::pendingAt(folder);
    }
    QString detail = QStringLiteral("kept files of ") + folder + QStringLiteral(" lost their marker");
    platform::ShownFileSystem shown;
    keptsets::Decision decision = keptsets::Decision::Leave;
    if (pending && card) {
        shown = platform::shownFileSystem(*card);
        keptsets::Facts facts;
        facts.told = keptsets::tell(*pending, *card);
        facts.showsFat = shown.shown;
        facts.lacksKeptFile = !keptfiles::firstAbsent(*pending, card->root).isEmpty();
        decision = keptsets::decide(pending->state, facts);
        detail = QStringLiteral("kept files not put back (")
                 + (decision == keptsets::Decision::WayOut
                        ? QStringLiteral("nothing proves the file system of the card at ") + back
                              + QStringLiteral(": ") + shown.why
                        : QStringLiteral("the card at ") + back + QStringLiteral(" is not told as their card"))
                 + QStringLiteral("), they are in ") + archive;
    }
    if (decision == keptsets::Decision::NothingToDo
        || (decision == keptsets::Decision::Write && keptsets::writeMissing(*pending, *card, &detail, later))) {
        if (back != root && !pending->formatted())
            followed();
        return true;
    }
    // A card whose file system nothing proves may be one whose signatures
    // were wiped: a restore onto it is refused, and the owner is told the
    // way out of the slot.
    fail(Failure::KeptFilesNotRestored,
         decision == keptsets::Decision::WayOut
             ? NotShownMessage(shown, NotShownFor::UpdateEnd)
             : QStringLiteral("لطفا از نسخه ی پشتیبان بازیابی نموده و مجددا سعی نمایید"),
         QStringLiteral("SimpleFileCopier failed to Do: ") + detail);
    qCritical().noquote() << QStringLiteral("kept files are in ") + archive;
    return false;
}
