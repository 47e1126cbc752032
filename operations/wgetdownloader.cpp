/*
 * Runs Wget as a child process and turns its printed lines into progress, speed and a digest. Run
 * starts the tool through ToolProcess, watches it for silence and for too low a rate, then sorts
 * the outcome into one error or a success. Data gathers in a ".part" file beside the target and
 * takes the target's name only after exit code 0, so a failed run never touches an existing
 * target. ExternalProcess is shared by Run, Stop, CloseExternalProcess and the destructor.
 */
#include "operations/wgetdownloader.h"

#include "operations/externaltools.h"
#include "operations/replacefile.h"
#include "operations/toolprocess.h"
#include "operations/wgetoutput.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {
const QString checkTitle = QStringLiteral("خطا در دانلود فایل");
const QString runTitle = QStringLiteral("خطا در دانلود کردن فایلها");
}

QStringList WgetBounds::arguments() const
{
    return {QStringLiteral("--tries=%1").arg(tries), QStringLiteral("--waitretry=%1").arg(waitRetrySeconds),
            QStringLiteral("--dns-timeout=%1").arg(dnsTimeoutSeconds),
            QStringLiteral("--connect-timeout=%1").arg(connectTimeoutSeconds),
            QStringLiteral("--read-timeout=%1").arg(readTimeoutSeconds)};
}

// The waits are added up, not compared, so one try that meets each of them in turn still passes.
// With the defaults: 30 + 30 + 60 + 10 + 30 = 160 seconds, returned as 160000.
qint64 WgetBounds::silenceLimitMs() const
{
    // Wget prints a line before and after each of its waits.
    return 1000LL * (dnsTimeoutSeconds + connectTimeoutSeconds + readTimeoutSeconds + waitRetrySeconds
                     + silenceMarginSeconds);
}

WgetDownloader::WgetDownloader() : ToolPath(WgetPath()) {}

// Destroying a QProcess that still runs kills it, so no Wget outlives its downloader.
WgetDownloader::~WgetDownloader()
{
    delete ExternalProcess;
}

// The first problem found is the one reported: the tool, then the address, then the target path.
bool WgetDownloader::CheckParameters()
{
    QString detail;
    if (!QFileInfo(ToolPath).isFile())
        detail = ToolPath + QStringLiteral(" not exists");
    else if (UrlToDownload.isEmpty())
        detail = QStringLiteral("WgetDownloader.UrlToDownload not defined");
    else if (PathToSave.isEmpty())
        detail = QStringLiteral("WgetDownloader.PathToSave not defined");
    if (!detail.isEmpty()) {
        SetError(checkTitle, QString(), detail);
        qCritical().noquote() << detail;
        return false;
    }
    PathToSave = QDir::toNativeSeparators(PathToSave);
    return true;
}

bool WgetDownloader::Run()
{
    QElapsedTimer clock;
    clock.start();
    // Emptied first, so that a failed run does not show the digest of an earlier one.
    Digest = TakenDigest();
    delete ExternalProcess;
    ExternalProcess = new ChildProcess;
    // The slot ends a running Wget when the application quits. The unique connection keeps a
    // second Run on the same object from connecting it twice.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WgetDownloader::CloseExternalProcess,
                Qt::UniqueConnection);

    PathToSave = QDir::toNativeSeparators(PathToSave);
    // With "-c" Wget goes on from the end of this file. The failure paths below leave it in place,
    // which is what lets a later run continue.
    const QString partial = PathToSave + QStringLiteral(".part");
    // No configuration file is read: none can make the download endless or
    // take away the lines read below. The address comes after "--": it can
    // never be read as an option.
    const QStringList arguments = QStringList{"-c", "--progress=bar:force", "-O", partial, "--no-config", "--verbose"}
        + Bounds.arguments() + QStringList{"--", UrlToDownload};
    qDebug().noquote() << QStringLiteral("downloading ") + UrlToDownload + QStringLiteral(" into ") + partial;

    ToolProcess tool(ExternalProcess, QProcess::StandardError);
    // Kept for the error details, which quote the last 1024 characters.
    tool.keepOutput(true);
    ToolLimits limits;
    // Only silence is limited; runMs stays at -1, so a large download may take as long as it needs
    // while Wget keeps printing.
    limits.silenceMs = Bounds.silenceLimitMs();
    // Read while Wget writes it, so that its check need not read it again.
    GrowingFileDigest digest(partial);
    digest.start();
    if (!tool.start(ToolPath, arguments, limits)) {
        SetError(checkTitle, QString(), QStringLiteral("error starting wget.exe"));
        qCritical().noquote() << ErrorDetail;
        return false;
    }
    // Measured on the file itself: the progress bar's figures are rounded
    // to a hundredth of a megabyte or gigabyte.
    const auto received = [&partial] { return QFileInfo(partial).size(); };
    QElapsedTimer rateClock;
    rateClock.start();
    RateWatch rate(Bounds.lowestRate);
    // The ".part" file may already hold bytes from an earlier run; its present size is the
    // starting figure, not 0.
    rate.start(0, received());
    bool tooSlow = false;
    // Asked on each poll of readUntilFinished. The file's size is read only when a measurement is
    // due, and the captured flag later tells this ending from one by silence.
    tool.watch([&] {
        const qint64 now = rateClock.elapsed();
        if (rate.due(now))
            tooSlow = rate.tooSlow(now, received());
        return tooSlow;
    });
    // Stays -1 until a size line is read; until then the progress falls back on the line's
    // percentage.
    qint64 total = -1;
    // Wget redraws its bar with carriage returns, and ToolProcess ends a line at those too, so
    // each redraw arrives here as a line of its own.
    const ToolProcess::Outcome outcome = tool.readUntilFinished({}, [&](const QString &line) {
        digest.writerLine(line);
        const WgetLine parsed = ParseWgetLine(line);
        if (parsed.kind == WgetLine::Size) {
            total = parsed.total;
        } else if (parsed.kind == WgetLine::Progress) {
            LastSpeed = parsed.speed;
            emit ProgressChanged(WgetFraction(parsed, total));
            emit StatusChanged(WgetStatus(WgetReceived(parsed, total), total, parsed.speed));
        }
    });
    const QString output = QString::fromUtf8(tool.output());
    emit ProgressChanged(1.0);
    const int exitCode = tool.exitCode();
    qDebug().noquote() << QStringLiteral("wget.exe exited with exit code ") + QString::number(exitCode)
            + QStringLiteral(" and ") + ToolProcess::outcomeText(outcome) + QStringLiteral(" exit");

    // Must come before the TimedOut test: a run ended by the watch also comes back as TimedOut and
    // would be reported as silent. Code 4 is passed only to borrow the network failure's Persian
    // text, Wget itself did not exit with it.
    if (tooSlow) {
        SetError(runTitle, WgetExitMessage(4),
                 QStringLiteral("wget.exe download too slow: ") + rate.detail() + QStringLiteral(", output: ")
                     + output.right(1024));
        qCritical().noquote() << ErrorDetail;
        return false;
    }
    if (outcome == ToolProcess::Outcome::TimedOut) {
        SetError(runTitle, WgetExitMessage(4),
                 QStringLiteral("wget.exe timed out: no output for %1 seconds, output: ")
                         .arg(Bounds.silenceLimitMs() / 1000)
                     + output.right(1024));
        qCritical().noquote() << ErrorDetail;
        return false;
    }
    // Asked before the exit code, which means nothing after a crash.
    if (outcome != ToolProcess::Outcome::Exited) {
        SetError(runTitle, QString(), QStringLiteral("wget.exe crashed"));
        qCritical().noquote() << ErrorDetail;
        return false;
    }
    if (exitCode != 0) {
        SetError(runTitle, WgetExitMessage(exitCode),
                 QStringLiteral("wget.exe error: ") + WgetExitText(exitCode) + QStringLiteral(", output: ")
                     + output.right(1024));
        qCritical().noquote() << ErrorDetail;
        return false;
    }
    // Finished while the file still has the ".part" name the digest was given, thus before the
    // rename.
    Digest = digest.finish();
    // Over a file of that name in one step: an existing target is replaced,
    // never left half-removed.
    if (!ReplaceFile(partial, PathToSave)) {
        const QString detail = QStringLiteral("Unable to rename ") + partial + QStringLiteral(" into ") + PathToSave;
        SetError(runTitle, detail, detail);
        qCritical().noquote() << QStringLiteral("unable to rename ") + partial + QStringLiteral(" into ") + PathToSave;
        return false;
    }
    qDebug().noquote() << QStringLiteral("download success in ") + QString::number(clock.elapsed() / 1000.0)
            + QStringLiteral("seconds");
    return true;
}

bool WgetDownloader::Stop()
{
    delete ExternalProcess;
    // Reset to null so that the delete in a later Run or in the destructor has nothing left to
    // free.
    ExternalProcess = nullptr;
    return true;
}

// Does nothing when no process was made or it has already ended. Otherwise Wget is killed and
// given up to one second to end before its object goes.
void WgetDownloader::CloseExternalProcess()
{
    if (!ExternalProcess || ExternalProcess->state() == QProcess::NotRunning)
        return;
    ExternalProcess->kill();
    ExternalProcess->waitForFinished(1000);
    delete ExternalProcess;
    ExternalProcess = nullptr;
}
