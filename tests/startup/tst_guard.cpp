#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <unistd.h>

#include "core/appglobals.h"
#include "core/instanceguard.h"
#include "platform/autostart.h"
#include "platform/localsocket.h"
#include "testfiles.h"

namespace {

const QString probePath = QStringLiteral(VELMOR_BIN_DIR "/velmor-guard-probe");
const QString otherUserPath = QStringLiteral(VELMOR_BIN_DIR "/velmor-other-user");
// The user another local user is played as.
const QString otherUid = QStringLiteral("65534");

// One copy of the probe program (or of another program), with its printed lines.
class Copy {
public:
    explicit Copy(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                  const QString &program = probePath)
    {
        // Console lines ("Log: ...") count as printed lines too.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setProcessEnvironment(env);
        process.start(program, args);
    }
    ~Copy()
    {
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
    // Waits until the copy printed line (or ended without printing it).
    bool waitForLine(const QByteArray &line, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (process.canReadLine())
                lines << process.readLine().trimmed();
            if (lines.contains(line))
                return true;
            if (timer.elapsed() > timeoutMs)
                return false;
            if (process.state() == QProcess::NotRunning) {
                lines << process.readAll().split('\n');
                return lines.contains(line);
            }
            process.waitForReadyRead(100);
        }
    }
    bool endedWith(int status, int timeoutMs = 5000)
    {
        return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == status;
    }
    bool stillRunning(int forMs) { return !process.waitForFinished(forMs); }

    QProcess process;
    QList<QByteArray> lines;
};

QString entryPath(const QString &name)
{
    return platform::autostartFolder() + QLatin1Char('/') + name;
}

void writeStartEntries()
{
    QDir().mkpath(platform::autostartFolder());
    for (const QString &name : {QStringLiteral("VelmorRENEW.desktop"), QStringLiteral("start-velmor-updater.bat")}) {
        QFile file(entryPath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
}

bool startEntriesPresent()
{
    return QFile::exists(entryPath("VelmorRENEW.desktop")) || QFile::exists(entryPath("start-velmor-updater.bat"));
}

// Another user's listener on path that answers answer; null when it cannot
// be staged (the reason in *why).
std::unique_ptr<Copy> otherUsersListener(const QString &path, const QByteArray &answer, QString *why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("playing another local user needs root");
        return nullptr;
    }
    auto listener = std::make_unique<Copy>(QStringList{otherUid, "listen", path, QString::fromUtf8(answer)},
                                           QProcessEnvironment::systemEnvironment(), otherUserPath);
    if (!listener->waitForLine("listening")) {
        *why = QStringLiteral("cannot act as user ") + otherUid;
        return nullptr;
    }
    return listener;
}

// The recorded private socket folder of env, removed with its contents.
void removePrivateSocketFolder(const QProcessEnvironment &env)
{
    const QString record = env.value("XDG_STATE_HOME") + "/velmor-renew/socket-folder";
    const QString folder = QString::fromUtf8(readTestFile(record)).trimmed();
    if (folder.startsWith("/tmp/velmor-"))
        QDir(folder).removeRecursively();
}

} // namespace

class TestGuard : public QObject {
    Q_OBJECT
private slots:
    void init();
    void compareVersions_data();
    void compareVersions();
    void nameCarriesUserId();
    void sameOrOlderNewcomerEnds_data();
    void sameOrOlderNewcomerEnds();
    void newerNewcomerReplacesRunningCopy();
    void quitWaitsForRunningOperation();
    void newerCopyStopsWaitingAtItsBound();
    void waitingCopyKeepsItsWindowOutOfSight();
    void answersOfRunningCopy_data();
    void answersOfRunningCopy();
    void runningCopyAnswersAnyText();
    void staleNameOfKilledCopy();
    void failedListenStillRuns();
    void otherUsersListenerIsNotBelieved_data();
    void otherUsersListenerIsNotBelieved();
    void otherUsersNewcomerIsNotAnswered();
    void privateFolderFoundByNextStart();
    void withoutPrivateFolderRunsUnguarded();
};

void TestGuard::init()
{
    QLocalServer::removeServer(InstanceGuard::serverName());
}

void TestGuard::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    QTest::newRow("numbers not texts") << "1.4.8.91" << "1.4.8.100" << -1;
    QTest::newRow("missing fourth is 0") << "1.4.8" << "1.4.8.0" << 0;
    QTest::newRow("third part decides") << "1.4.9" << "1.4.8.91" << 1;
    QTest::newRow("first part decides") << "2.0.0.0" << "1.9.9.9" << 1;
    QTest::newRow("letter in front") << "1.4.8.91" << "v1.4.8.91" << 0;
    QTest::newRow("not a version") << "1.4.8.91" << "hello" << 0;
    QTest::newRow("three groups 1.4.89") << "1.4.89" << "1.4.88.5" << 1;
    QTest::newRow("overflow reads as 0") << "1.4.8.99999999999" << "1.4.8.0" << 0;
    QTest::newRow("equal") << "1.4.8.91" << "1.4.8.91" << 0;
}

void TestGuard::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    QCOMPARE(AppGlobals::CompareVersions(a, b), result);
    QCOMPARE(AppGlobals::CompareVersions(b, a), -result);
}

void TestGuard::nameCarriesUserId()
{
    QCOMPARE(InstanceGuard::serverFileName(), "F68AEC81-22A6-497F-B9CE-D5364033F5C2-" + QString::number(getuid()));
    // In the runtime folder, never under the (possibly deep) temporary one.
    QCOMPARE(InstanceGuard::serverName(), qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/')
                                              + InstanceGuard::serverFileName());
}

void TestGuard::sameOrOlderNewcomerEnds_data()
{
    QTest::addColumn<QString>("newcomer");
    QTest::newRow("same") << "1.4.8.91";
    QTest::newRow("older") << "1.4.8.90";
    QTest::newRow("older, three parts") << "1.4.8";
}

void TestGuard::sameOrOlderNewcomerEnds()
{
    QFETCH(QString, newcomer);
    writeStartEntries();
    Copy running({"1.4.8.91"});
    QVERIFY(running.waitForLine("run"));

    Copy second({newcomer});
    QVERIFY(second.endedWith(0));
    QVERIFY(second.lines.contains("end") || second.waitForLine("end"));
    QVERIFY(!second.lines.contains("run"));
    QVERIFY(running.waitForLine("raised"));
    QVERIFY(running.stillRunning(200));
    QVERIFY(startEntriesPresent());
}

void TestGuard::newerNewcomerReplacesRunningCopy()
{
    writeStartEntries();
    Copy running({"1.4.8.91"});
    QVERIFY(running.waitForLine("run"));

    Copy newer({"1.4.8.100"});
    QVERIFY(newer.waitForLine("run"));
    QVERIFY(running.endedWith(0));
    QVERIFY(!running.lines.contains("raised"));
    QVERIFY(!startEntriesPresent());
    QVERIFY(newer.stillRunning(200));
}

void TestGuard::waitingCopyKeepsItsWindowOutOfSight()
{
    Copy running({"1.4.8.91", "busy"});
    QVERIFY(running.waitForLine("run"));
    Copy newer({"1.5.0.0", "window"});
    QVERIFY(newer.waitForLine("Log: waiting for the older copy to end before starting"));
    // A window that cannot answer while the copy waits is not left on the screen.
    QVERIFY(newer.waitForLine("hidden"));
    QVERIFY(!newer.waitForLine("run", 300));
    running.process.write("end-operation\n");
    QVERIFY(running.endedWith(0));
    QVERIFY(newer.waitForLine("run"));
    // Shown again once the wait is over, before its own work starts.
    const int hiddenAt = newer.lines.indexOf("hidden");
    const int shownAt = newer.lines.indexOf("shown", hiddenAt);
    QVERIFY(shownAt > hiddenAt);
    QVERIFY(shownAt < newer.lines.indexOf("run"));
}

void TestGuard::quitWaitsForRunningOperation()
{
    writeStartEntries();
    Copy running({"1.4.8.91", "busy"});
    QVERIFY(running.waitForLine("run"));

    // The newer copy starts its own work only once the older one has ended.
    Copy newer({"1.5.0.0"});
    QVERIFY(newer.waitForLine("Log: waiting for the older copy to end before starting"));
    QVERIFY(running.stillRunning(500));
    QVERIFY(!newer.waitForLine("run", 0));
    // The old entries are gone at once; the newer copy then writes its own,
    // which the older one must leave alone when it finally goes.
    QVERIFY(!startEntriesPresent());
    writeStartEntries();

    running.process.write("end-operation\n");
    QVERIFY(running.endedWith(0));
    QVERIFY(running.waitForLine("quit"));
    QVERIFY(newer.waitForLine("run"));
    QVERIFY(newer.lines.contains("Log: the older copy has ended"));
    QVERIFY(startEntriesPresent());
}

void TestGuard::newerCopyStopsWaitingAtItsBound()
{
    Copy running({"1.4.8.91", "busy"});
    QVERIFY(running.waitForLine("run"));
    Copy newer({"1.5.0.0", "wait=300"});
    QVERIFY(newer.waitForLine("run"));
    QVERIFY(newer.lines.contains("Log: the older copy has not ended within 0.3 s: starting beside it"));
    QVERIFY(running.stillRunning(0));
}

void TestGuard::answersOfRunningCopy_data()
{
    QTest::addColumn<QByteArray>("answer"); // null: never answers
    QTest::addColumn<bool>("runs");
    QTest::newRow("no answer") << QByteArray() << true;
    QTest::newRow("not a version") << QByteArray("hello") << true;
    QTest::newRow("three parts") << QByteArray("1.4.8") << true;
    QTest::newRow("newer running copy") << QByteArray("9.0.0.0") << false;
    QTest::newRow("older running copy") << QByteArray("1.0.0.0") << true;
    QTest::newRow("text after NUL ignored") << QByteArray("1.4.8.91\0garbage", 16) << false;
}

void TestGuard::answersOfRunningCopy()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, runs);

    QLocalServer fake;
    QVERIFY(fake.listen(InstanceGuard::serverName()));
    QSignalSpy connected(&fake, &QLocalServer::newConnection);
    Copy newcomer({"1.4.8.91"});
    QVERIFY(connected.wait(5000));
    std::unique_ptr<QLocalSocket> client(fake.nextPendingConnection());
    QVERIFY(client->waitForReadyRead(3000));
    QCOMPARE(client->readAll(), QByteArray("1.4.8.91"));
    if (!answer.isNull()) {
        client->write(answer);
        client->flush();
        // ... and ends, as an older copy does: a newer newcomer waits for that.
        client->disconnectFromServer();
    }

    QVERIFY(newcomer.waitForLine(runs ? "run" : "end"));
    if (runs) {
        // A copy that reached another one never listens itself.
        QLocalSocket probe;
        fake.close();
        probe.connectToServer(InstanceGuard::serverName());
        QVERIFY(!probe.waitForConnected(300));
    } else {
        QVERIFY(newcomer.endedWith(0));
    }
}

void TestGuard::runningCopyAnswersAnyText()
{
    Copy running({"1.4.8.91"});
    QVERIFY(running.waitForLine("run"));
    QLocalSocket socket;
    socket.connectToServer(InstanceGuard::serverName());
    QVERIFY(socket.waitForConnected(3000));
    socket.write("not a version");
    socket.flush();
    QVERIFY(socket.waitForReadyRead(5000));
    QCOMPARE(socket.readAll(), QByteArray("1.4.8.91"));
    QVERIFY(running.waitForLine("raised"));
}

void TestGuard::staleNameOfKilledCopy()
{
    auto killed = std::make_unique<Copy>(QStringList{"1.4.8.91"});
    QVERIFY(killed->waitForLine("run"));
    killed->process.kill();
    QVERIFY(killed->process.waitForFinished(3000));
    killed.reset();
    QVERIFY(QFile::exists(InstanceGuard::serverName()));

    Copy next({"1.4.8.91"});
    QVERIFY(next.waitForLine("run"));
    Copy third({"1.4.8.91"});
    QVERIFY(third.endedWith(0));
    QVERIFY(next.waitForLine("raised"));
}

void TestGuard::failedListenStillRuns()
{
    // A folder where the socket should be: the name can be neither reached,
    // removed nor listened on.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/blocked";
    const QString name = runtime + QLatin1Char('/') + InstanceGuard::serverFileName();
    QVERIFY(QDir().mkpath(name));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    copy.setProcessEnvironment(env);
    copy.start(probePath, {"1.4.8.91"});
    QVERIFY(copy.waitForStarted());
    copy.closeWriteChannel(); // the probe leaves at the end of its input
    QVERIFY(copy.waitForFinished(5000));
    QCOMPARE(copy.exitCode(), 0);
    QCOMPARE(copy.readAllStandardOutput(), QByteArray("run\nquit\n"));
    const QByteArray log = "Log: Error in making listen server for run gaurd: " + name.toUtf8() + "\n";
    QVERIFY2(copy.readAllStandardError().contains(log), log.constData());
}

// Another local user who holds the socket's name and answers "newer copy
// running" must not keep this user's copy from starting. "runtime": the name
// in the runtime folder (as root can put it there); "shared": the old short
// folder /tmp/velmor-<uid> taken by that user, with its listener on the bare
// name in /tmp where the guard used to fall back.
void TestGuard::otherUsersListenerIsNotBelieved_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("in the runtime folder") << "runtime";
    QTest::newRow("squatted short folder in /tmp") << "shared";
}

void TestGuard::otherUsersListenerIsNotBelieved()
{
    QFETCH(QString, where);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QTemporaryDir state;
    QString path = InstanceGuard::serverName();
    const QString squatted = "/tmp/velmor-" + QString::number(::getuid());
    if (where == "shared") {
        path = "/tmp/" + InstanceGuard::serverFileName();
        if (QFileInfo::exists(squatted) || QFileInfo::exists(path))
            QSKIP("the shared names are in use on this machine");
        env.remove("XDG_RUNTIME_DIR");
        env.remove("TMPDIR");
        env.insert("XDG_STATE_HOME", state.path());
    }
    const auto cleanUp = qScopeGuard([&] {
        if (where == "shared") {
            QDir().rmdir(squatted);
            QFile::remove(path);
            removePrivateSocketFolder(env);
        }
    });
    if (where == "shared" && ::geteuid() == 0) {
        QVERIFY(QDir().mkdir(squatted));
        QVERIFY(::chown(QFile::encodeName(squatted).constData(), otherUid.toUInt(), otherUid.toUInt()) == 0);
    }
    QString why;
    const std::unique_ptr<Copy> listener = otherUsersListener(path, "99.0.0.0", &why);
    if (!listener)
        QSKIP(qPrintable(why));

    Copy newcomer({"1.4.8.91"}, env);
    QVERIFY2(newcomer.waitForLine("run"), newcomer.lines.join('\n').constData());
    // It learnt nothing from us either.
    QVERIFY(!listener->lines.contains("received:1.4.8.91"));
    QVERIFY(!listener->waitForLine("received:1.4.8.91", 200));
    // The copy guards its user's next start as usual.
    Copy next({"1.4.8.91"}, env);
    QVERIFY(next.endedWith(0));
    QVERIFY(newcomer.waitForLine("raised"));
}

// Another user who connects to a running copy and claims a newer version
// neither gets an answer nor makes that copy give up its start entries.
void TestGuard::otherUsersNewcomerIsNotAnswered()
{
    if (::geteuid() != 0)
        QSKIP("playing another local user needs root");
    writeStartEntries();
    // A folder that user can reach; the guard's own folder is closed to it.
    QTemporaryDir open("/tmp/velmor-guard-test-XXXXXX");
    QVERIFY(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777)));
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    QVERIFY(server.listen(open.path() + "/guard"));
    QSignalSpy connected(&server, &QLocalServer::newConnection);

    Copy other({otherUid, "connect", server.fullServerName(), "99.0.0.0"}, QProcessEnvironment::systemEnvironment(),
               otherUserPath);
    if (!connected.wait(5000)) {
        QVERIFY(other.process.waitForFinished(5000));
        if (other.process.exitCode() == 77)
            QSKIP("cannot act as another user");
        QFAIL("the other user did not connect");
    }
    QObject window;
    InstanceGuard::serveNewcomer(&server, "1.4.8.91", &window, false);
    QVERIFY(other.waitForLine("answer:"));
    QVERIFY(startEntriesPresent());
}

// With no usable runtime folder the socket goes to a private folder made for
// it, and the next start finds the running copy there.
void TestGuard::privateFolderFoundByNextStart()
{
    QTemporaryDir state;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A runtime folder others may enter is no place for the socket.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/open";
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::Permissions(0x7755)));
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_STATE_HOME", state.path());
    const auto cleanUp = qScopeGuard([&] { removePrivateSocketFolder(env); });

    Copy running({"1.4.8.91"}, env);
    QVERIFY(running.waitForLine("run"));
    const QString folder = QString::fromUtf8(readTestFile(state.path() + "/velmor-renew/socket-folder")).trimmed();
    QVERIFY2(folder.startsWith("/tmp/velmor-" + QString::number(::getuid()) + "-"), qPrintable(folder));
    QVERIFY(platform::isPrivateFolder(folder));
    QVERIFY(QFileInfo::exists(folder + "/" + InstanceGuard::serverFileName()));
    QVERIFY(QDir(runtime).isEmpty());

    Copy second({"1.4.8.91"}, env);
    QVERIFY(second.endedWith(0));
    QVERIFY(running.waitForLine("raised"));
}

// No private folder can be had: the copy runs without a guard and says so,
// rather than listening where another user could answer.
void TestGuard::withoutPrivateFolderRunsUnguarded()
{
    QTemporaryDir tmp;
    QVERIFY(writeTestFile(tmp.path() + "/state", "a file where the state folder should be"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("XDG_STATE_HOME", tmp.path() + "/state");

    Copy first({"1.4.8.91"}, env);
    QVERIFY(first.waitForLine("run"));
    const QByteArray said = "Log: running without the single-instance guard: no private folder for its socket: ";
    QVERIFY(std::any_of(first.lines.begin(), first.lines.end(),
                        [&](const QByteArray &line) { return line.startsWith(said); }));
    Copy second({"1.4.8.91"}, env);
    QVERIFY(second.waitForLine("run"));
}

QTEST_GUILESS_MAIN(TestGuard)
#include "tst_guard.moc"
