// Where local sockets live: the runtime folder, else a short private
// folder of this user, never a path too long for a socket.
#include "platform/localsocket.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

const QString shortFolder = QStringLiteral("/tmp/velmor-") + QString::number(::getuid());

} // namespace

class TestLocalSocket : public QObject {
    Q_OBJECT
private slots:
    void privateFolder_data();
    void privateFolder();
    void socketPath_data();
    void socketPath();
};

void TestLocalSocket::privateFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("usable");
    QTest::newRow("missing: made") << "missing" << true;
    QTest::newRow("ours but open: closed") << "open" << true;
    QTest::newRow("a link to a folder") << "link" << false;
    QTest::newRow("a file") << "file" << false;
}

void TestLocalSocket::privateFolder()
{
    QFETCH(QString, kind);
    QFETCH(bool, usable);
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/sockets";
    if (kind == "open") {
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    } else if (kind == "link") {
        QVERIFY(QDir().mkdir(tmp.path() + "/elsewhere"));
        QVERIFY(::chmod(QFile::encodeName(tmp.path() + "/elsewhere").constData(), 0777) == 0);
        QVERIFY(QFile::link(tmp.path() + "/elsewhere", folder));
    } else if (kind == "file") {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString problem;
    QCOMPARE(platform::ensurePrivateFolder(folder, &problem), usable);
    if (usable) {
        QCOMPARE(modeOf(folder), 0700);
        QVERIFY(problem.isEmpty());
    } else {
        QVERIFY2(problem.startsWith(folder + ": "), qPrintable(problem));
        if (kind == "link") // nothing is changed through the link
            QCOMPARE(modeOf(tmp.path() + "/elsewhere"), 0777);
    }
}

void TestLocalSocket::socketPath_data()
{
    // %1: the suite's own (short) runtime folder, %2: a temporary folder
    // (deep when the build tree is); null: unset.
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("inRuntime");
    QTest::newRow("runtime folder") << "%1/run" << true;
    QTest::newRow("runtime folder too deep") << "%2/" + QString(120, 'd') << false;
    QTest::newRow("runtime folder missing") << "%1/none" << false;
    QTest::newRow("relative runtime folder") << "run" << false;
    QTest::newRow("unset") << QString() << false;
}

void TestLocalSocket::socketPath()
{
    QFETCH(QString, runtime);
    QFETCH(bool, inRuntime);
    QTemporaryDir tmp;
    const QString suiteRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QVERIFY(!suiteRuntime.isEmpty());
    QVERIFY(QDir().mkpath(suiteRuntime + "/run") && QDir().mkpath(tmp.path() + "/" + QString(120, 'd')));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime.arg(suiteRuntime, tmp.path()).toUtf8());
    QString problem;
    const QString path = platform::localSocketPath("guard-name", &problem);
    qputenv("XDG_RUNTIME_DIR", saved);

    if (inRuntime) {
        QCOMPARE(path, suiteRuntime + "/run/guard-name");
    } else {
        // The short folder of this user, made private on the way.
        QCOMPARE(path, shortFolder + "/guard-name");
        QCOMPARE(modeOf(shortFolder), 0700);
    }
    QVERIFY(QFile::encodeName(path).size() <= platform::localSocketPathLimit());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestLocalSocket)
#include "tst_localsocket.moc"
