// The Wget downloader: reading Wget's lines (as described and as Debian's
// 1.21 prints them), and real downloads from a local server.
#include "copytool/treehelpers.h"
#include "core/utility.h"
#include "operations/externaltools.h"
#include "operations/fakescript.h"
#include "operations/httptestserver.h"
#include "operations/spyvalues.h"
#include "operations/wgetdownloader.h"
#include "operations/wgetoutput.h"

#include <QDirIterator>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

// Tests the reading of Wget's lines, exit codes and rates as plain functions, and then whole
// downloads through WgetDownloader. A download test sets UrlToDownload and PathToSave, calls
// CheckParameters() and then Run(), and judges the file, the error fields and the signals; the
// other side is an HttpTestServer or a shell script playing wget. The partial file, PathToSave
// with ".part" added, carries state between runs: a failed run leaves it, the next continues it, a
// clean end renames it. The last tests compare the MD5 taken during a download with that of the
// finished file.
QByteArray patternBody(int size)
{
    QByteArray body(size, '\0');
    // The term i / 251 shifts the pattern by one letter every 251 bytes, so it repeats only after
    // 251 * 26 = 6526 bytes instead of 26. A piece written at a wrong offset, such as a resumed
    // part, therefore shows in a comparison. Byte 0 is 'a', byte 1 is 'h'.
    for (int i = 0; i < size; ++i)
        body[i] = char('a' + (i * 7 + i / 251) % 26);
    return body;
}

// What md5sum says of the file now.
QString md5sum(const QString &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Md5).toHex());
}

bool appendFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // A short write counts as a failure too. The data is flushed when f is closed on return, so
    // the caller sees the longer file at once.
    return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(content) == content.size();
}


// The processes whose parent is pid, from /proc.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> found;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        bool number = false;
        const qint64 id = it.fileName().toLongLong(&number);
        if (!number)
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QByteArray stat = readFile(dir + QStringLiteral("/stat"));
        // Counting from the last ')' keeps a name with brackets from shifting the fields: "7 (a)
        // b) S 42" leaves "S 42", where field 0 is the state and field 1 the parent.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // A stat that came back empty, because the process ended after it was listed, splits into
        // a single field and is passed over.
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            found << id;
    }
    return found;
}

// Whether the process runs (it is neither gone nor dead); reaps it when it
// has become this test's own child and ended.
bool running(qint64 pid)
{
    ::waitpid(pid_t(pid), nullptr, WNOHANG);
    // The waitpid above does not block, and for a process that is not this test's child it merely
    // fails. A child that had ended is reaped by it, so its folder in /proc is gone here.
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    // The state is the single letter after the last ')': Z is a process that ended but was not
    // reaped, X a dead one.
    const QByteArray state = stat.mid(stat.lastIndexOf(')') + 2, 1);
    return state != "Z" && state != "X";
}

// Kills and reaps what the test did not see end.
struct Reaper {
    // Filled once the tool's process is known, and emptied again when the test has seen it end.
    QList<qint64> pids;
    // Runs on an early return from a failed check as well. SIGKILL cannot be held off, so the
    // blocking waitpid comes to an end, provided the process is this test's child by then.
    ~Reaper()
    {
        for (const qint64 pid : qAsConst(pids)) {
            ::kill(pid_t(pid), SIGKILL);
            ::waitpid(pid_t(pid), nullptr, 0);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
};

} // namespace

// QtTest runs the slots in the order declared, with a _data slot before the slot it feeds. Two
// tests change state outside their temporary folder: configurationFilesAreIgnored the environment
// and the home folder, killedProgramLeavesNoWget the subreaper setting of the process. A test
// added here should not count on either being left changed.
class TestWgetDownloader : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void receivedBytes_data();
    void receivedBytes();
    void anyLineStaysWithinBounds();
    void fractionAndStatus_data();
    void fractionAndStatus();
    void recordedRuns_data();
    void recordedRuns();
    void exitTexts_data();
    void exitTexts();
    void checkParameters_data();
    void checkParameters();
    void downloadWithProgress();
    void resumesAfterDrop();
    void continuesPartialFile();
    void serverError();
    void replacesExistingFile();
    void renameFails();
    void urlIsNeverAnOption();
    void configurationFilesAreIgnored();
    void silentServerEndsWithinTheBound();
    void silentToolIsEndedAsTimedOut();
    void lowestRate_data();
    void lowestRate();
    void tricklingServerEndsAsTooSlow();
    void killedProgramLeavesNoWget();
    void scriptedRuns_data();
    void scriptedRuns();
    void answerStatus_data();
    void answerStatus();
    void digestWhileDownloading_data();
    void digestWhileDownloading();
    void digestOfAChangingFile_data();
    void digestOfAChangingFile();
    void digestOfAFileStartedOver();
};

void TestWgetDownloader::lines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    // Only Size lines fill total, and only Progress lines fill percent, bytes and speed. A field
    // the line does not fill keeps its default: -1 for total and bytes, 0 for percent, empty for
    // speed.
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("speed");
    QTest::newRow("size") << "Length: 2097152 (2.0M) [application/zip]" << int(WgetLine::Size) << qint64(2097152)
                          << 0 << qint64(-1) << "";
    // The total is the full length, not the remaining part, so that fractions of a resumed
    // download count from the start of the file.
    QTest::newRow("size resumed") << "Length: 3145728 (3.0M), 2097152 (2.0M) remaining" << int(WgetLine::Size)
                                  << qint64(3145728) << 0 << qint64(-1) << "";
    QTest::newRow("size 3 GiB") << "Length: 3221225472 (3.0G)" << int(WgetLine::Size) << qint64(3221225472LL) << 0
                                << qint64(-1) << "";
    QTest::newRow("windows bar") << " 58% [=====>      ] 1,234,567   3.75M/s  eta 2s" << int(WgetLine::Progress)
                                 << qint64(-1) << 58 << qint64(1234567) << "3.75M/s";
    QTest::newRow("windows bar, no speed") << "58% [=====>   ] 1,234,567" << int(WgetLine::Progress) << qint64(-1)
                                           << 58 << qint64(1234567) << "";
    // This bar gives a rounded amount with a unit instead of a plain count: 264.00K is 264 * 1024
    // = 270336 bytes.
    QTest::newRow("debian bar") << "f.part                8%[>                   ] 264.00K  1.27MB/s"
                                << int(WgetLine::Progress) << qint64(-1) << 8 << qint64(264 * 1024) << "1.27MB/s";
    QTest::newRow("debian bar, gigabytes") << "big.7z  50%[=========>   ]   1.50G  10.2MB/s    eta 2m"
                                           << int(WgetLine::Progress) << qint64(-1) << 50
                                           << qint64(1610612736LL) << "10.2MB/s";
    // A speed that is not known yet is passed on as Wget prints it.
    QTest::newRow("debian first") << "f.part   0%[           ]       0  --.-KB/s" << int(WgetLine::Progress)
                                  << qint64(-1) << 0 << qint64(0) << "--.-KB/s";
    // Without a percentage the line is no Progress line, so the 1.23M in it is not read either.
    QTest::newRow("unknown length") << "f.part      [ <=>       ]   1.23M  3.4MB/s" << int(WgetLine::Other)
                                    << qint64(-1) << 0 << qint64(-1) << "";
    QTest::newRow("other") << "HTTP request sent, awaiting response... 200 OK" << int(WgetLine::Other)
                           << qint64(-1) << 0 << qint64(-1) << "";
    // Figures that do not fit 64 bits are unreadable, never cast.
    QTest::newRow("amount beyond 64 bits") << "big.7z  50%[====>   ]   99999999T  1MB/s" << int(WgetLine::Progress)
                                           << qint64(-1) << 50 << qint64(-1) << "1MB/s";
    // 400 digits lie beyond the largest double, about 1.8e308, so the amount must be turned down
    // before it is converted to an integer. The percentage is still used.
    QTest::newRow("amount beyond any double") << "b 50%[==> ] " + QString(400, '9') + ".0K" << int(WgetLine::Progress)
                                              << qint64(-1) << 50 << qint64(-1) << "";
    QTest::newRow("count beyond 64 bits") << "50% [==> ] 99,999,999,999,999,999,999" << int(WgetLine::Progress)
                                          << qint64(-1) << 50 << qint64(-1) << "";
    // A Length line is nothing without its figure, so it becomes Other. A bar with an unreadable
    // amount stays Progress, because its percentage remains.
    QTest::newRow("size beyond 64 bits") << "Length: 99999999999999999999 (x)" << int(WgetLine::Other) << qint64(-1)
                                         << 0 << qint64(-1) << "";
}

void TestWgetDownloader::receivedBytes_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("received");
    const qint64 max = std::numeric_limits<qint64>::max();
    // The line's own count is preferred to the percentage, which is coarser: 58% of 2097152 would
    // give 1216348.
    QTest::newRow("own figure") << "58% [=====>  ] 1,234,567" << qint64(2097152) << qint64(1234567);
    // No amount can be read from "x", so the percentage is taken of the total: 50% of 3000 is
    // 1500.
    QTest::newRow("percentage of the total") << "50%[==> ] x" << qint64(3000) << qint64(1500);
    // With neither an amount nor a total the answer is 0, not the -1 that marks an unknown figure
    // in WgetLine.
    QTest::newRow("no total") << "50%[==> ] x" << qint64(-1) << qint64(0);
    // A length near 2^63 times the percentage must not overflow.
    QTest::newRow("half of the largest") << "50%[==> ] x" << max << qint64(4611686018427387903LL);
    QTest::newRow("all of the largest") << "100%[==> ] x" << max << max;
    // A percentage over 100 is capped, so the received count cannot exceed the total.
    QTest::newRow("percentage over 100") << "250%[==> ] x" << max << max;
}

void TestWgetDownloader::receivedBytes()
{
    QFETCH(QString, line);
    QFETCH(qint64, total);
    QFETCH(qint64, received);
    const WgetLine parsed = ParseWgetLine(line);
    QCOMPARE(parsed.kind, WgetLine::Progress);
    QCOMPARE(WgetReceived(parsed, total), received);
    // The same rows check the fraction, among them the one with total -1, where no division by the
    // total is possible.
    const double fraction = WgetFraction(parsed, total);
    QVERIFY(fraction >= 0.0 && fraction <= 1.0);
}

void TestWgetDownloader::lines()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    QFETCH(qint64, bytes);
    QFETCH(QString, speed);
    const WgetLine parsed = ParseWgetLine(line);
    // All fields are compared in every row, so a row also holds the parser to the defaults of the
    // fields its line does not fill.
    QCOMPARE(int(parsed.kind), kind);
    QCOMPARE(parsed.total, total);
    QCOMPARE(parsed.percent, percent);
    QCOMPARE(parsed.bytes, bytes);
    QCOMPARE(parsed.speed, speed);
}

void TestWgetDownloader::anyLineStaysWithinBounds()
{
    // Lines of any figures, however long: fractions within 0 to 1, no
    // negative byte count, and nothing the sanitizers object to.
    QRandomGenerator random(7140);
    // Made of the characters the parser looks for, so that random lines often resemble bars and
    // lengths. The fixed seed above gives the same lines in every run, which lets a failure be
    // repeated.
    const QString alphabet = "0123456789,.%[]=> KMGT";
    for (int round = 0; round < 500; ++round) {
        // Odd rounds start like a size line, even ones like a bar with a file name. Between 1 and
        // 79 random characters follow, since the upper bound of bounded() is left out.
        QString line = round % 2 ? "Length: " : "f ";
        for (int i = random.bounded(1, 80); i > 0; --i)
            line += alphabet[random.bounded(alphabet.size())];
        const WgetLine parsed = ParseWgetLine(line);
        // An unknown total, an empty file, an ordinary one and the largest count: the values where
        // a division by zero or an overflow would show.
        for (const qint64 total : {qint64(-1), qint64(0), qint64(1000), std::numeric_limits<qint64>::max()}) {
            const double fraction = WgetFraction(parsed, total);
            QVERIFY2(fraction >= 0.0 && fraction <= 1.0, qPrintable(line));
            QVERIFY2(WgetReceived(parsed, total) >= 0, qPrintable(line));
        }
    }
}

void TestWgetDownloader::fractionAndStatus_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("status");
    // 1234567 / 2097152 is 0.5887. The status counts in units of 1048576 bytes, which gives 1.18
    // of 2.00, and an empty speed is shown as "-".
    QTest::newRow("bytes over total") << "58% [=====>  ] 1,234,567" << qint64(2097152) << 0.5887
                                      << "1.18 MB/2.00 MB @-";
    // Without a total the fraction falls back on the percentage. The status still prints the -1,
    // which rounds to -0.00 MB.
    QTest::newRow("no total yet") << "58% [=====>  ] 1,234,567  3.75M/s" << qint64(-1) << 0.58
                                  << "1.18 MB/-0.00 MB @3.75M/s";
    // A total of 0 must not lead to 0 / 0: the finished download of an empty file counts as 1.0.
    QTest::newRow("total 0") << "100% [======>] 0" << qint64(0) << 1.0 << "0.00 MB/0.00 MB @-";
    QTest::newRow("3 GiB") << "big.7z  50%[====>   ]   1.50G  10.2MB/s" << qint64(3221225472LL) << 0.5
                           << "1536.00 MB/3072.00 MB @10.2MB/s";
}

void TestWgetDownloader::fractionAndStatus()
{
    QFETCH(QString, line);
    QFETCH(qint64, total);
    QFETCH(double, fraction);
    QFETCH(QString, status);
    const WgetLine parsed = ParseWgetLine(line);
    QCOMPARE(parsed.kind, WgetLine::Progress);
    // The expected fractions are rounded to four digits, hence a tolerance instead of an exact
    // comparison.
    QVERIFY2(qAbs(WgetFraction(parsed, total) - fraction) < 0.0005, qPrintable(QString::number(WgetFraction(parsed, total))));
    QCOMPARE(WgetStatus(parsed.bytes, total, parsed.speed), status);
}

void TestWgetDownloader::recordedRuns_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("total");
    // The fraction the first bar must show: a resumed run starts at the part already there,
    // 1048576 of 3145728 bytes.
    QTest::addColumn<double>("first");
    QTest::newRow("download") << "wget-download-stderr.txt" << qint64(3145728) << 0.0;
    QTest::newRow("resumed") << "wget-resume-stderr.txt" << qint64(3145728) << 1.0 / 3;
    QTest::newRow("retried") << "wget-retry-stderr.txt" << qint64(200000) << 0.0;
}

void TestWgetDownloader::recordedRuns()
{
    QFETCH(QString, file);
    QFETCH(qint64, total);
    QFETCH(double, first);
    QByteArray output = readFile(QStringLiteral(VELMOR_FIXTURES_DIR "/tools/") + file);
    qint64 seenTotal = -1;
    QList<double> fractions;
    for (const QString &line : Utility::TakeLines(output, true)) {
        const WgetLine parsed = ParseWgetLine(line);
        // The order of the lines matters: a bar is measured against the last size seen before it,
        // and a bar ahead of any size line is given the total -1.
        if (parsed.kind == WgetLine::Size)
            seenTotal = parsed.total;
        else if (parsed.kind == WgetLine::Progress)
            fractions << WgetFraction(parsed, seenTotal);
    }
    QCOMPARE(seenTotal, total);
    // Needed before first() and last(), which must not be called on an empty list.
    QVERIFY(fractions.size() >= 2);
    QVERIFY(qAbs(fractions.first() - first) < 0.01);
    QVERIFY(qAbs(fractions.last() - 1.0) < 0.01);
}

void TestWgetDownloader::exitTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The text for the user. It is filled for some codes only and stays empty for the others,
    // while the English text is there for every row.
    QTest::addColumn<QString>("message");
    QTest::newRow("4") << 4 << "Network failure" << "خطای شبکه";
    QTest::newRow("6") << 6 << "Username/password authentication failure" << "";
    QTest::newRow("8") << 8 << "Server issued an error response" << "خطای سرور";
    QTest::newRow("forced") << 0x40010004 << "The application is forced to shut down" << "";
    // A code without a text of its own is named by its number.
    QTest::newRow("99") << 99 << "exit code 99" << "";
}

void TestWgetDownloader::exitTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(WgetExitText(code), text);
    QCOMPARE(WgetExitMessage(code), message);
}

void TestWgetDownloader::checkParameters_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("detail");
    QTest::newRow("tool") << "/nonexistent/wget" << "http://x/" << "/tmp/x" << "/nonexistent/wget not exists";
    QTest::newRow("url") << "" << "" << "/tmp/x" << "WgetDownloader.UrlToDownload not defined";
    QTest::newRow("path") << "" << "http://x/" << "" << "WgetDownloader.PathToSave not defined";
    QTest::newRow("fine") << "" << "http://x/" << "/tmp//x" << "";
}

void TestWgetDownloader::checkParameters()
{
    QFETCH(QString, tool);
    QFETCH(QString, url);
    QFETCH(QString, path);
    QFETCH(QString, detail);
    WgetDownloader d;
    // An empty column leaves the downloader's own ToolPath in place. That program has to exist on
    // the machine, or the "fine" row would fail on the tool.
    if (!tool.isEmpty())
        d.ToolPath = tool;
    d.UrlToDownload = url;
    d.PathToSave = path;
    QCOMPARE(d.CheckParameters(), detail.isEmpty());
    QCOMPARE(d.ErrorDetail, detail);
    QCOMPARE(d.ErrorTitle, detail.isEmpty() ? QString() : QString("خطا در دانلود فایل"));
    QCOMPARE(d.HasError, !detail.isEmpty());
}

void TestWgetDownloader::downloadWithProgress()
{
    const QByteArray body = patternBody(600000);
    // Pieces of 32768 bytes with a pause of 40 ms between them: 600000 bytes make 19 pieces, which
    // stretches the download to about 0.7 seconds, so that Wget draws its bar several times.
    HttpTestServer server(body, 32768, 40);
    QTemporaryDir tmp;
    WgetDownloader d;
    d.UrlToDownload = server.url("/update.7z");
    d.PathToSave = tmp.path() + "/update.7z";
    QSignalSpy progress(&d, &BaseAsyncWorker::ProgressChanged);
    QSignalSpy status(&d, &BaseAsyncWorker::StatusChanged);
    QVERIFY(d.CheckParameters());
    QVERIFY2(d.Run(), qPrintable(d.ErrorDetail));
    QCOMPARE(readFile(d.PathToSave), body);
    QVERIFY(!QFile::exists(d.PathToSave + ".part"));
    const QList<double> fractions = spyValues(progress);
    QVERIFY2(fractions.size() >= 3, qPrintable(QString::number(fractions.size())));
    QCOMPARE(fractions.last(), 1.0);
    // Progress may stand still but not go back, and it has to end at exactly 1.0.
    for (int i = 1; i < fractions.size(); ++i)
        QVERIFY(fractions[i] >= fractions[i - 1]);
    QVERIFY(!status.isEmpty());
    // 600000 / 1048576 is 0.572, shown as 0.57. The received part and the speed depend on the
    // moment of the last bar and are left open.
    QVERIFY2(status.last().at(0).toString().contains(" MB/0.57 MB @"), qPrintable(status.last().at(0).toString()));
}

void TestWgetDownloader::resumesAfterDrop()
{
    const QByteArray body = patternBody(200000);
    // The first answer is cut after 50000 bytes, so that a single Run() has to finish with a
    // second request.
    HttpTestServer server(body, 10000, 0, 50000);
    QTemporaryDir tmp;
    WgetDownloader d;
    d.UrlToDownload = server.url("/u.7z");
    d.PathToSave = tmp.path() + "/u.7z";
    QVERIFY(d.CheckParameters());
    QVERIFY2(d.Run(), qPrintable(d.ErrorDetail));
    QCOMPARE(readFile(d.PathToSave), body);
    // One entry per request: the first asks for the whole file, hence the empty range, and the
    // second goes on at byte 50000, where the first was cut.
    QCOMPARE(server.ranges(), (QStringList{"", "bytes=50000-"}));
}

void TestWgetDownloader::continuesPartialFile()
{
    const QByteArray body = patternBody(300000);
    HttpTestServer server(body);
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/u.7z";
    // Left by an earlier run that failed.
    QVERIFY(writeFile(path + ".part", body.left(120000)));
    WgetDownloader d;
    d.UrlToDownload = server.url("/u.7z");
    d.PathToSave = path;
    QSignalSpy progress(&d, &BaseAsyncWorker::ProgressChanged);
    QVERIFY(d.CheckParameters());
    QVERIFY2(d.Run(), qPrintable(d.ErrorDetail));
    // A single request, starting right after the 120000 bytes that were there. A download from the
    // start would show an empty range.
    QCOMPARE(server.ranges(), QStringList{"bytes=120000-"});
    QCOMPARE(readFile(path), body);
    // The first bar already counts the old part: 120000 / 300000 is 0.4, with a little room for
    // rounding.
    QVERIFY(spyValues(progress).first() >= 0.39);
}

void TestWgetDownloader::serverError()
{
    HttpTestServer server("x");
    QTemporaryDir tmp;
    WgetDownloader d;
    d.UrlToDownload = server.url("/missing");
    d.PathToSave = tmp.path() + "/m.7z";
    QSignalSpy progress(&d, &BaseAsyncWorker::ProgressChanged);
    QVERIFY(d.CheckParameters());
    QVERIFY(!d.Run());
    QVERIFY(d.HasError);
    QCOMPARE(d.ErrorTitle, QString("خطا در دانلود کردن فایلها"));
    QCOMPARE(d.ErrorMessage, QString("خطای سرور"));
    QVERIFY2(d.ErrorDetail.startsWith("wget.exe error: Server issued an error response, output: "),
             qPrintable(d.ErrorDetail));
    QVERIFY(d.ErrorDetail.contains("404"));
    // A failed run reports 1.0 as well, so whoever watches the progress still sees it end.
    QCOMPARE(spyValues(progress), QList<double>{1.0});
    QVERIFY(!QFile::exists(d.PathToSave));
}

void TestWgetDownloader::replacesExistingFile()
{
    const QByteArray body = patternBody(1000);
    HttpTestServer server(body);
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/u.7z";
    // The download goes to the partial file, so this older one has to be replaced by the final
    // rename rather than block it.
    QVERIFY(writeFile(path, "an older download"));
    WgetDownloader d;
    d.UrlToDownload = server.url("/u.7z");
    d.PathToSave = path;
    QVERIFY(d.CheckParameters());
    QVERIFY2(d.Run(), qPrintable(d.ErrorDetail));
    QCOMPARE(readFile(path), body);
    QVERIFY(!QFile::exists(path + ".part"));
}

void TestWgetDownloader::renameFails()
{
    const QByteArray body = patternBody(1000);
    HttpTestServer server(body);
    QTemporaryDir tmp;
    // A folder of that name: nothing can be renamed over it.
    const QString path = tmp.path() + "/u.7z";
    QVERIFY(writeFile(path + "/inside", "kept"));
    WgetDownloader d;
    d.UrlToDownload = server.url("/u.7z");
    d.PathToSave = path;
    QVERIFY(d.CheckParameters());
    // The transfer itself succeeds here. Run() fails at the rename alone, which is why the
    // complete partial file is still there below.
    QVERIFY(!d.Run());
    const QString text = "Unable to rename " + path + ".part into " + path;
    QCOMPARE(d.ErrorDetail, text);
    QCOMPARE(d.ErrorMessage, text);
    QCOMPARE(readFile(path + "/inside"), QByteArray("kept"));
    QCOMPARE(readFile(path + ".part"), body);
}

void TestWgetDownloader::urlIsNeverAnOption()
{
    QTemporaryDir tmp;
    WgetDownloader d;
    // Taken as an option, this would make Wget write to "evil". It is handed over after "--", so
    // Wget treats it as an address and fails on it.
    d.UrlToDownload = "--output-document=" + tmp.path() + "/evil";
    d.PathToSave = tmp.path() + "/u.7z";
    QVERIFY(d.CheckParameters());
    QVERIFY(!d.Run());
    QVERIFY(d.ErrorDetail.startsWith("wget.exe error: "));
    QVERIFY(!QFile::exists(tmp.path() + "/evil"));
}

void TestWgetDownloader::configurationFilesAreIgnored()
{
    // Settings that would make a download endless and silence its progress.
    QTemporaryDir tmp;
    const QByteArray settings = "tries = 0\nread_timeout = 900\nquiet = on\noutput_document = " + tmp.path().toUtf8()
        + "/elsewhere\n";
    QVERIFY(writeFile(tmp.path() + "/wgetrc", settings));
    QVERIFY(writeFile(QDir::homePath() + "/.wgetrc", settings));
    // Wget takes its settings from the file WGETRC names, or else from .wgetrc in the home folder,
    // so both places carry them.
    qputenv("WGETRC", (tmp.path() + "/wgetrc").toUtf8());
    const QByteArray body = patternBody(300000);
    HttpTestServer server(body, 32768, 20);
    WgetDownloader d;
    d.UrlToDownload = server.url("/u.7z");
    d.PathToSave = tmp.path() + "/u.7z";
    QSignalSpy progress(&d, &BaseAsyncWorker::ProgressChanged);
    QSignalSpy status(&d, &BaseAsyncWorker::StatusChanged);
    QVERIFY(d.CheckParameters());
    const bool ok = d.Run();
    // The environment is restored before the result is judged: a failing QVERIFY2 returns at once
    // and would leave the variable set for the tests that follow.
    qunsetenv("WGETRC");
    QFile::remove(QDir::homePath() + "/.wgetrc");
    QVERIFY2(ok, qPrintable(d.ErrorDetail));
    QCOMPARE(readFile(d.PathToSave), body);
    QVERIFY(!QFile::exists(tmp.path() + "/elsewhere"));
    QVERIFY(spyValues(progress).size() >= 2);
    QVERIFY(!status.isEmpty());
    QVERIFY2(status.last().at(0).toString().contains(" MB/0.29 MB @"), qPrintable(status.last().at(0).toString()));
}

void TestWgetDownloader::silentServerEndsWithinTheBound()
{
    HttpTestServer server("x");
    QTemporaryDir tmp;
    WgetDownloader d;
    d.UrlToDownload = server.url("/silent");
    d.PathToSave = tmp.path() + "/s.7z";
    // Two tries with a read time-out of one second and a short wait between them take a few
    // seconds, far below the 60 seconds allowed.
    d.Bounds.tries = 2;
    d.Bounds.waitRetrySeconds = 1;
    d.Bounds.readTimeoutSeconds = 1;
    QVERIFY(d.CheckParameters());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!d.Run());
    // Wget's own defaults would hold it for hours.
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(d.ErrorDetail.startsWith("wget.exe error: Network failure, output: "), qPrintable(d.ErrorDetail));
    // One read error per try shows that the bound on the tries was kept, and that Wget gave up by
    // itself instead of being ended from outside.
    QCOMPARE(d.ErrorDetail.count("Read error"), 2);
    QCOMPARE(d.ErrorMessage, QString("خطای شبکه"));
}

void TestWgetDownloader::silentToolIsEndedAsTimedOut()
{
    QTemporaryDir tmp;
    WgetDownloader d;
    // A Wget that hangs past every wait of its own.
    d.ToolPath = writeScript(tmp.path() + "/wget", "echo 'Length: 10 (10B)' >&2; exec sleep 60");
    // Together these bounds bring the permitted silence down to one second, the figure ErrorDetail
    // names below.
    d.Bounds = {1, 0, 0, 0, 0, 1, {}};
    d.UrlToDownload = "http://127.0.0.1:9/u.7z";
    d.PathToSave = tmp.path() + "/u.7z";
    QSignalSpy progress(&d, &BaseAsyncWorker::ProgressChanged);
    // Has to be registered before Run(), and the test fails if the message does not come. The code
    // is left open, since a program that was ended has no exit code of its own choosing.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^wget\\.exe exited with exit code -?\\d+ and timed out exit$"));
    QVERIFY(d.CheckParameters());
    QVERIFY(!d.Run());
    QCOMPARE(d.ErrorTitle, QString("خطا در دانلود کردن فایلها"));
    // What the tool had written before it fell silent is kept in the detail, line feed included.
    QCOMPARE(d.ErrorDetail, QString("wget.exe timed out: no output for 1 seconds, output: Length: 10 (10B)\n"));
    QCOMPARE(d.ErrorMessage, QString("خطای شبکه"));
    QCOMPARE(spyValues(progress), QList<double>{1.0});
}

void TestWgetDownloader::lowestRate_data()
{
    // At least 100 bytes in every window of a second.
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<int>("slowAt");  // the sample judged too slow; -1: none
    QTest::addColumn<QString>("detail");
    QTest::newRow("steady") << QList<qint64>{500, 1000, 1500, 2000} << QList<qint64>{60, 120, 180, 240} << -1 << "";
    // The bound itself is still fast enough: 100 bytes in a window of one second pass, 99 would
    // not.
    QTest::newRow("exactly the lowest") << QList<qint64>{1000, 2000} << QList<qint64>{100, 200} << -1 << "";
    // One millisecond short of the window, even a count of 0 is no reason to stop.
    QTest::newRow("not judged before the window ends") << QList<qint64>{999} << QList<qint64>{0} << -1 << "";
    // The sample at 400 ms is too early to judge. At 1000 ms 50 bytes have come since the start,
    // so sample 1 is the slow one.
    QTest::newRow("trickle") << QList<qint64>{400, 1000} << QList<qint64>{20, 50} << 1
                             << "50 bytes in 1 seconds, fewer than 100";
    // The first window passes with 5000 bytes and the next starts there: 5099 - 5000 = 99 bytes by
    // 2500 ms. The lowest count is not scaled up for the longer 1.5 seconds, and the early speed
    // does not make up for the stall.
    QTest::newRow("fast, then stalled") << QList<qint64>{1000, 2500} << QList<qint64>{5000, 5099} << 1
                                        << "99 bytes in 1.5 seconds, fewer than 100";
    // A file started over begins a new window instead of a negative count.
    QTest::newRow("count went down") << QList<qint64>{1000, 2000, 3000} << QList<qint64>{500, 10, 20} << 2
                                     << "10 bytes in 1 seconds, fewer than 100";
}

void TestWgetDownloader::lowestRate()
{
    QFETCH(QList<qint64>, times);
    QFETCH(QList<qint64>, counts);
    QFETCH(int, slowAt);
    QFETCH(QString, detail);
    RateWatch watch(LowestRate{100, 1000});
    // Times and counts are handed in, so the rows need no real waiting. The first window starts at
    // time 0 with 0 bytes.
    watch.start(0, 0);
    int slow = -1;
    // Stops at the first slow sample, so that detail() still describes that one.
    for (int i = 0; i < times.size() && slow < 0; ++i) {
        if (watch.tooSlow(times[i], counts[i]))
            slow = i;
    }
    QCOMPARE(slow, slowAt);
    if (slow >= 0)
        QCOMPARE(watch.detail(), detail);
}

void TestWgetDownloader::tricklingServerEndsAsTooSlow()
{
    // A byte every 50 ms stays within every read time-out of Wget's.
    const QByteArray body = patternBody(400);
    HttpTestServer server(body, 1, 50);
    QTemporaryDir tmp;
    WgetDownloader d;
    d.UrlToDownload = server.url("/t.7z");
    d.PathToSave = tmp.path() + "/t.7z";
    // 1000 bytes are demanded per 1000 ms while the server sends about 20, so the first full
    // window already ends the run. The whole body would take some 20 seconds.
    d.Bounds.lowestRate = {1000, 1000};
    QVERIFY(d.CheckParameters());
    QVERIFY(!d.Run());
    QCOMPARE(d.ErrorTitle, QString("خطا در دانلود کردن فایلها"));
    QCOMPARE(d.ErrorMessage, QString("خطای شبکه"));
    QVERIFY2(d.ErrorDetail.startsWith("wget.exe download too slow: "), qPrintable(d.ErrorDetail));
    QVERIFY2(d.ErrorDetail.contains(" seconds, fewer than 1000, output: "), qPrintable(d.ErrorDetail));
    // What did arrive stays for the next run to continue.
    QVERIFY(!QFile::exists(d.PathToSave));
    QVERIFY(body.startsWith(readFile(d.PathToSave + ".part")));
}

void TestWgetDownloader::killedProgramLeavesNoWget()
{
    // Orphans of this test's children become its own, so that a Wget
    // outliving its program is seen here (and reaped).
    Reaper reaper;
    // Set before the program starts. At the end of the test the locals go in reverse order: the
    // QProcess first, then the Reaper, so a Wget left over has become this test's child by the
    // time it is waited for.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    HttpTestServer server("x");
    QTemporaryDir tmp;
    QProcess program;
    // The download runs in a program of its own, because that program is to be killed with
    // SIGKILL, which leaves it no chance to end its Wget itself.
    program.start(QStringLiteral(VELMOR_BIN_DIR "/velmor-test-wgetchild"),
                  {server.url("/silent"), tmp.path() + "/s.7z"});
    QVERIFY(program.waitForStarted());
    // A request seen by the server proves that Wget is up and now waits for an answer. Killing the
    // program earlier might find no Wget at all.
    QTRY_VERIFY_WITH_TIMEOUT(!server.ranges().isEmpty(), 30000);
    const QList<qint64> tools = childrenOf(program.processId());
    QCOMPARE(tools.size(), 1);
    reaper.pids = tools;
    QCOMPARE(::kill(pid_t(program.processId()), SIGKILL), 0);
    QVERIFY(program.waitForFinished());
    // Ended: gone, or dead and not yet reaped.
    QTRY_VERIFY_WITH_TIMEOUT(!running(tools.first()), 30000);
    // The process has ended and may already be reaped, so its number could belong to another one.
    // The Reaper must not send it a signal any more.
    reaper.pids.clear();
}

void TestWgetDownloader::scriptedRuns_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("message");
    QTest::newRow("success") << QByteArray("exit 0") << true << "" << "" << "";
    QTest::newRow("network failure") << QByteArray("exit 4") << false << "خطا در دانلود کردن فایلها"
                                     << "wget.exe error: Network failure, output: Length: 10 (10B)\n"
                                     << "خطای شبکه";
    QTest::newRow("authentication") << QByteArray("exit 6") << false << "خطا در دانلود کردن فایلها"
                                    << "wget.exe error: Username/password authentication failure, output: "
                                       "Length: 10 (10B)\n"
                                    << "";
    // A crash is reported without the output and without a message for the user, unlike the rows
    // with an exit code.
    QTest::newRow("crash") << QByteArray("kill -SEGV $$") << false << "خطا در دانلود کردن فایلها"
                           << "wget.exe crashed" << "";
}

void TestWgetDownloader::scriptedRuns()
{
    QFETCH(QByteArray, ending);
    QFETCH(bool, ok);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(QString, message);
    QTemporaryDir tmp;
    // The script below finds the partial file in $4, since the arguments begin with -c,
    // --progress=bar:force, -O and the path. A change in their order breaks the script as well as
    // the comparison of the arguments.
    WgetDownloader d;
    // Records its arguments, writes the partial file it is given, then ends as told.
    d.ToolPath = writeScript(tmp.path() + "/wget", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                                                   "echo 'Length: 10 (10B)' >&2; printf 0123456789 > \"$4\"; "
                                                   + ending);
    // The blank and the "&" must reach the tool unchanged in a single argument; the recorded list
    // below shows the address on one line.
    d.UrlToDownload = "http://127.0.0.1:9/a b/u.7z?x=1&y=2";
    d.PathToSave = tmp.path() + "/u.7z";
    QSignalSpy progress(&d, &BaseAsyncWorker::ProgressChanged);
    // In the "exit" rows mid(5) cuts "exit " off, so that "exit 4" expects code 4. The code after
    // a crash is not fixed.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(
        ending.startsWith("exit ") ? "^wget\\.exe exited with exit code " + ending.mid(5) + " and normal exit$"
                                   : QByteArray("^wget\\.exe exited with exit code -?\\d+ and crash exit$")));
    // An expected message that does not appear fails the test, so this one is registered for the
    // successful row only.
    if (ok)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^download success in [0-9.]+seconds$"));
    QVERIFY(d.CheckParameters());
    QCOMPARE(d.Run(), ok);
    // Bounded on the command line, no configuration file read.
    QCOMPARE(readFile(tmp.path() + "/args"),
             ("-c\n--progress=bar:force\n-O\n" + tmp.path() + "/u.7z.part\n--no-config\n--verbose\n--tries=5\n"
              "--waitretry=10\n--dns-timeout=30\n--connect-timeout=30\n--read-timeout=60\n--\n" + d.UrlToDownload + "\n")
                 .toUtf8());
    QCOMPARE(d.HasError, !ok);
    QCOMPARE(d.ErrorTitle, title);
    QCOMPARE(d.ErrorDetail, detail);
    QCOMPARE(d.ErrorMessage, message);
    // The script prints a size but no bar, so the closing 1.0 is the only progress there is,
    // whether the run succeeds or not.
    QCOMPARE(spyValues(progress), QList<double>{1.0});
    // Only a clean end gives the file its name; otherwise the partial file
    // stays for the next run to continue.
    QCOMPARE(readFile(ok ? d.PathToSave : d.PathToSave + ".part"), QByteArray("0123456789"));
    QCOMPARE(QFile::exists(d.PathToSave + ".part"), !ok);
}

void TestWgetDownloader::answerStatus_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("status");
    QTest::newRow("whole") << "HTTP request sent, awaiting response... 200 OK" << 200;
    QTest::newRow("partial") << "HTTP request sent, awaiting response... 206 Partial Content" << 206;
    QTest::newRow("complete") << "HTTP request sent, awaiting response... 416 Requested Range Not Satisfiable"
                              << 416;
    // An answer line that was cut before its figure gives -1, the same as a line that is no
    // answer.
    QTest::newRow("no figure") << "HTTP request sent, awaiting response... " << -1;
    // The figure must have exactly three digits: 2000 is not to be read as 200.
    QTest::newRow("too many figures") << "HTTP request sent, awaiting response... 2000 OK" << -1;
    QTest::newRow("length") << "Length: 200000 (195K), 150000 (146K) remaining" << -1;
}

void TestWgetDownloader::answerStatus()
{
    QFETCH(QString, line);
    QFETCH(int, status);
    QCOMPARE(WgetAnswerStatus(line), status);
}

void TestWgetDownloader::digestWhileDownloading_data()
{
    QTest::addColumn<int>("before");      // bytes of the body in the partial file left before
    QTest::addColumn<qint64>("cutAfter"); // the first answer drops after these bytes
    QTest::addColumn<bool>("ranges");     // the server honours ranges
    QTest::addColumn<QByteArray>("older"); // an archive already at the path
    // Whether the digest taken during the download may be used. If not, Digest.md5 is empty and
    // the check has to read the file.
    QTest::addColumn<bool>("trusted");
    QTest::newRow("fresh") << 0 << qint64(-1) << true << QByteArray() << true;
    QTest::newRow("resumed") << 120000 << qint64(-1) << true << QByteArray() << true;
    QTest::newRow("resumed after a drop") << 0 << qint64(50000) << true << QByteArray() << true;
    // Wget appends what follows its partial file; whether it has started
    // over is not known, so the file is read again.
    QTest::newRow("range ignored") << 120000 << qint64(-1) << false << QByteArray() << false;
    // The older archive is as long as the new one but holds other bytes, so a digest of the wrong
    // file could not be told by its size.
    QTest::newRow("archive already there") << 0 << qint64(-1) << true << patternBody(400000).right(300000)
                                           << true;
}

void TestWgetDownloader::digestWhileDownloading()
{
    QFETCH(int, before);
    QFETCH(qint64, cutAfter);
    QFETCH(bool, ranges);
    QFETCH(QByteArray, older);
    QFETCH(bool, trusted);
    const QByteArray body = patternBody(300000);
    HttpTestServer server(body, 16384, 1, cutAfter, ranges);
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/u.7z";
    if (before > 0)
        QVERIFY(writeFile(path + ".part", body.left(before)));
    // Null, not merely empty, means that no archive is there: the other rows pass a default
    // QByteArray().
    if (!older.isNull())
        QVERIFY(writeFile(path, older));
    WgetDownloader d;
    d.UrlToDownload = server.url("/u.7z");
    d.PathToSave = path;
    QVERIFY(d.CheckParameters());
    QVERIFY2(d.Run(), qPrintable(d.ErrorDetail));
    QCOMPARE(readFile(path), body);
    // The check's digest is md5sum's, whichever way it was taken.
    QCOMPARE(DownloadedFileMd5(d.Digest, path), md5sum(path));
    // Told apart from the comparison above, which also holds when the file is read again: here the
    // digest must have come from the download itself, or be missing.
    QCOMPARE(d.Digest.md5, trusted ? md5sum(path) : QString());
}

void TestWgetDownloader::digestOfAChangingFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("grows") << "append" << true;
    // Bytes already taken into the digest cannot be taken out again, so a file cut from 100000 to
    // 60000 bytes costs the digest its trust.
    QTest::newRow("shrinks") << "truncate" << false;
    // 200 announces the whole file from its start. The digest is given up on that line alone,
    // although the file then merely grows, as in the 206 row.
    QTest::newRow("started over") << "answer 200" << false;
    QTest::newRow("partial content answer") << "answer 206" << true;
    QTest::newRow("replaced") << "replace" << false;
}

void TestWgetDownloader::digestOfAChangingFile()
{
    QFETCH(QString, change);
    QFETCH(bool, trusted);
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/u.7z.part";
    QVERIFY(writeFile(path, patternBody(100000)));
    // The digest follows a file that something else writes. It has to be started before the
    // changes below, and finish() hands over the result.
    GrowingFileDigest digest(path);
    digest.start();
    // Each change comes once the reading has passed what was there.
    QTRY_COMPARE(digest.bytesRead(), qint64(100000));
    if (change == "append") {
        QVERIFY(appendFile(path, "more"));
    } else if (change == "truncate") {
        QVERIFY(QFile::resize(path, 60000));
    } else if (change.startsWith("answer ")) {
        // mid(7) drops "answer " and leaves the status, so writerLine() gets a line such as Wget
        // prints before it writes.
        digest.writerLine("HTTP request sent, awaiting response... " + change.mid(7) + " OK");
        QVERIFY(appendFile(path, "more"));
    } else {
        // 100004 bytes is also the size after appending "more", and the first 100000 bytes are the
        // same as before. Only its being another file gives the replacement away.
        QVERIFY(writeFile(path + ".new", patternBody(100004)));
        // QFile::rename does not overwrite, so the old file is removed first.
        QVERIFY(QFile::remove(path) && QFile::rename(path + ".new", path));
    }
    const TakenDigest taken = digest.finish();
    QCOMPARE(taken.md5, trusted ? md5sum(path) : QString());
    QCOMPARE(DownloadedFileMd5(taken, path), md5sum(path));
    // Once the file changes after the reading, it is read again.
    QVERIFY(appendFile(path, "x"));
    // The taken digest no longer fits the longer file, so the result must be that of a new reading
    // and not the stored one.
    QCOMPARE(DownloadedFileMd5(taken, path), md5sum(path));
    QVERIFY(QFile::remove(path));
    // A file that is gone gives an empty digest, not the one taken earlier.
    QCOMPARE(DownloadedFileMd5(taken, path), QString());
}

void TestWgetDownloader::digestOfAFileStartedOver()
{
    // A Wget that answers "200 OK" to its continued download and writes the
    // file anew from its start.
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/u.7z";
    // 5000 bytes are fewer than the script writes, as its number alone is padded to 6000 digits.
    // By size the file seems to have grown, and the answer line is what tells that it was started
    // over.
    QVERIFY(writeFile(path + ".part", patternBody(5000)));
    WgetDownloader d;
    // The script shifts its arguments until -O comes first, so $2 is the partial file wherever the
    // option stands. The ">" empties that file before the new content goes in.
    d.ToolPath = writeScript(tmp.path() + "/wget",
                             "while [ \"$1\" != -O ]; do shift; done; part=\"$2\"\n"
                             "echo 'HTTP request sent, awaiting response... 200 OK' >&2\n"
                             "printf 'new content, longer than the partial file: %06000d' 0 > \"$part\"");
    d.UrlToDownload = "http://127.0.0.1:9/u.7z";
    d.PathToSave = path;
    QVERIFY(d.CheckParameters());
    QVERIFY2(d.Run(), qPrintable(d.ErrorDetail));
    QVERIFY(readFile(path).startsWith("new content"));
    // The download succeeds, yet its digest is dropped, because it may have begun with the old
    // 5000 bytes. The comparison below then rests on reading the file.
    QCOMPARE(d.Digest.md5, QString());
    QCOMPARE(DownloadedFileMd5(d.Digest, path), md5sum(path));
}

QTEST_GUILESS_MAIN(TestWgetDownloader)
#include "tst_wgetdownloader.moc"
