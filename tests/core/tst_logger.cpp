// Log entries on standard error and in the two log files of the data folder.
#include "core/logger.h"
#include "core/messagebox.h"
#include "core/utility.h"

#include <QApplication>
#include <QMessageBox>
#include <QtTest>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {
// Checks what a log entry looks like on standard error and in the two log files, and what happens
// when a file or the whole data folder cannot be used. Small helpers read a file, make the data
// folder impossible to create and redirect standard error into a file. Each test starts without
// log files, writes through Log or Logger::LogToFiles and reads the bytes back. Message boxes are
// scripted, except in the one test that needs a real box to be open.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Points the data location below a file, so that no data folder can be made.
void blockDataFolder(const QString &scratch)
{
    // A path below a regular file cannot be created, not even by root, which a mere lack of
    // permissions would not ensure. TestLogger::cleanup puts the variable back.
    QFile blocker(scratch + "/blocker");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", blocker.fileName().toUtf8());
}

// Captures what is written on standard error while it lives.
class StderrCapture {
public:
    StderrCapture() : m_file(QDir::temp().filePath("stderr.txt"))
    {
        // Sends out what is still buffered, so that earlier output does not end up in the capture.
        std::fflush(stderr);
        m_saved = dup(2);
        FILE *f = std::fopen(m_file.toLocal8Bit().constData(), "w");
        // Descriptor 2 now refers to the file. The stream can be closed right after, since the
        // duplicate keeps the file open.
        dup2(fileno(f), 2);
        std::fclose(f);
    }
    // Ends the capture and returns its bytes. Call it once for each capture: it is what restores
    // standard error, and it closes the saved descriptor.
    QByteArray take()
    {
        // Must come before the switch back, or buffered text would go to the restored stream and
        // be missing from the result.
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        return readAll(m_file);
    }

private:
    QString m_file;
    int m_saved = -1;
};
} // namespace

class TestLogger : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fileEntryFormat_data();
    void fileEntryFormat();
    void logWritesConsoleAndBothFiles();
    void emptyMessage();
    void consoleOnly();
    void unopenableFileIsSkipped();
    void noDataFolderWritesNothing();
    void entriesFromThreadsStayWhole();
    void errorBoxDoesNotHoldUpOtherEntries();
    void shortened_data();
    void shortened();
    void hugeMessageStaysSmall();

private:
    // The data location the run began with, restored after each test because some tests redirect
    // it.
    QString m_dataHome;
    // Folder of the two log files, found anew before each test while the data location is still
    // intact.
    QString m_logs;
};

void TestLogger::initTestCase()
{
    // Qt's per-application data locations contain this name, so it is set before the first
    // DataPath call.
    QCoreApplication::setApplicationName(QStringLiteral("VelmorUpdater"));
    m_dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    MessageBox::scriptAnswers();
}

void TestLogger::init()
{
    m_logs = Utility::DataPath();
    // With an empty path the names below would turn into "/log.txt" and "/log-permanent.txt" in
    // the root folder.
    QVERIFY(!m_logs.isEmpty());
    QFile::remove(m_logs + "/log.txt");
    QFile::remove(m_logs + "/log-permanent.txt");
}

void TestLogger::cleanup()
{
    qputenv("XDG_DATA_HOME", m_dataHome.toUtf8());
    // unopenableFileIsSkipped leaves a folder under this name, which QFile::remove in init could
    // not delete.
    QDir(m_logs + "/log.txt").removeRecursively();
    MessageBox::takeRequests();
}

// The code is written in lower-case hexadecimal without a prefix: 255 gives "ff", and -1 gives
// "ffffffff", its 32-bit pattern. A line break within the message stays "\n", while the entry
// itself ends in "\r\n".
void TestLogger::fileEntryFormat_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("second");
    QTest::newRow("zero") << 0 << "started" << "0 : started\r\n";
    QTest::newRow("ff") << 255 << "x" << "ff : x\r\n";
    QTest::newRow("minus one") << -1 << "x" << "ffffffff : x\r\n";
    QTest::newRow("line break kept") << 0x100000 << "a\nb" << "100000 : a\nb\r\n";
}

void TestLogger::fileEntryFormat()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, second);
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    LogRecord record;
    record.message = message;
    record.code = code;
    QCOMPARE(Logger::FormatFileEntry(record, when), "- @ " + when.toString(Qt::TextDate) + "\r\n" + second);
}

void TestLogger::logWritesConsoleAndBothFiles()
{
    const QString message = QStringLiteral("به روز رسانی آغاز شد");
    // The stamp in the file has whole seconds only, so the lower bound is set back to allow for
    // the lost fraction.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    StderrCapture capture;
    Log(message, 0x100000);
    Log("second", 1);
    const QByteArray console = capture.take();
    // The console gets the text in the local encoding and without the code, which appears only in
    // the files.
    QCOMPARE(console, "Log: " + message.toLocal8Bit() + "\nLog: second\n");

    for (const char *name : {"/log.txt", "/log-permanent.txt"}) {
        const QByteArray bytes = readAll(m_logs + name);
        QVERIFY2(!bytes.startsWith("\xef\xbb\xbf"), name);
        const QStringList lines = QString::fromUtf8(bytes).split("\r\n");
        // Each entry is two lines, the stamp and the text, both closed by "\r\n". Two entries give
        // four separators and so five pieces, the last one empty.
        QCOMPARE(lines.size(), 5);  // two entries and the empty rest
        QVERIFY(lines[0].startsWith("- @ "));
        const QDateTime stamp = QDateTime::fromString(lines[0].mid(4), Qt::TextDate);
        QVERIFY2(stamp.isValid() && stamp >= before.addSecs(-1) && stamp <= QDateTime::currentDateTime(),
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], "100000 : " + message);
        QCOMPARE(lines[3], QStringLiteral("1 : second"));
        QCOMPARE(lines[4], QString());
    }
}

void TestLogger::emptyMessage()
{
    StderrCapture capture;
    // An empty message prints nothing on the console, yet both files get an entry with its code.
    Log(QString(), 0);
    QCOMPARE(capture.take(), QByteArray());
    for (const char *name : {"/log.txt", "/log-permanent.txt"})
        QVERIFY(readAll(m_logs + name).endsWith("\r\n0 : \r\n"));
}

void TestLogger::consoleOnly()
{
    StderrCapture capture;
    LogConsoleOnly("Error setting startup", 0);
    // Leaves no trace: the capture holds just the line before, and neither file comes into being.
    LogWithTag("0000abcd", "nothing");
    QCOMPARE(capture.take(), QByteArray("Log: Error setting startup\n"));
    QVERIFY(!QFile::exists(m_logs + "/log.txt"));
    QVERIFY(!QFile::exists(m_logs + "/log-permanent.txt"));
}

void TestLogger::unopenableFileIsSkipped()
{
    // A folder where "log.txt" should be cannot be opened (tests run as root).
    QVERIFY(QDir().mkpath(m_logs + "/log.txt"));
    Log("still logged", 7);
    // The failure of one file must not keep the entry from the other, nor bring up an error box.
    QVERIFY(readAll(m_logs + "/log-permanent.txt").endsWith("7 : still logged\r\n"));
    QVERIFY(MessageBox::takeRequests().isEmpty());
}

void TestLogger::noDataFolderWritesNothing()
{
    QTemporaryDir scratch;
    blockDataFolder(scratch.path());
    // A file written to a relative path by mistake would now show up in the scratch folder, where
    // only "blocker" is expected.
    QDir::setCurrent(scratch.path());
    // An empty data path joined with "/log.txt" would point at the root folder. Files that were
    // there before prove nothing, so the check is made only if there were none.
    const bool rootHadLog = QFile::exists("/log.txt") || QFile::exists("/log-permanent.txt");

    // Each call covers one message, and a single Log is expected to report the failure twice.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Unable to create data path"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Unable to create data path"));
    Log("nowhere to go", 0);
    QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"blocker"});
    if (!rootHadLog) {
        QVERIFY(!QFile::exists("/log.txt"));
        QVERIFY(!QFile::exists("/log-permanent.txt"));
    }
}

void TestLogger::entriesFromThreadsStayWhole()
{
    constexpr int threads = 4;
    constexpr int entries = 25;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([t] {
            for (int e = 0; e < entries; ++e)
                Logger::LogToFiles({QStringLiteral("thread %1 entry %2").arg(t).arg(e), t, {}, {}});
        });
        workers.last()->start();
    }
    for (QThread *worker : workers) {
        QVERIFY(worker->wait(10000));
        delete worker;
    }
    const QStringList lines = QString::fromUtf8(readAll(m_logs + "/log-permanent.txt")).split("\r\n");
    // 4 threads with 25 entries of two lines each make 200 lines, plus the empty piece after the
    // last separator: 201.
    QCOMPARE(lines.size(), threads * entries * 2 + 1);
    QSet<QString> seen;
    // The back-reference ties the code to the thread number in the message, so a line pieced
    // together from two threads does not match.
    const QRegularExpression second("^(\\d) : thread \\1 entry \\d+$");
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        QVERIFY2(lines[i].startsWith("- @ "), qPrintable(lines[i]));
        QVERIFY2(second.match(lines[i + 1]).hasMatch(), qPrintable(lines[i + 1]));
        seen.insert(lines[i + 1]);
    }
    // Every text is unique, so 100 different ones mean that none was lost or written twice.
    QCOMPARE(seen.size(), threads * entries);
}

void TestLogger::errorBoxDoesNotHoldUpOtherEntries()
{
    QTemporaryDir scratch;
    blockDataFolder(scratch.path());

    // The first entry's error box is real; while it is open another thread
    // logs, and its entry must not wait for the user to close the box.
    MessageBox::stopScripting();
    bool boxSeen = false;
    bool otherDone = false;
    QThread *other = QThread::create([] { Logger::LogToFiles({QStringLiteral("other"), 2, {}, {}}); });
    // Log blocks in the event loop of the real box, and that loop is what runs this timer
    // function.
    QTimer::singleShot(0, this, [&] {
        MessageBox::scriptAnswers();  // the boxes that follow are answered at once
        other->start();
        // The first box stays open during this wait, as the GUI thread is held here. If the other
        // entry had to wait for the box, three seconds would pass and otherDone would stay false.
        otherDone = other->wait(3000);
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                boxSeen = true;
                // Ends the box's event loop, which lets Log("first", 1) return.
                box->done(0);
            }
        }
    });
    Log("first", 1);
    // Even if the wait above timed out, the thread must have ended before it is deleted.
    QVERIFY(other->wait(10000));
    delete other;
    QCoreApplication::processEvents();  // the boxes the other thread handed over
    MessageBox::takeRequests();
    QVERIFY(boxSeen);
    QVERIFY(otherDone);
}

void TestLogger::shortened_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");
    // The marker is 37 characters plus the digits of the size: 41 for 1050, 39 for 60. With a
    // limit of 1024 that leaves 983, split into 491 at the head and 492 at the tail.
    const auto marker = [](int size) { return QString(" … [shortened: %1 characters in all] … ").arg(size); };
    const auto run = [](char c, int n) { return QString(n, QLatin1Char(c)); };
    QTest::newRow("as long as the limit stays") << "abcd" << 4 << "abcd";
    // The marker counts within the limit: a text a little longer than it
    // comes out shorter, not longer.
    QTest::newRow("a little longer than the limit")
        << run('a', 525) + run('b', 525) << 1024 << run('a', 491) + marker(1050) + run('b', 492);
    QTest::newRow("no shorter with the marker: whole") << "abcdef" << 4 << "abcdef";
    QTest::newRow("no room beside the marker: the marker alone") << run('x', 100) << 10 << marker(100);
    // A character outside the first plane is two UTF-16 units: never split.
    const QString face = QString::fromUcs4(U"\U0001F600", 1);
    // 50 less the marker's 39 leaves 11: 5 for the head and 6 for the tail. The fifth unit would
    // be the first half of the face, so the head stops after "abcd".
    QTest::newRow("no half character at the head")
        << "abcd" + face + run('y', 54) << 50 << "abcd" + marker(60) + run('y', 6);
    // Here the six units of the tail would begin with the second half of the face, so the tail
    // shrinks to "efghi".
    QTest::newRow("no half character at the tail")
        << run('y', 53) + face + "efghi" << 50 << run('y', 5) + marker(60) + "efghi";
}

void TestLogger::shortened()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    const QString result = Logger::Shortened(text, limit);
    QCOMPARE(result, expected);
    // Holds for every row: a text is either left alone or comes out truly shorter, even where the
    // marker alone exceeds the limit.
    QVERIFY(result == text || result.size() < text.size());
}

// A message that holds megabytes received from outside adds kilobytes, not
// megabytes, to the console and to each log file.
void TestLogger::hugeMessageStaysSmall()
{
    const QString huge = "webservice response Error:" + QString(8 * 1024 * 1024, QLatin1Char('x'));
    StderrCapture capture;
    Log(huge, 0);
    const QByteArray console = capture.take();
    // "Log: ", the entry at its bound, the line's end.
    QCOMPARE(QString::fromUtf8(console).size(), 5 + Logger::EntryLimit + 1);
    QVERIFY(console.startsWith("Log: webservice response Error:xxx"));
    // 8 * 1024 * 1024 = 8388608 letters and the 26 characters before them make 8388634.
    QVERIFY(console.contains("xxx … [shortened: 8388634 characters in all] … xxx"));
    QVERIFY(console.endsWith("xxx\n"));
    for (const char *name : {"/log.txt", "/log-permanent.txt"}) {
        const qint64 size = QFileInfo(m_logs + name).size();
        // The size is in bytes and includes the stamp line, the code and the longer "…"
        // characters, so it lies a little above the limit; 256 leaves room for these.
        QVERIFY2(size > Logger::EntryLimit && size < Logger::EntryLimit + 256, QByteArray::number(size).constData());
    }
}

// Creates a QApplication, which the real message box in this test needs.
QTEST_MAIN(TestLogger)
#include "tst_logger.moc"
