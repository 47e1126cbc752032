// Where local sockets live: the runtime folder, else a short private
// folder of this user, never a path too long for a socket.
#include "platform/localsocket.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

const QString privatePrefix = QStringLiteral("/tmp/velmor-") + QString::number(::getuid()) + QLatin1Char('-');

QString recordedFolder()
{
    QFile record(platform::privateSocketRecordFile());
    return record.open(QIODevice::ReadOnly) ? QString::fromUtf8(record.readAll()).trimmed() : QString();
}

// The socket path with no usable runtime folder.
QString pathWithoutRuntime(QString *problem = nullptr)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString path = platform::localSocketPath("guard-name", problem);
    qputenv("XDG_RUNTIME_DIR", saved);
    return path;
}

} // namespace

class TestLocalSocket : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void privateFolder_data();
    void privateFolder();
    void socketPath_data();
    void socketPath();
    void recordedFolderReused();
    void recordedFolderReplaced_data();
    void recordedFolderReplaced();
    void noPrivateFolderNoPath();
    void peerUserId();
};

void TestLocalSocket::cleanup()
{
    // The private folders made under /tmp go with the test.
    const QString folder = recordedFolder();
    if (folder.startsWith(privatePrefix))
        QDir(folder).removeRecursively();
    QFile::remove(platform::privateSocketRecordFile());
}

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
        QVERIFY(setMode(folder, 0777));
    } else if (kind == "link") {
        QVERIFY(QDir().mkdir(tmp.path() + "/elsewhere"));
        QVERIFY(setMode(tmp.path() + "/elsewhere", 0777));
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
    // (deep when the build tree is); null: unset. mode: of the folder named.
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inRuntime");
    QTest::newRow("runtime folder") << "%1/run" << 0700 << true;
    QTest::newRow("runtime folder others may enter") << "%1/run" << 0755 << false;
    QTest::newRow("runtime folder others may write") << "%1/run" << 0733 << false;
    QTest::newRow("runtime folder through a link") << "%1/link" << 0700 << false;
    QTest::newRow("runtime folder too deep") << "%2/" + QString(120, 'd') << 0700 << false;
    QTest::newRow("runtime folder missing") << "%1/none" << 0700 << false;
    QTest::newRow("relative runtime folder") << "run" << 0700 << false;
    QTest::newRow("unset") << QString() << 0700 << false;
}

void TestLocalSocket::socketPath()
{
    QFETCH(QString, runtime);
    QFETCH(int, mode);
    QFETCH(bool, inRuntime);
    QTemporaryDir tmp;
    const QString suiteRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QVERIFY(!suiteRuntime.isEmpty());
    QVERIFY(QDir().mkpath(suiteRuntime + "/run") && QDir().mkpath(tmp.path() + "/" + QString(120, 'd')));
    QVERIFY(setMode(suiteRuntime + "/run", mode) && setMode(tmp.path() + "/" + QString(120, 'd'), mode));
    QFile::remove(suiteRuntime + "/link");
    QVERIFY(QFile::link(suiteRuntime + "/run", suiteRuntime + "/link"));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QString(runtime).replace("%1", suiteRuntime).replace("%2", tmp.path()).toUtf8());
    QString problem;
    const QString path = platform::localSocketPath("guard-name", &problem);
    qputenv("XDG_RUNTIME_DIR", saved);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    if (inRuntime) {
        QCOMPARE(path, suiteRuntime + "/run/guard-name");
    } else {
        // A folder of its own, made for the purpose, never a guessable name
        // nor one in a shared folder; its name is kept for the next start.
        const QString folder = QFileInfo(path).path();
        QVERIFY2(folder.startsWith(privatePrefix) && folder.size() == privatePrefix.size() + 6, qPrintable(path));
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("guard-name"));
        QCOMPARE(modeOf(folder), 0700);
        QVERIFY(platform::isPrivateFolder(folder));
        QCOMPARE(recordedFolder(), folder);
        QCOMPARE(modeOf(QFileInfo(platform::privateSocketRecordFile()).path()), 0700);
    }
    QVERIFY(QFile::encodeName(path).size() <= platform::localSocketPathLimit());
}

void TestLocalSocket::recordedFolderReused()
{
    const QString first = pathWithoutRuntime();
    QVERIFY(!first.isEmpty());
    QCOMPARE(pathWithoutRuntime(), first);
}

// A recorded folder that is no longer private (or no longer ours, or not
// what we made) is left alone and a new one is made.
void TestLocalSocket::recordedFolderReplaced_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("gone") << "gone";
    QTest::newRow("opened to others") << "open";
    QTest::newRow("replaced by a link") << "link";
    QTest::newRow("record names a folder we did not make") << "foreign name";
    QTest::newRow("record is a link") << "record link";
    QTest::newRow("owned by another user") << "owner";
}

void TestLocalSocket::recordedFolderReplaced()
{
    QFETCH(QString, change);
    const QString first = pathWithoutRuntime();
    const QString folder = QFileInfo(first).path();
    QVERIFY(folder.startsWith(privatePrefix));
    QTemporaryDir other("/tmp/velmor-socket-test-XXXXXX");
    const auto cleanUp = qScopeGuard([&] {
        if (QFileInfo(folder).isSymLink())
            QFile::remove(folder);
        else
            QDir(folder).removeRecursively();
    });
    if (change == "gone") {
        QVERIFY(QDir().rmdir(folder));
    } else if (change == "open") {
        QVERIFY(setMode(folder, 0755));
    } else if (change == "link") {
        QVERIFY(QDir().rmdir(folder));
        QVERIFY(QFile::link(other.path(), folder));
    } else if (change == "foreign name" || change == "record link") {
        // other is private too, but not a folder of the socket's kind.
        QVERIFY(setMode(other.path(), 0700));
        QFile::remove(platform::privateSocketRecordFile());
        if (change == "foreign name") {
            QFile record(platform::privateSocketRecordFile());
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(QFile::encodeName(other.path()) + '\n');
        } else {
            QVERIFY(QFile::link(other.path() + "/record", platform::privateSocketRecordFile()));
            QFile record(other.path() + "/record");
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(QFile::encodeName(folder) + '\n');
        }
    } else if (change == "owner") {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
    }

    const QString second = pathWithoutRuntime();
    QVERIFY(!second.isEmpty());
    QVERIFY(second != first);
    const QString made = QFileInfo(second).path();
    const auto cleanUpMade = qScopeGuard([&] { QDir(made).removeRecursively(); });
    QVERIFY(made.startsWith(privatePrefix));
    QVERIFY(platform::isPrivateFolder(made));
    QCOMPARE(recordedFolder(), made);
    if (change == "record link") {
        // Neither read nor written through: the record is a file of its own again.
        QVERIFY(!QFileInfo(platform::privateSocketRecordFile()).isSymLink());
        QFile target(other.path() + "/record");
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QFile::encodeName(folder) + '\n');
    }
}

void TestLocalSocket::noPrivateFolderNoPath()
{
    // A file where the record's folder should be: nowhere safe to keep the
    // socket, and no shared folder in its place.
    QTemporaryDir tmp;
    QFile blocker(tmp.path() + "/state");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(tmp.path() + "/state"));
    QString problem;
    const QString path = pathWithoutRuntime(&problem);
    qputenv("XDG_STATE_HOME", saved);
    QCOMPARE(path, QString());
    QVERIFY2(problem.contains(tmp.path() + "/state"), qPrintable(problem));
}

// The user id at the other end of a socket, as the kernel tells it.
void TestLocalSocket::peerUserId()
{
    int pair[2];
    QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
    QCOMPARE(platform::peerUserId(pair[0]), static_cast<long long>(::getuid()));
    QVERIFY(platform::peerIsSameUser(pair[1]));
    ::close(pair[0]);
    ::close(pair[1]);
    // Not a socket: unknown, and so not this user.
    QCOMPARE(platform::peerUserId(-1), -1LL);
    QTemporaryFile file;
    QVERIFY(file.open());
    QVERIFY(!platform::peerIsSameUser(file.handle()));
}

QTEST_GUILESS_MAIN(TestLocalSocket)
#include "tst_localsocket.moc"
