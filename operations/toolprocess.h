// The one way every tool worker runs its external program: direct start
// with an argument list and a time limit, standard input closed (or given
// one answer), C locale, output handed over as it arrives, a crash told
// apart from an exit code, and a child that ends with the program.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QProcess>
#include <QStringList>

#include <functional>

struct ToolLimits {
    int startMs = 30000;
    int finishMs = 1800000;
    int pollMs = 100;
    // Whole run; a tool still running then is killed. -1: no limit.
    qint64 runMs = -1;
    // Longest time without output on the read channel; a tool silent that
    // long is killed. -1: no limit.
    qint64 silenceMs = -1;
    // Asked on every poll, as ToolProcess::watch: true ends the tool (the
    // caller no longer needs its work).
    std::function<bool()> endNow;
};

// The process object every tool runs in: the child is killed by the kernel
// when the thread that started it ends, so a killed program leaves no tool
// behind (a Wget still writing into the archive's ".part" file).
class ChildProcess : public QProcess {
    Q_OBJECT
public:
    explicit ChildProcess(QObject *parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    qint64 parentId_;
};

// Longest silence of a tool's progress, long enough for a large file on a
// slow card: 7-Zip and the copy tool both report every whole percent of
// their work, and the copy tool's engine moves at most 16 MiB between two
// reports. Fifteen minutes holds one percent of a 90 GB copy at 1 MB/s.
namespace ToolSilence {
constexpr qint64 sevenZipMs = 15 * 60 * 1000;
constexpr qint64 copyToolMs = 15 * 60 * 1000;
} // namespace ToolSilence

class ToolProcess {
public:
    enum class Outcome { NotStarted, Exited, Crashed, TimedOut };

    using Limits = ToolLimits;

    // process: the worker's process object (not owned, a ChildProcess); it
    // must not run.
    explicit ToolProcess(QProcess *process, QProcess::ProcessChannel readChannel);

    // Starts the program and waits for the start; false (the half-started
    // process killed) when it did not start within the limit.
    bool start(const QString &program, const QStringList &arguments, const Limits &limits = ToolLimits());

    // Reads the read channel while the tool runs, then waits for its end.
    // onChunk gets every piece of output as it arrives; onLine every line
    // (terminator removed) once its CR or LF has arrived, and the
    // unfinished last one when the output ends.
    Outcome readUntilFinished(const std::function<void(const QByteArray &)> &onChunk,
                              const std::function<void(const QString &)> &onLine = {});

    int exitCode() const;
    // Standard error joins standard output, which becomes the read channel.
    // Set before start.
    void mergeChannels(bool merge) { merge_ = merge; }
    // Written to the tool's standard input right after its start (without
    // waiting for a question), which is then closed. Set before start.
    void setInput(const QByteArray &input) { input_ = input; }
    // The other channel (standard output when the read channel is standard
    // error, and so on) handed over as it arrives too, instead of gathering
    // in the process object until the tool ends. Set before readUntilFinished.
    void readOtherChannel(std::function<void(const QByteArray &)> onChunk) { onOther_ = std::move(onChunk); }
    // Asked on every poll while the tool runs; true ends the tool, and the
    // run counts as timed out (the caller knows its own reason). Set before
    // readUntilFinished.
    void watch(std::function<bool()> endNow) { watch_ = std::move(endNow); }
    // Everything read from the read channel (kept only when asked).
    void keepOutput(bool keep) { keepOutput_ = keep; }
    const QByteArray &output() const { return output_; }

    // The environment every tool gets: the caller's, with LC_ALL=C.
    static QProcessEnvironment toolEnvironment();
    // Variables the tool gets in its environment besides toolEnvironment's.
    void setVariables(const QHash<QString, QString> &variables) { variables_ = variables; }
    static QString outcomeText(Outcome outcome);

private:
    void deliver(const QByteArray &chunk, const std::function<void(const QByteArray &)> &onChunk,
                 const std::function<void(const QString &)> &onLine);

    QProcess *process_;
    QProcess::ProcessChannel readChannel_;
    Limits limits_;
    QByteArray lineBuffer_;
    QByteArray output_;
    QByteArray input_;
    QHash<QString, QString> variables_;
    bool keepOutput_ = false;
    bool merge_ = false;
    std::function<void(const QByteArray &)> onOther_;
    std::function<bool()> watch_;
};
