#include "operations/winformatmemorycardprepairer.h"

#include "core/utility.h"
#include "operations/cardwaits.h"
#include "operations/externaltools.h"
#include "operations/freespace.h"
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

WinFormatMemoryCardPrepairer::WfmcpFileSelector::WfmcpFileSelector(const QString &cardRoot)
    : root_(cardRoot.isEmpty() ? QString() : platform::normalizeRoot(cardRoot))
{
}

bool WinFormatMemoryCardPrepairer::WfmcpFileSelector::Select(const QString &path)
{
    // Relative to the card, so that the folders the card itself is mounted
    // in ("/media/u/Sound/") never count.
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
        // A program that refuses (a card it will not format) says so by
        // its exit code; that is no format.
        if (run.exitCode == 0)
            return true;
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

    // Keep the small files.
    WfmcpFileSelector selector(d);
    const QString shortage = FreeSpaceShortage(temp->path(), CopySize(d, false, &selector));
    if (!shortage.isEmpty())
        return fail(Failure::CardUntouched, FreeSpaceMessage(), shortage);
    {
        SimpleFileCopier keep;
        keep.Source = d;
        keep.Destination = temp->path();
        keep.Selector = &selector;
        if (!keep.CheckParameters() || !keep.Run())
            return fail(Failure::CardUntouched, QString(), keep.ErrorDetail);
    }

    // Archive them.
    const QString folder = data + QDir::separator() + QStringLiteral("licensebackup");
    const QString archive = folder + QDir::separator() + ArchiveName(QDateTime::currentDateTime());
    {
        SevenzipExeArchiveCreator creator;
        creator.SourceDir = temp->path();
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
    // their temporary folder stays on every failure, as does the archive.
    temp->setAutoRemove(false);
    const QStringList arguments{d, QStringLiteral("/q"), QStringLiteral("/fs:FAT32"),
                                QStringLiteral("/v:") + card->label, QStringLiteral("/x")};
    if (!RunFormat(cardWaits().toolSeconds, arguments)) {
        if (FailureKind == Failure::CardUntouched)
            temp->setAutoRemove(true);
        else
            qCritical().noquote() << QStringLiteral("kept files are in ") + archive;
        return false;
    }

    FailureKind = Failure::KeptFilesNotRestored;
    if (!waitForCard(d)) {
        fail(Failure::KeptFilesNotRestored, QString(),
             QStringLiteral("memory card after format is not mounted at ") + d);
        qCritical().noquote() << QStringLiteral("kept files are in ") + archive;
        return false;
    }

    SimpleFileCopier back;
    back.Source = temp->path();
    back.Destination = d;
    if (!back.CheckParameters()) {
        fail(Failure::KeptFilesNotRestored, QString(), QStringLiteral("SimpleFileCopier failed to init"));
        return false;
    }
    if (!back.Run()) {
        qCritical().noquote() << back.ErrorDetail;
        fail(Failure::KeptFilesNotRestored,
             QStringLiteral("لطفا از نسخه ی پشتیبان بازیابی نموده و مجددا سعی نمایید"),
             QStringLiteral("SimpleFileCopier failed to Do"));
        qCritical().noquote() << QStringLiteral("kept files are in ") + archive;
        return false;
    }

    FailureKind = Failure::None;
    temp->setAutoRemove(true);
    return true;
}
