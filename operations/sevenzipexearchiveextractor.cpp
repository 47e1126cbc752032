/*
 * Runs 7-Zip twice: once to list the archive and once to unpack it. The second pass starts only
 * when the listing was accepted, no entry leaves the destination and the free space suffices, so a
 * refusal leaves DestinationDir as it was. Each pass gets its own process in ExternalProcess,
 * which Stop and the destructor also release. Failures of 7-Zip itself go through failRun, while
 * the refusals between the passes set their own error. Run relies on CheckParameters having
 * passed.
 */
#include "operations/sevenzipexearchiveextractor.h"

#include "operations/externaltools.h"
#include "operations/freespace.h"
#include "operations/sevenzipoutput.h"
#include "operations/sevenziprun.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace {
const QString extractTitle = QStringLiteral("خطا در اکسترکت کردن فایلها");
}

SevenzipExeArchiveExtractor::SevenzipExeArchiveExtractor() : ToolPath(SevenZipPath()) {}

SevenzipExeArchiveExtractor::~SevenzipExeArchiveExtractor()
{
    delete ExternalProcess;
}

// The first thing missing decides the error: detail goes to the caller, missing is the path that
// is logged. An empty detail means that all three paths were found.
bool SevenzipExeArchiveExtractor::CheckParameters()
{
    QString detail, missing;
    if (!QFileInfo(ToolPath).isFile()) {
        missing = ToolPath;
        detail = ToolPath + QStringLiteral(" not exists");
    } else if (!QFileInfo(ArchivePath).isFile()) {
        missing = ArchivePath;
        detail = QStringLiteral("compressed file ") + ArchivePath + QStringLiteral(" not exists");
    } else if (!QFileInfo(DestinationDir).isDir()) {
        missing = DestinationDir;
        detail = QStringLiteral("path to extract ") + DestinationDir + QStringLiteral(" not exists");
    }
    if (detail.isEmpty())
        return true;
    SetError(extractTitle, QString(), detail);
    qCritical().noquote() << missing + QStringLiteral(" not exists");
    return false;
}

void SevenzipExeArchiveExtractor::newProcess()
{
    delete ExternalProcess;
    ExternalProcess = new ChildProcess;
}

// Returns false in every case so that Run can return its result directly. The exit code and the
// output are used only when the outcome is Exited.
bool SevenzipExeArchiveExtractor::failRun(const SevenZipRun &run)
{
    HasError = true;
    ErrorTitle = extractTitle;
    if (run.outcome == ToolProcess::Outcome::NotStarted) {
        ErrorDetail = QStringLiteral("error starting 7zip.exe");
    } else if (run.outcome != ToolProcess::Outcome::Exited) {
        // Built from the same SilenceMs that Run gave to 7-Zip, so the text is made from the limit
        // that applied.
        ToolLimits limits;
        limits.silenceMs = SilenceMs;
        ErrorDetail = SevenZipEndText(run, limits);
    } else {
        ErrorDetail = QStringLiteral("7z.exe error: ") + SevenZipExitText(run.exitCode) + QStringLiteral(", output: ")
            + SevenZipOutputTail(run);
        if (run.exitCode == 8)
            ErrorMessage = QStringLiteral("عدم وجود حافظه ی کافی بروی دستگاه");
    }
    qCritical().noquote() << ErrorDetail;
    return false;
}

bool SevenzipExeArchiveExtractor::Run()
{
    QElapsedTimer clock;
    clock.start();
    const QString archive = QDir::toNativeSeparators(ArchivePath);
    const QString destination = QDir::toNativeSeparators(DestinationDir);
    qDebug().noquote() << QStringLiteral("extracting ") + archive + QStringLiteral(" into ") + DestinationDir;
    // Both passes are judged by this rule. With AcceptWarnings off, code 0 passes and code 1
    // fails; with it on, code 1 passes too and code 2 still fails.
    const auto accepted = [this](const SevenZipRun &run) {
        return run.outcome == ToolProcess::Outcome::Exited
            && (run.exitCode == 0 || (run.exitCode == 1 && AcceptWarnings));
    };

    // The entries are read first: an archive that would write outside the
    // destination (absolute names, "..", links leading out) is refused
    // whole, whatever the 7-Zip build would make of it.
    const QString archiveArgument = SevenZipPathArgument(archive);
    newProcess();
    ToolLimits limits;
    limits.silenceMs = SilenceMs;
    const SevenZipListing listing = ListSevenZipEntries(ExternalProcess, ToolPath, archiveArgument, limits);
    // In both passes the progress is left alone when 7-Zip did not start; every other way out of
    // Run moves it to 1.0, failures included.
    if (listing.run.outcome == ToolProcess::Outcome::NotStarted)
        return failRun(listing.run);
    if (!accepted(listing.run)) {
        emit ProgressChanged(1.0);
        return failRun(listing.run);
    }
    // This asks whether the optional holds a value, not whether its text is empty, so an entry
    // with an empty name is refused too.
    if (listing.unsafeEntry) {
        emit ProgressChanged(1.0);
        SetError(extractTitle, QString(),
                 QStringLiteral("archive entry outside the destination: ") + *listing.unsafeEntry);
        qCritical().noquote() << ErrorDetail;
        return false;
    }
    // Without room for all of it, nothing is unpacked.
    const QString shortage = FreeSpaceShortage(DestinationDir, listing.unpackedSize);
    if (!shortage.isEmpty()) {
        emit ProgressChanged(1.0);
        SetError(extractTitle, FreeSpaceMessage(), shortage);
        qCritical().noquote() << ErrorDetail;
        return false;
    }

    newProcess();
    // "x" restores the folders stored in the archive, "-o" takes its folder joined on without a
    // space, and "-y" answers 7-Zip's questions, which would otherwise wait for input.
    const SevenZipRun run = RunSevenZip(ExternalProcess, ToolPath,
                                        {"x", archiveArgument, "-o" + destination, "-y", "-bsp2", "-bb3"},
                                        [this](double f) { emit ProgressChanged(f); }, {}, limits);
    if (run.outcome == ToolProcess::Outcome::NotStarted)
        return failRun(run);
    emit ProgressChanged(1.0);
    // Run removes nothing here: what was unpacked before a failure stays in DestinationDir.
    if (!accepted(run))
        return failRun(run);
    qDebug().noquote() << QStringLiteral("extraction success in ") + QString::number(clock.elapsed() / 1000.0)
            + QStringLiteral("seconds");
    return true;
}

bool SevenzipExeArchiveExtractor::Stop()
{
    // Cleared for the same reason as in newProcess's callers: the pointer is deleted again by the
    // next pass or the destructor.
    delete ExternalProcess;
    ExternalProcess = nullptr;
    return true;
}
