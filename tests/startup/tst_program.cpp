// The desktop program itself: start, the guard against a second copy, and a
// normal end when a newer copy asks it to leave.
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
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

} // namespace

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startsGuardsAndEnds_data();
    void startsGuardsAndEnds();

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
    const QString socketFile = QDir::tempPath() + QLatin1Char('/') + InstanceGuard::serverName();
    QLocalServer::removeServer(InstanceGuard::serverName());
    const QString autostart = platform::autostartFolder();
    writeFile(StartupEntry::shortcutPath(autostart), "entry");
    writeFile(StartupEntry::batchFilePath(autostart), "batch");

    QProcess first;
    first.start(programPath, args);
    QVERIFY(first.waitForStarted());
    QVERIFY2(waitUntil([&] { return QFileInfo::exists(socketFile) || first.state() == QProcess::NotRunning; }, 20000)
                 && first.state() == QProcess::Running,
             first.readAllStandardError().constData());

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
    QLocalSocket newer;
    newer.connectToServer(InstanceGuard::serverName());
    QVERIFY(newer.waitForConnected(3000));
    newer.write("99.0.0.0");
    newer.flush();
    QVERIFY(newer.waitForReadyRead(5000));
    QCOMPARE(QString::fromUtf8(newer.readAll()), appVersion);
    QVERIFY(first.waitForFinished(20000));
    const QByteArray errors = first.readAllStandardError();
    QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0, errors.constData());
    QVERIFY(!QFileInfo::exists(StartupEntry::shortcutPath(autostart)));
    QVERIFY(!QFileInfo::exists(StartupEntry::batchFilePath(autostart)));
    QCOMPARE(errors.contains("Info: Console Initiated"), args.contains("debug"));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
