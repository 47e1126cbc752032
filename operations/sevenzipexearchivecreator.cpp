/*
 * Packs the contents of SourceDir by running 7-Zip on a partial archive, which takes the name
 * ArchivePath only after 7-Zip has ended acceptably. CheckParameters tests the program and the
 * source folder; Run does not repeat those tests and relies on them having passed. ExternalProcess
 * is shared by Run, Stop and the destructor: it outlives the run that made it, until one of them
 * deletes it.
 */
#include "operations/sevenzipexearchivecreator.h"

#include "operations/externaltools.h"
#include "operations/replacefile.h"
#include "operations/sevenzipoutput.h"
#include "operations/sevenziprun.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {
const QString createTitle = QStringLiteral("خطا در فشرده سازی فایلها");
}

SevenzipExeArchiveCreator::SevenzipExeArchiveCreator() : ToolPath(SevenZipPath()) {}

SevenzipExeArchiveCreator::~SevenzipExeArchiveCreator()
{
    delete ExternalProcess;
}

// The suffix is what follows the last dot: "card.zip" becomes "card.zip.part.zip", "a.tar.gz"
// becomes "a.tar.gz.part.gz", and "card" without a suffix becomes "card.part".
QString SevenzipExeArchiveCreator::PartialPath(const QString &archivePath)
{
    const QString suffix = QFileInfo(archivePath).suffix();
    return archivePath + QStringLiteral(".part") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

bool SevenzipExeArchiveCreator::CheckParameters()
{
    if (!QFileInfo(ToolPath).isFile()) {
        SetError(createTitle, QStringLiteral("عدم شناسایی ماژول فشرده سازی"),
                 ToolPath + QStringLiteral(" not exists"));
        qCritical().noquote() << ErrorDetail;
        return false;
    }
    if (!QFileInfo(SourceDir).isDir()) {
        SetError(createTitle, QStringLiteral("مسیر مورد نظر وجود ندارد") + QStringLiteral("\r\n") + SourceDir,
                 QStringLiteral("path to compress ") + SourceDir + QStringLiteral(" not exists"));
        qCritical().noquote() << SourceDir + QStringLiteral(" not exists");
        return false;
    }
    return true;
}

bool SevenzipExeArchiveCreator::Run()
{
    QElapsedTimer clock;
    clock.start();
    delete ExternalProcess;
    ExternalProcess = new ChildProcess;
    const QString archive = QDir::toNativeSeparators(ArchivePath);
    // An absolute path cannot begin with a dash, so 7-Zip does not take it for a switch. The
    // asterisk added to it below names the contents, which keeps the folder's own name out of the
    // archive.
    const QString source = QDir::toNativeSeparators(QFileInfo(SourceDir).absoluteFilePath());
    const QString partial = PartialPath(archive);
    qDebug().noquote() << QStringLiteral("compressing ") + SourceDir + QStringLiteral(" into ") + archive;

    // A fresh archive every time: 7-Zip would otherwise add to one left
    // there. The old archive stays until the new one is complete.
    QFile::remove(partial);
    // -snl stores links as links instead of reading through them.
    QStringList arguments{"a", SevenZipPathArgument(partial), source + QDir::separator() + QLatin1Char('*'),
                          "-bsp2", "-bb3", "-snl"};
    if (CompressionLevel >= 0)
        arguments << QStringLiteral("-mx=%1").arg(CompressionLevel);
    ToolLimits limits;
    limits.silenceMs = SilenceMs;
    limits.endNow = EndNow;
    const SevenZipRun run = RunSevenZip(ExternalProcess, ToolPath, arguments,
                                        [this](double f) { emit ProgressChanged(f); }, {}, limits);
    // An empty detail means success further down, so every failing branch has to fill it.
    QString detail;
    bool keepPartial = false;
    if (run.outcome == ToolProcess::Outcome::NotStarted) {
        detail = QStringLiteral("error starting 7zip.exe");
    } else {
        emit ProgressChanged(1.0);
        QString why;
        // The order matters: an exit code means something only after a normal exit, and the rename
        // is tried only for an accepted archive. With AcceptWarnings on, code 1 goes on to the
        // rename while code 2 stops here.
        if (run.outcome != ToolProcess::Outcome::Exited) {
            detail = SevenZipEndText(run, limits);
        } else if (run.exitCode != 0 && !(run.exitCode == 1 && AcceptWarnings)) {
            detail = QStringLiteral("7z.exe error: ") + SevenZipExitText(run.exitCode);
        } else if (!ReplaceFile(partial, archive, &why)) {
            // The new archive is complete: it stays, under its partial name,
            // and the old one (if any) stays untouched.
            keepPartial = true;
            detail = QStringLiteral("unable to rename ") + partial + QStringLiteral(" into ") + archive
                + QStringLiteral(": ") + why;
        }
    }
    if (!detail.isEmpty()) {
        // Only an archive that 7-Zip did not finish is thrown away.
        if (!keepPartial)
            QFile::remove(partial);
        SetError(createTitle, QString(), detail);
        qCritical().noquote() << detail;
        return false;
    }
    qDebug().noquote() << QStringLiteral("compression success in ") + QString::number(clock.elapsed() / 1000.0)
            + QStringLiteral("seconds");
    return true;
}

bool SevenzipExeArchiveCreator::Stop()
{
    // The pointer is cleared because the destructor and the next Run delete it again; deleting
    // null does nothing, a stale pointer would be freed twice.
    delete ExternalProcess;
    ExternalProcess = nullptr;
    return true;
}
