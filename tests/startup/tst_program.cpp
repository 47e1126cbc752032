// The desktop program itself: start, the guard against a second copy, and a
// normal end when a newer copy asks it to leave.
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "core/appglobals.h"
#include "core/instanceguard.h"
#include "core/startupentry.h"
#include "core/utility.h"
#include "platform/autostart.h"

namespace {

const QString programPath = QStringLiteral(VELMOR_BIN_DIR "/velmor-renew");

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A run of the program, ended (killed when it hangs) when the test ends.
class Program : public QProcess {
public:
    Program()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The leak checker's guess at loader-made thread-local blocks is off, as
        // for the suites themselves (see tests/CMakeLists.txt).
        env.insert("ASAN_OPTIONS", "detect_leaks=1:fast_unwind_on_malloc=0:intercept_tls_get_addr=0");
        env.insert("LSAN_OPTIONS", "suppressions=" VELMOR_SOURCE_DIR "/tests/startup/gui-lsan.supp:print_suppressions=0");
        // The window's news request and update check at start go to a port
        // where nothing listens, not to whatever may run on the built-in one.
        env.insert("VELMOR_SERVICE_URL", "http://127.0.0.1:9/myservice.asmx");
        setProcessEnvironment(env);
        connect(this, &QProcess::readyReadStandardError, [this] { errors += readAllStandardError(); });
    }
    ~Program() override
    {
        if (state() != NotRunning) {
            kill();
            waitForFinished(3000);
        }
    }
    // Everything it wrote on standard error so far.
    QByteArray allErrors()
    {
        errors += readAllStandardError();
        return errors;
    }

private:
    QByteArray errors;
};

bool waitForListening(Program &process)
{
    const QString socketFile = InstanceGuard::serverName();
    return waitUntil([&] { return QFileInfo::exists(socketFile) || process.state() == QProcess::NotRunning; },
                     20000)
           && process.state() == QProcess::Running;
}

// Plays a newer copy: the running one answers with its version and ends.
bool sendNewerVersion()
{
    QLocalSocket newer;
    newer.connectToServer(InstanceGuard::serverName());
    if (!newer.waitForConnected(3000))
        return false;
    newer.write("99.0.0.0");
    newer.flush();
    return newer.waitForReadyRead(5000) && QString::fromUtf8(newer.readAll()) == appVersion;
}

// The Exec value of a desktop entry.
QString entryCommand(const QString &path)
{
    for (const QString &line : QString::fromUtf8(readFile(path)).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    return QString();
}

bool endedNormally(Program &process)
{
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startsGuardsAndEnds_data();
    void startsGuardsAndEnds();
    void desktopEntryStartsResidentCopy();
    void programRegistersAtStart();

private:
    QString dataPath;
};

void TestProgram::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("VelmorUpdater"));
    dataPath = Utility::DataPath();
    QVERIFY(!dataPath.isEmpty());
    QVERIFY(dataPath.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}

void TestProgram::startsGuardsAndEnds_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("resident") << QStringList{"resident"};
    QTest::newRow("debug") << QStringList{"debug"};
    QTest::newRow("resident debug") << QStringList{"resident", "debug"};
}

void TestProgram::startsGuardsAndEnds()
{
    QFETCH(QStringList, args);
    QLocalServer::removeServer(InstanceGuard::serverName());
    const QString autostart = platform::autostartFolder();
    writeFile(StartupEntry::shortcutPath(autostart), "entry");
    writeFile(StartupEntry::batchFilePath(autostart), "batch");

    // The copy that may run starts a new run log, and removes the
    // temporary folder that a killed run left (unless in debug mode, where
    // no guard tells it that it runs alone).
    const QString log = dataPath + QStringLiteral("/log.txt");
    writeFile(log, "last run");
    const QString temps = Utility::TempFolderBase();
    QVERIFY(temps.startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));
    const QString leftover = temps + "/VelmorUpdater_1leftover";
    writeFile(leftover + "/Navngo/Map/roads.dat", "unpacked");
    Program first;
    first.start(programPath, args);
    QVERIFY(first.waitForStarted());
    QVERIFY2(waitForListening(first), first.allErrors().constData());
    QVERIFY(waitUntil([&] { return !QFileInfo::exists(log); }, 10000));
    if (!args.contains("debug"))
        QVERIFY(waitUntil([&] { return !QFileInfo::exists(leftover); }, 10000));

    // A copy that the guard sends away leaves the running copy's log and
    // temporary folders alone.
    writeFile(log, "kept");
    const QString running = temps + "/VelmorUpdater_2running";
    writeFile(running + "/file", "in use");
    Program second;
    second.start(programPath, args);
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(readFile(log), QByteArray("kept"));
    QCOMPARE(readFile(running + "/file"), QByteArray("in use"));
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(QDir(running).removeRecursively() && QDir(leftover).removeRecursively());

    // A newer copy makes it remove its start entries and end normally.
    QVERIFY(sendNewerVersion());
    QVERIFY2(endedNormally(first), first.allErrors().constData());
    const QByteArray errors = first.allErrors();
    QVERIFY(!QFileInfo::exists(StartupEntry::shortcutPath(autostart)));
    QVERIFY(!QFileInfo::exists(StartupEntry::batchFilePath(autostart)));
    QCOMPARE(errors.contains("Info: Console Initiated"), args.contains("debug"));
}

void TestProgram::desktopEntryStartsResidentCopy()
{
    // A program folder of its own, so that the startup copy stays small.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    StartupEntry::Places places;
    places.programFile = folder.filePath("velmor-renew");
    places.dataPath = dataPath;
    places.autostartFolder = platform::autostartFolder();
    QVERIFY(QFile::copy(programPath, places.programFile));
    QLocalServer::removeServer(InstanceGuard::serverName());
    QVERIFY(StartupEntry::add(places, false));

    // Log-in: the desktop runs the entry's command, and that copy keeps
    // running until told to leave.
    const QStringList command = QProcess::splitCommand(entryCommand(StartupEntry::shortcutPath(places.autostartFolder)));
    QCOMPARE(command, QStringList({dataPath + "/startup/velmor-renew", "resident"}));
    Program atLogin;
    atLogin.start(command.first(), command.mid(1));
    QVERIFY2(waitForListening(atLogin), atLogin.allErrors().constData());
    QVERIFY(!atLogin.waitForFinished(1000));
    QVERIFY(sendNewerVersion());
    QVERIFY(endedNormally(atLogin));
}

void TestProgram::programRegistersAtStart()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath("velmor-renew");
    QVERIFY(QFile::copy(programPath, program));
    QLocalServer::removeServer(InstanceGuard::serverName());
    const QString entry = StartupEntry::shortcutPath(platform::autostartFolder());
    QFile::remove(entry);

    Program byUser;
    byUser.start(program, QStringList());
    QVERIFY2(waitForListening(byUser), byUser.allErrors().constData());
    QVERIFY(waitUntil([&] { return QFileInfo::exists(entry); }, 20000));
    QCOMPARE(QProcess::splitCommand(entryCommand(entry)), QStringList({dataPath + "/startup/velmor-renew", "resident"}));
    QVERIFY(QFileInfo(dataPath + "/startup/velmor-renew").isExecutable());
    QVERIFY(sendNewerVersion());
    QVERIFY(endedNormally(byUser));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
