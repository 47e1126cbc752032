// The child-process runner every tool worker shares.
#include "operations/fakescript.h"
#include "operations/toolprocess.h"

#include <QTemporaryDir>
#include <QtTest>

// Runs small shell scripts as the tool and checks what the runner reports: how the run ended, its
// exit code and the lines of the channel it reads. Apart from notStarted, a test writes its script
// into a temporary folder, wraps a ChildProcess in a ToolProcess, sets options and limits, calls
// start() and then drains the output through the callbacks of readUntilFinished(). Input, channel
// merging and output keeping are set before start(). The _data slots supply the rows for the slot
// they are named after.
class TestToolProcess : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void notStarted();
    void linesAcrossChunks();
    void mergedChannelsAndInput_data();
    void mergedChannelsAndInput();
    void otherChannelReadWhileRunning();
};

void TestToolProcess::outcomes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("runMs");
    QTest::addColumn<qint64>("silenceMs");
    QTest::addColumn<int>("outcome");
    // -1 marks the rows whose exit code is not compared: a crashed or timed-out run has none worth
    // checking.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("exit code") << QByteArray("echo one >&2; exit 3") << qint64(-1) << qint64(-1)
                               << int(ToolProcess::Outcome::Exited) << 3 << QStringList{"one"};
    // The shell kills itself before it gets to "exit 0", so the run must count as a crash, and the
    // line written before it must still be delivered.
    QTest::newRow("crash with code 0") << QByteArray("echo before >&2; kill -SEGV $$; exit 0") << qint64(-1) << qint64(-1)
                                       << int(ToolProcess::Outcome::Crashed) << -1 << QStringList{"before"};
    // A question on standard input reads end-of-file instead of waiting.
    QTest::newRow("stdin closed") << QByteArray("read answer; echo \"got [$answer] $?\" >&2") << qint64(-1) << qint64(-1)
                                  << int(ToolProcess::Outcome::Exited) << 0 << QStringList{"got [] 1"};
    QTest::newRow("C locale") << QByteArray("echo \"$LC_ALL\" >&2") << qint64(-1) << qint64(-1)
                              << int(ToolProcess::Outcome::Exited) << 0 << QStringList{"C"};
    // With exec the sleep takes the place of the shell, so ending the child ends the sleep as well
    // and no grandchild is left holding the channel open.
    QTest::newRow("run limit") << QByteArray("echo started >&2; exec sleep 20") << qint64(300) << qint64(-1)
                               << int(ToolProcess::Outcome::TimedOut) << -1 << QStringList{"started"};
    // Output on the other channel does not count as a sign of life.
    QTest::newRow("silence limit") << QByteArray("echo started >&2; while :; do echo out; sleep 0.05; done")
                                   << qint64(-1) << qint64(300) << int(ToolProcess::Outcome::TimedOut) << -1
                                   << QStringList{"started"};
}

void TestToolProcess::outcomes()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, runMs);
    QFETCH(qint64, silenceMs);
    QFETCH(int, outcome);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    QTemporaryDir tmp;
    const QString script = writeScript(tmp.path() + "/tool", body);
    ChildProcess process;
    ToolProcess tool(&process, QProcess::StandardError);
    ToolProcess::Limits limits;
    limits.runMs = runMs;
    limits.silenceMs = silenceMs;
    QVERIFY(tool.start(script, {}, limits));
    QStringList got;
    QCOMPARE(int(tool.readUntilFinished({}, [&](const QString &l) { got << l; })), outcome);
    QCOMPARE(got, lines);
    if (exitCode >= 0)
        QCOMPARE(tool.exitCode(), exitCode);
}

void TestToolProcess::notStarted()
{
    ChildProcess process;
    ToolProcess tool(&process, QProcess::StandardOutput);
    // A program that cannot be started makes start() return false, with no call of
    // readUntilFinished() needed to find out.
    QVERIFY(!tool.start("/nonexistent/tool", {}));
    QCOMPARE(process.state(), QProcess::NotRunning);
}

void TestToolProcess::linesAcrossChunks()
{
    // A line whose end comes later is handed over whole; CR and LF both
    // end lines; the unfinished last one arrives at the end.
    QTemporaryDir tmp;
    const QString script = writeScript(tmp.path() + "/tool",
                                       "printf 'par' ; sleep 0.2; printf 'tial\\r 5%%\\r10%%\\nlast'");
    ChildProcess process;
    ToolProcess tool(&process, QProcess::StandardOutput);
    // Makes output() hold the raw bytes after the run, which must equal what the chunk callback
    // was given.
    tool.keepOutput(true);
    QVERIFY(tool.start(script, {}));
    QStringList lines;
    QByteArray chunks;
    tool.readUntilFinished([&](const QByteArray &c) { chunks += c; }, [&](const QString &l) { lines << l; });
    // The bytes "partial\r 5%\r10%\nlast" give four lines: the line ends are dropped, the leading
    // blank of " 5%" is kept, and the pause after "par" does not split "partial". The chunks below
    // keep their line ends.
    QCOMPARE(lines, (QStringList{"partial", " 5%", "10%", "last"}));
    QCOMPARE(chunks, QByteArray("partial\r 5%\r10%\nlast"));
    QCOMPARE(tool.output(), chunks);
}

void TestToolProcess::mergedChannelsAndInput_data()
{
    QTest::addColumn<bool>("merge");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("lines");
    // The given line answers the first question; the second one reads
    // end-of-file instead of waiting for ever.
    QTest::newRow("merged, one line feed") << true << QByteArray("\n")
                                           << QStringList{"out", "err", "1 [] 0", "2 [] 1"};
    QTest::newRow("merged, a word") << true << QByteArray("yes\n")
                                    << QStringList{"out", "err", "1 [yes] 0", "2 [] 1"};
    // Without merging, "err" stays out of the lines. The number after the brackets is the status
    // of read: 0 for a line, 1 at end-of-file.
    QTest::newRow("separate, no input") << false << QByteArray() << QStringList{"out", "1 [] 1", "2 [] 1"};
}

void TestToolProcess::mergedChannelsAndInput()
{
    QFETCH(bool, merge);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, lines);
    QTemporaryDir tmp;
    const QString script = writeScript(
        tmp.path() + "/tool",
        "echo out; echo err >&2; read a; echo \"1 [$a] $?\"; read b; echo \"2 [$b] $?\"");
    ChildProcess process;
    ToolProcess tool(&process, QProcess::StandardOutput);
    tool.mergeChannels(merge);
    tool.setInput(input);
    QVERIFY(tool.start(script, {}));
    QStringList got;
    QCOMPARE(tool.readUntilFinished({}, [&](const QString &l) { got << l; }), ToolProcess::Outcome::Exited);
    QCOMPARE(got, lines);
}

void TestToolProcess::otherChannelReadWhileRunning()
{
    // The tool goes on only once its first output has been read: read at
    // the end alone, the run would stall until its limit.
    QTemporaryDir tmp;
    const QString go = tmp.path() + "/go";
    const QString script = writeScript(tmp.path() + "/tool", "echo first; while [ ! -e '" + go.toUtf8()
                                                                 + "' ]; do sleep 0.02; done; echo err >&2; echo last");
    ChildProcess process;
    ToolProcess tool(&process, QProcess::StandardError);
    ToolProcess::Limits limits;
    // If the first output were not read in time, the loop in the script would end as TimedOut
    // after 20 seconds instead of hanging the test.
    limits.runMs = 20000;
    QVERIFY(tool.start(script, {}, limits));
    QByteArray other;
    // Standard error is the channel read for lines, so "first" arrives here. The callback then
    // creates the file the script waits for; a later chunk merely opens it again.
    tool.readOtherChannel([&](const QByteArray &chunk) {
        other += chunk;
        QFile(go).open(QIODevice::WriteOnly);
    });
    QStringList lines;
    QCOMPARE(tool.readUntilFinished({}, [&](const QString &l) { lines << l; }), ToolProcess::Outcome::Exited);
    // The other channel comes as raw bytes with their line feeds, including "last", which is
    // written after the script was let go.
    QCOMPARE(other, QByteArray("first\nlast\n"));
    QCOMPARE(lines, QStringList{"err"});
}

QTEST_GUILESS_MAIN(TestToolProcess)
#include "tst_toolprocess.moc"
