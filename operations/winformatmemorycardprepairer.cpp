#include "operations/winformatmemorycardprepairer.h"

#include "core/utility.h"
#include "operations/cardwaits.h"
#include "operations/externaltools.h"
#include "operations/freespace.h"
#include "operations/keptfiles.h"
#include "operations/sevenzipexearchivecreator.h"
#include "operations/simplefilecopier.h"
#include "platform/driveroot.h"
#include "platform/fileop/entrycopy.h"
#include "platform/volumes.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QThread>

namespace {
const QString prepareTitle = QStringLiteral("خطا در اماده سازی مموری کارت");
const QString formatTitle = QStringLiteral("خطا در فرمت کردن مموری کارت");
const QString formatMessage = QStringLiteral(
    "در زمان فرمت مموری کارت مشکلی پیش امد، لطفا در صورت استمرار مشکل از رایانه ی دیگری استفاده نموده و یا با "
    "تیم پشتیبانی تماس حاصل فرمایید");
} // namespace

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
        if (run.exitCode == 0)
            return true;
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

bool WinFormatMemoryCardPrepairer::waitForCard(const QString &root)
{
    const CardWaits waits = cardWaits();
    QElapsedTimer clock;
    clock.start();
    emit StatusChanged(QStringLiteral("در حال شناسایی دوباره مموری کارت"));
    for (;;) {
        QThread::msleep(waits.pollMs);
        const std::optional<platform::Volume> card = platform::volumeAtRoot(root);
        if (card && card->ready) {
            QThread::msleep(waits.settleMs);
            return true;
        }
        if (clock.elapsed() >= waits.comebackMs)
            return false;
    }
}

bool WinFormatMemoryCardPrepairer::Run()
{
    FailureKind = Failure::CardUntouched;
    KeptFilesArchive.clear();

    // Only exactly a card's root is ever formatted: not a folder on it, not
    // a fixed disk, nothing reached through "..".
    const std::optional<platform::Volume> card =
        platform::isPlainAbsolutePath(DrivePath) ? platform::volumeAtRoot(DrivePath) : std::nullopt;
    if (!card || !card->removable)
        return fail(Failure::CardUntouched, QString(), QStringLiteral("not a memory card's root: ") + DrivePath);
    const QString d = card->root;

    const QString data = Utility::DataPath();
    if (data.isEmpty())
        return fail(Failure::CardUntouched, QString(), QStringLiteral("license backup error: no data folder"));

    QScopedPointer<QTemporaryDir> temp(Utility::NewTempDir());
    if (temp->path().isEmpty())
        return fail(Failure::CardUntouched, QString(),
                    QStringLiteral("unable to create a temporary folder: ") + temp->errorString());

    // Keep the small files, in a sub-folder beside the marker that a killed
    // run leaves (operations/keptfiles.h).
    const QString files = keptfiles::filesFolder(temp->path());
    WfmcpFileSelector selector(d, KeepAlways);
    const QString shortage = FreeSpaceShortage(temp->path(), CopySize(d, false, &selector));
    if (!shortage.isEmpty())
        return fail(Failure::CardUntouched, FreeSpaceMessage(), shortage);
    {
        SimpleFileCopier keep;
        keep.Source = d;
        keep.Destination = files;
        keep.Selector = &selector;
        if (!keep.CheckParameters() || !keep.Run())
            return fail(Failure::CardUntouched, QString(), keep.ErrorDetail);
    }

    // Archive them.
    const QString folder = data + QDir::separator() + QStringLiteral("licensebackup");
    const QString archive = folder + QDir::separator() + ArchiveName(QDateTime::currentDateTime());
    {
        SevenzipExeArchiveCreator creator;
        creator.SourceDir = files;
        creator.AcceptWarnings = true;
        // Only a guard while the card is formatted, read back by 7-Zip
        // alone: stored, not compressed, which would cost seconds on a
        // card's thousands of small files (mostly packed map data).
        creator.CompressionLevel = 0;
        creator.ArchivePath = archive;
        QDir().mkpath(folder);
        if (!creator.CheckParameters() || !creator.Run()) {
            qCritical().noquote() << creator.ErrorDetail;
            return fail(Failure::CardUntouched, QString(),
                        QStringLiteral("license backup error ") + creator.ErrorDetail);
        }
    }
    KeptFilesArchive = archive;

    // From here on the kept files are also needed once the card is erased:
    // the folder is marked with its card, so that it outlives this run until
    // they are back on the card.
    if (!keptfiles::markPending(temp->path(), *card, archive))
        return fail(Failure::CardUntouched, QString(),
                    QStringLiteral("unable to mark the kept files in ") + temp->path());
    temp->setAutoRemove(false);
    const QStringList arguments{d, QStringLiteral("/q"), QStringLiteral("/fs:FAT32"),
                                QStringLiteral("/v:") + card->label, QStringLiteral("/x")};
    if (!RunFormat(cardWaits().toolSeconds, arguments)) {
        if (FailureKind == Failure::CardUntouched) {
            keptfiles::unmark(temp->path());
            temp->setAutoRemove(true);
            return false;
        }
        // What the failed format may have erased comes back before anything
        // else happens; the format's own failure stays the one reported.
        const QString title = ErrorTitle;
        const QString message = ErrorMessage;
        const QString detail = ErrorDetail;
        if (!putBack(d, temp->path(), archive))
            return false;
        FailureKind = Failure::KeptFilesBack;
        SetError(title, message, detail);
        return false;
    }
    if (!putBack(d, temp->path(), archive))
        return false;
    FailureKind = Failure::None;
    return true;
}

// Waits for the card, then copies the kept files back; the folder goes once
// they are on the card, and stays marked otherwise.
bool WinFormatMemoryCardPrepairer::putBack(const QString &root, const QString &folder, const QString &archive)
{
    if (!waitForCard(root)) {
        fail(Failure::KeptFilesNotRestored, QString(),
             QStringLiteral("memory card after format is not mounted at ") + root);
        qCritical().noquote() << QStringLiteral("kept files are in ") + archive;
        return false;
    }
    const std::optional<keptfiles::Pending> pending = keptfiles::pendingAt(folder);
    QString detail = QStringLiteral("kept files of ") + folder + QStringLiteral(" lost their marker");
    if (pending && keptfiles::putBack(*pending, &detail, false) == keptfiles::PutBack::Done)
        return true;
    fail(Failure::KeptFilesNotRestored,
         QStringLiteral("لطفا از نسخه ی پشتیبان بازیابی نموده و مجددا سعی نمایید"),
         QStringLiteral("SimpleFileCopier failed to Do: ") + detail);
    qCritical().noquote() << QStringLiteral("kept files are in ") + archive;
    return false;
}
