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
#include "ui/mainwindow2.h"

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

bool waitForListening(QProcess &process)
{
    const QString socketFile = QDir::tempPath() + QLatin1Char('/') + InstanceGuard::serverName();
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

bool endedNormally(QProcess &process)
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
    void desktopEntryStartsCopyInTray();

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

    QProcess first;
    first.start(programPath, args);
    QVERIFY(first.waitForStarted());
    QVERIFY2(waitForListening(first), first.readAllStandardError().constData());

    // A copy that the guard sends away leaves the running copy's log alone.
    const QString log = dataPath + QStringLiteral("/log.txt");
    writeFile(log, "kept");
    QProcess second;
    second.start(programPath, args);
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    if (MainWindow2::staticMetaObject.indexOfMethod("startUp()") < 0)
        QEXPECT_FAIL("", "the main window still deletes the log in its constructor", Continue);
    QCOMPARE(readFile(log), QByteArray("kept"));
    QCOMPARE(first.state(), QProcess::Running);

    // A newer copy makes it remove its start entries and end normally.
    QVERIFY(sendNewerVersion());
    const bool ended = endedNormally(first);
    const QByteArray errors = first.readAllStandardError();
    QVERIFY2(ended, errors.constData());
    QVERIFY(!QFileInfo::exists(StartupEntry::shortcutPath(autostart)));
    QVERIFY(!QFileInfo::exists(StartupEntry::batchFilePath(autostart)));
    QCOMPARE(errors.contains("Info: Console Initiated"), args.contains("debug"));
}

void TestProgram::desktopEntryStartsCopyInTray()
{
    // A program folder of its own, so that the startup copy stays small.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath("velmor-renew");
    QVERIFY(QFile::copy(programPath, program));
    QLocalServer::removeServer(InstanceGuard::serverName());
    const QString entry = StartupEntry::shortcutPath(platform::autostartFolder());
    QFile::remove(entry);

    // Started by the user: it copies itself into the data folder and
    // registers that copy.
    QProcess byUser;
    byUser.start(program, QStringList());
    QVERIFY2(waitForListening(byUser), byUser.readAllStandardError().constData());
    QVERIFY(waitUntil([&] { return QFileInfo::exists(entry); }, 20000));
    QString exec;
    for (const QString &line : QString::fromUtf8(readFile(entry)).split('\n'))
        if (line.startsWith("Exec="))
            exec = line.mid(5);
    const QStringList command = QProcess::splitCommand(exec);
    QCOMPARE(command, QStringList({dataPath + "/startup/velmor-renew", "resident"}));
    QVERIFY(sendNewerVersion());
    QVERIFY(endedNormally(byUser));

    // Log-in: the desktop runs the entry's command, and that copy keeps
    // running until told to leave.
    QProcess atLogin;
    atLogin.start(command.first(), command.mid(1));
    QVERIFY2(waitForListening(atLogin), atLogin.readAllStandardError().constData());
    QVERIFY(!atLogin.waitForFinished(1000));
    QVERIFY(sendNewerVersion());
    QVERIFY(endedNormally(atLogin));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
