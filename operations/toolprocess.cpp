#include "operations/toolprocess.h"

#include "core/utility.h"

#include <QElapsedTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

ChildProcess::ChildProcess(QObject *parent) : QProcess(parent), parentId_(qint64(::getpid())) {}

void ChildProcess::setupChildProcess()
{
    // Runs in the child between fork and exec: only calls safe there.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that ended before the signal was set sends none: the child
    // has already been handed to another process.
    if (qint64(::getppid()) != parentId_)
        ::_exit(127);
}

ToolProcess::ToolProcess(QProcess *process, QProcess::ProcessChannel readChannel)
    : process_(process), readChannel_(readChannel)
{
}

QProcessEnvironment ToolProcess::toolEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Untranslated, stable lines for the parsers.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
}

QString ToolProcess::outcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NotStarted: return QStringLiteral("not started");
    case Outcome::Exited: return QStringLiteral("normal");
    case Outcome::Crashed: return QStringLiteral("crash");
    case Outcome::TimedOut: return QStringLiteral("timed out");
    }
    return QString();
}

bool ToolProcess::start(const QString &program, const QStringList &arguments, const Limits &limits)
{
    Q_ASSERT_X(qobject_cast<ChildProcess *>(process_), "ToolProcess::start", "a tool runs in a ChildProcess");
    limits_ = limits;
    lineBuffer_.clear();
    output_.clear();
    process_->setProcessChannelMode(merge_ ? QProcess::MergedChannels : QProcess::SeparateChannels);
    process_->setReadChannel(merge_ ? QProcess::StandardOutput : readChannel_);
    // A tool that asks a question (7-Zip's password) reads end-of-file,
    // or end-of-file after the one answer it is given.
    if (input_.isEmpty())
        process_->setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = toolEnvironment();
    for (auto it = variables_.cbegin(); it != variables_.cend(); ++it)
        environment.insert(it.key(), it.value());
    process_->setProcessEnvironment(environment);
    process_->start(program, arguments, input_.isEmpty() ? QIODevice::ReadOnly : QIODevice::ReadWrite);
    if (process_->waitForStarted(limits.startMs)) {
        if (!input_.isEmpty()) {
            process_->write(input_);
            process_->closeWriteChannel();
        }
        return true;
    }
    process_->kill();
    process_->waitForFinished(1000);
    return false;
}

void ToolProcess::deliver(const QByteArray &chunk, const std::function<void(const QByteArray &)> &onChunk,
                          const std::function<void(const QString &)> &onLine)
{
    if (chunk.isEmpty())
        return;
    if (keepOutput_)
        output_ += chunk;
    if (onChunk)
        onChunk(chunk);
    if (!onLine)
        return;
    lineBuffer_ += chunk;
    // A long line arriving in many chunks is searched for its end only in
    // the new bytes; what lies before them holds no terminator.
    if (!chunk.contains('\r') && !chunk.contains('\n'))
        return;
    for (QString line : Utility::TakeLines(lineBuffer_)) {
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            onLine(line);
    }
}

ToolProcess::Outcome ToolProcess::readUntilFinished(const std::function<void(const QByteArray &)> &onChunk,
                                                    const std::function<void(const QString &)> &onLine)
{
    QMetaObject::Connection other;
    const auto readOther = [this] {
        const QByteArray chunk = readChannel_ == QProcess::StandardError ? process_->readAllStandardOutput()
                                                                         : process_->readAllStandardError();
        if (!chunk.isEmpty())
            onOther_(chunk);
    };
    if (onOther_) {
        // Emitted from inside the waits below, as each piece is read.
        other = readChannel_ == QProcess::StandardError
            ? QObject::connect(process_, &QProcess::readyReadStandardOutput, readOther)
            : QObject::connect(process_, &QProcess::readyReadStandardError, readOther);
    }
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer quiet;
    quiet.start();
    bool timedOut = false;
    while (process_->state() == QProcess::Running) {
        if ((limits_.runMs >= 0 && clock.elapsed() > limits_.runMs)
            || (limits_.silenceMs >= 0 && quiet.elapsed() > limits_.silenceMs) || (watch_ && watch_())
            || (limits_.endNow && limits_.endNow())) {
            timedOut = true;
            process_->kill();
            break;
        }
        QElapsedTimer wait;
        wait.start();
        if (process_->waitForReadyRead(limits_.pollMs)) {
            deliver(process_->readAll(), onChunk, onLine);
            quiet.restart();
        } else if (wait.elapsed() < limits_.pollMs / 2) {
            // The read channel was closed while the tool goes on: wait for
            // its end instead of spinning.
            process_->waitForFinished(limits_.pollMs);
        }
    }
    process_->waitForFinished(limits_.finishMs);
    deliver(process_->readAll(), onChunk, onLine);
    if (onOther_) {
        QObject::disconnect(other);
        readOther();
    }
    if (onLine && !lineBuffer_.isEmpty()) {
        const QStringList rest = Utility::TakeLines(lineBuffer_, true);
        for (const QString &line : rest) {
            const QString trimmed = QString(line).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
            if (!trimmed.isEmpty())
                onLine(trimmed);
        }
    }
    if (timedOut)
        return Outcome::TimedOut;
    return process_->exitStatus() == QProcess::NormalExit ? Outcome::Exited : Outcome::Crashed;
}

int ToolProcess::exitCode() const
{
    return process_->exitCode();
}
