#include "operations/sevenziprun.h"

#include "operations/sevenzipoutput.h"

#include <QDebug>

SevenZipRun RunSevenZip(QProcess *process, const QString &program, const QStringList &arguments,
                        const std::function<void(double)> &progress)
{
    SevenZipRun run;
    ToolProcess tool(process, QProcess::StandardError);
    qDebug().noquote() << program << arguments.join(QLatin1Char(' '));
    if (!tool.start(program, arguments))
        return run;
    SevenZipProgressParser parser;
    run.outcome = tool.readUntilFinished([&](const QByteArray &chunk) {
        if (const auto fraction = parser.feed(chunk); fraction && progress)
            progress(*fraction);
    });
    run.exitCode = tool.exitCode();
    run.standardOutput = process->readAllStandardOutput();
    qDebug().noquote() << QStringLiteral("7z.exe exited with exit code ") + QString::number(run.exitCode)
            + QStringLiteral(" and ") + ToolProcess::outcomeText(run.outcome) + QStringLiteral(" exit");
    return run;
}

QString SevenZipOutputTail(const SevenZipRun &run)
{
    return QString::fromUtf8(run.standardOutput).right(1024);
}

QString SevenZipPathArgument(const QString &path)
{
    if (path.startsWith(QLatin1Char('-')) || path.startsWith(QLatin1Char('@')))
        return QStringLiteral("./") + path;
    return path;
}
