/*
 * Copies the content of one folder into another by running an external program as a child process
 * and reading its standard output line by line. Lines that carry progress become ProgressChanged
 * signals, and lines that report a failure are collected for the verdict. Run then judges the
 * result in a fixed order, and each failing case leaves its reason in ErrorDetail and returns
 * false.
 */
#include "operations/ifileoperationfilecopier.h"

#include "operations/copytooloutput.h"
#include "operations/externaltools.h"
#include "operations/toolprocess.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

IFileOperationFileCopier::IFileOperationFileCopier() : ToolPath(CopyToolPath()) {}

IFileOperationFileCopier::~IFileOperationFileCopier()
{
    delete ExternalProcess;
}

QString IFileOperationFileCopier::ToolArgument(const QString &folder)
{
    QString text = QDir::toNativeSeparators(folder);
    // The size test keeps the last character, so "/" stays "/" while "/media/card//" becomes
    // "/media/card".
    while (text.size() > 1 && (text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('\\'))))
        text.chop(1);
    return text;
}

bool IFileOperationFileCopier::Run()
{
    QElapsedTimer clock;
    clock.start();
    // The process object outlives Run, so an earlier run's one is deleted here before a new one
    // takes its place.
    delete ExternalProcess;
    ExternalProcess = new ChildProcess;
    qDebug().noquote() << QStringLiteral("copying content of ") + Source + QStringLiteral(" into ") + Destination;

    ToolProcess tool(ExternalProcess, QProcess::StandardOutput);
    ToolLimits limits;
    limits.silenceMs = SilenceMs;
    if (!tool.start(ToolPath, {ToolArgument(Source), ToolArgument(Destination)}, limits)) {
        SetError(FileCopyErrorTitle(), QString(), QStringLiteral("error starting copy.exe"));
        qCritical().noquote() << ErrorDetail;
        return false;
    }
    QStringList failures;
    // The two checks are independent: a line is tested as a failure even when it also gave
    // progress.
    const ToolProcess::Outcome outcome = tool.readUntilFinished({}, [&](const QString &line) {
        if (const auto fraction = CopyToolProgress(line))
            emit ProgressChanged(*fraction);
        if (IsCopyToolFailure(line)) {
            qWarning().noquote() << line;
            failures << line;
        }
    });
    // Sent before the outcome is judged, so 1.0 marks the end of the output; success is told by
    // the return value alone.
    emit ProgressChanged(1.0);
    const int exitCode = tool.exitCode();
    qDebug().noquote() << QStringLiteral("copy.exe exited with exit code ") + QString::number(exitCode)
            + QStringLiteral(" and ") + ToolProcess::outcomeText(outcome) + QStringLiteral(" exit");
    // Tested ahead of the general case below, which would otherwise report a timeout as a crash.
    if (outcome == ToolProcess::Outcome::TimedOut) {
        SetError(FileCopyErrorTitle(), QString(),
                 QStringLiteral("copy.exe timed out: no progress for %1 seconds").arg(SilenceMs / 1000.0));
        qCritical().noquote() << ErrorDetail;
        return false;
    }
    if (outcome != ToolProcess::Outcome::Exited) {
        SetError(FileCopyErrorTitle(), QString(), QStringLiteral("copy.exe crashed"));
        qCritical().noquote() << ErrorDetail;
        return false;
    }
    // Any item that did not arrive fails the copy, as does a failing step.
    if (exitCode != 0 || !failures.isEmpty()) {
        // Only the last 1024 characters of the joined failure lines are kept, so a long list loses
        // its earliest ones.
        SetError(FileCopyErrorTitle(), QString(),
                 QStringLiteral("copy.exe error: exit code ") + QString::number(exitCode) + QStringLiteral(", output: ")
                     + failures.join(QLatin1Char('\n')).right(1024));
        qCritical().noquote() << ErrorDetail;
        return false;
    }
    qDebug().noquote() << QStringLiteral("file copy success in ") + QString::number(clock.elapsed() / 1000.0)
            + QStringLiteral("seconds");
    emit ProgressChanged(1.0);
    return true;
}
