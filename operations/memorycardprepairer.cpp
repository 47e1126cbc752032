/*
 * Runs the external programs that work on a memory card and holds the guards that belong before
 * such a run. One guard moves this process's working folder off the card; the other compares the
 * card now at the root with Recognised and returns a reason when they differ. The run itself calls
 * neither of them, so a caller that needs them does so first. It passes Recognised and NotKept to
 * the child through environment variables and returns the outcome, exit code and output for the
 * caller to judge.
 */
#include "operations/memorycardprepairer.h"

#include "platform/driveroot.h"

#include <QDebug>
#include <QDir>
#include <QProcess>
#include <QTime>

void MemoryCardPrepairer::LeaveCard(const QString &root)
{
    const QString card = platform::normalizeRoot(root);
    // An empty root must stop here: every path starts with the empty string, so the working folder
    // would be moved for nothing.
    if (card.isEmpty() || !platform::normalizeRoot(QDir::currentPath()).startsWith(card))
        return;
    // The home folder may itself lie on the card; then only the file system's root is left to go
    // to.
    const QString away = QDir::homePath().startsWith(card) ? QDir::rootPath() : QDir::homePath();
    qInfo().noquote() << QStringLiteral("the working folder leaves the card for ") + away;
    QDir::setCurrent(away);
}

QString MemoryCardPrepairer::anotherCardAt(const QString &root) const
{
    if (!Recognised)
        return QString();
    const std::optional<platform::Volume> card = platform::volumeAtRoot(root);
    if (card && card->ready && platform::onMediumOf(platform::identityOf(*Recognised), *card))
        return QString();
    // An absent or unready card is a mismatch too, so a non-empty result does not prove that a
    // card is there.
    if (!card || !card->ready)
        return QStringLiteral("no card is ready at ") + root;
    return QStringLiteral("another card is at ") + root + QStringLiteral(" (medium ") + card->medium
           + QStringLiteral(", identity ") + card->uuid + QStringLiteral(", label \"") + card->label
           + QStringLiteral("\") than the one recognised (medium ") + Recognised->medium
           + QStringLiteral(", identity ") + Recognised->uuid + QStringLiteral(", label \"") + Recognised->label
           + QStringLiteral("\")");
}

MemoryCardPrepairer::ToolRun MemoryCardPrepairer::RunSystemProgram(QProcess *&process, const QString &program,
                                                                   const QString &name, int timeoutSeconds,
                                                                   const QStringList &arguments,
                                                                   const QByteArray &input)
{
    qDebug().noquote() << QStringLiteral("starting ") + name + QStringLiteral(" at ")
                              + QTime::currentTime().toString();
    // The previous run's object goes first; the new one stays in process after the return, for the
    // caller's reference.
    delete process;
    process = new ChildProcess;
    // Nothing of ours holds the card while its program unmounts it.
    process->setWorkingDirectory(QStringLiteral("/"));
    ToolProcess tool(process, QProcess::StandardOutput);
    QHash<QString, QString> told;
    if (Recognised)
        told = {{QString::fromLatin1(CardMediumVariable), Recognised->medium},
                {QString::fromLatin1(CardDeviceVariable), Recognised->device},
                {QString::fromLatin1(CardUuidVariable), Recognised->uuid},
                {QString::fromLatin1(CardLabelVariable), Recognised->label}};
    if (!NotKept.isEmpty())
        told.insert(QString::fromLatin1(NotKeptVariable), NotKept.join(QLatin1Char(',')));
    tool.setVariables(told);
    tool.mergeChannels(true);
    tool.setInput(input);
    tool.keepOutput(true);
    ToolProcess::Limits limits;
    // Widened before multiplying: 2147484 seconds times 1000 would already overflow a 32-bit int.
    limits.runMs = qint64(timeoutSeconds) * 1000;
    ToolRun run;
    // A failed start returns the defaults: NotStarted, exit code -1, no output.
    if (!tool.start(program, arguments, limits))
        return run;
    run.outcome = tool.readUntilFinished({});
    run.exitCode = tool.exitCode();
    run.output = tool.output();
    qDebug().noquote() << name + QLatin1Char(' ') + arguments.join(QLatin1Char(' '))
                              + QStringLiteral(" exited with exit code ") + QString::number(run.exitCode)
                              + QStringLiteral(" and ") + ToolProcess::outcomeText(run.outcome)
                              + QStringLiteral(" exit and output:\r\n") + QString::fromUtf8(run.output);
    return run;
}
