// The copy tool: its progress lines, and the real program's command line,
// output lines and exit codes.
#include "copytool/cfileopprogsinkapp.h"
#include "copytool/copytool.h"
#include "copytool/treehelpers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Calls = QList<QPair<int, int>>;  // (total, done)

namespace {

const QString toolPath = QStringLiteral(VELMOR_BIN_DIR "/external tools/ifileop copy/copy");

// exitCode stays -1 unless the tool ran to a normal end, so a failed start, crash or timeout
// matches none of the codes the tests expect.
struct ToolRun {
    int exitCode = -1;
    QStringList lines;
    QByteArray raw;
};

ToolRun runTool(const QStringList &args)
{
    QProcess p;
    // With the null device as input, a read in the tool gets end of file at once instead of
    // waiting.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(toolPath, args);
    ToolRun run;
    // waitForFinished is also false when the program could not start. The lists are then empty, so
    // callers compare exitCode before they use lines.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = p.exitCode();
    run.raw = p.readAllStandardOutput();
    // Dropping empty parts removes the one after the last line break; raw keeps the exact bytes
    // for tests that care about line ends.
    run.lines = QString::fromUtf8(run.raw).split('\n', Qt::SkipEmptyParts);
    return run;
}

} // namespace

class TestCopyTool : public QObject {
    Q_OBJECT
private slots:
    void progressLines_data();
    void progressLines();
    void postCopyItem_data();
    void postCopyItem();
    void usage_data();
    void usage();
    void copiesEverything();
    void failures_data();
    void failures();
};

void TestCopyTool::progressLines_data()
{
    QTest::addColumn<Calls>("calls");
    QTest::addColumn<QStringList>("lines");
    // Of 200 units, 1 is half a percent and writes nothing, 2 reaches 1% and writes a line, 3 is
    // still 1%, and 4 reaches 2%.
    QTest::newRow("whole percents only")
        << Calls{{200, 0}, {200, 1}, {200, 2}, {200, 3}, {200, 4}}
        << QStringList{"progress:\t2/200", "progress:\t4/200"};
    // A zero total must not be divided by, and repeating the same call adds no second line.
    QTest::newRow("total 0 once")
        << Calls{{0, 0}, {0, 0}} << QStringList{"progress:\t0/0"};
    // 0x40000000 times 100 no longer fits 32 bits, so a percentage worked out that narrowly would
    // go wrong here. The steps are 50% and 100%.
    QTest::newRow("large units") << Calls{{0x7FFFFFFF, 0x40000000}, {0x7FFFFFFF, 0x7FFFFFFF}}
                                 << QStringList{"progress:\t1073741824/2147483647",
                                                "progress:\t2147483647/2147483647"};
}

void TestCopyTool::progressLines()
{
    QFETCH(Calls, calls);
    QFETCH(QStringList, lines);
    QStringList written;
    // The sink hands over each line without a line break, and must answer S_OK even for calls that
    // write nothing.
    CFileOpProgSinkApp sink([&](const QByteArray &line) { written << QString::fromUtf8(line); });
    for (const auto &c : calls)
        QCOMPARE(sink.UpdateProgress(quint32(c.first), quint32(c.second)), fileop::S_OK);
    QCOMPARE(written, lines);
}

void TestCopyTool::postCopyItem_data()
{
    QTest::addColumn<int>("copyResult");
    QTest::addColumn<QByteArray>("copyContent");  // "" = no copy there
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("line");  // %1 = source path
    QTest::newRow("copied whole") << 0 << QByteArray("12345") << 0 << "";
    // ERROR_DISK_FULL is 0x70; placed in the low 16 bits of 0x80070000 it gives the 0x80070070 in
    // the line.
    QTest::newRow("failed") << int(fileop::HRESULT_FROM_WIN32(fileop::ERROR_DISK_FULL)) << QByteArray() << 0
                            << "copy failure:\t%1\t0x80070070";
    // Only a result of exactly 0 counts as copied: 1 is not an error code, yet it is reported
    // although the sizes match.
    QTest::newRow("other success code") << 1 << QByteArray("12345") << 0 << "copy failure:\t%1\t0x00000001";
    // The source has 5 bytes and the copy 3. This is the one row where the sink answers something
    // other than 0.
    QTest::newRow("sizes differ") << 0 << QByteArray("123") << 1 << "invalid copy:\t%1";
    QTest::newRow("copy missing") << 0 << QByteArray() << 0 << "size check failure:\t%1";
}

void TestCopyTool::postCopyItem()
{
    QFETCH(int, copyResult);
    QFETCH(QByteArray, copyContent);
    QFETCH(int, answer);
    QFETCH(QString, line);
    QTemporaryDir tmp;
    const QString source = tmp.path() + "/f.bin", copy = tmp.path() + "/copy.bin";
    QVERIFY(writeFile(source, "12345"));
    if (!copyContent.isEmpty())
        QVERIFY(writeFile(copy, copyContent));
    fileop::ShellItem item, folder;
    QCOMPARE(fileop::ShellItem::CreateFromParsingName(source, &item), fileop::S_OK);
    QCOMPARE(fileop::ShellItem::CreateFromParsingName(tmp.path(), &folder), fileop::S_OK);
    QStringList written;
    CFileOpProgSinkApp sink([&](const QByteArray &l) { written << QString::fromUtf8(l); });
    // ForPath also takes a path with no file behind it, which the "copy missing" row relies on.
    QCOMPARE(sink.PostCopyItem(0, item, folder, "copy.bin", copyResult, fileop::ShellItem::ForPath(copy)), answer);
    QCOMPARE(written, line.isEmpty() ? QStringList() : QStringList{line.arg(source)});
    // Each line written here stands for one counted failure, so the count is 0 or 1.
    QCOMPARE(sink.failures(), written.size());
}

void TestCopyTool::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("one") << QStringList{"/tmp"};
}

void TestCopyTool::usage()
{
    QFETCH(QStringList, args);
    const ToolRun run = runTool(args);
    QCOMPARE(run.exitCode, 1);
    // Compared with the raw bytes because the text must end without a line break.
    QCOMPARE(run.raw, QByteArray("usage: copy.exe 'c:\\temp' 'c:\\temp2'"));
}

void TestCopyTool::copiesEverything()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    QVERIFY(writeFile(src + "/a.bin", QByteArray(300000, 'a')));
    QVERIFY(writeFile(src + "/.hidden", "h"));
    QVERIFY(writeFile(src + "/sub/deep/b.txt", "b"));
    QVERIFY(writeFile(dst + "/a.bin", "old"));
    // Three arguments: the first is ignored.
    const ToolRun run = runTool({"ignored", src, dst});
    QCOMPARE(run.exitCode, 0);
    // The destination path comes before any progress or failure line.
    QCOMPARE(run.lines.first(), dst);
    QVERIFY(run.lines.filter("failure").isEmpty());
    QVERIFY(run.lines.size() >= 2);
    // The back reference \1 demands the same number on both sides: 7/7 matches, 6/7 does not.
    QRegularExpression last("^progress:\\t(\\d+)/(\\1)$");
    QVERIFY2(last.match(run.lines.last()).hasMatch(), qPrintable(run.lines.last()));
    QCOMPARE(readFile(dst + "/a.bin"), QByteArray(300000, 'a'));
    QCOMPARE(readFile(dst + "/.hidden"), QByteArray("h"));
    QCOMPARE(readFile(dst + "/sub/deep/b.txt"), QByteArray("b"));
}

void TestCopyTool::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("failureLine");  // %1 = temp folder
    QTest::addColumn<bool>("nothingElse");      // the destination line and that line only
    // The exit code tells the cases apart: 4 for the source, 3 for the destination, 8 for an item
    // that failed during the copy.
    QTest::newRow("missing source") << "no-source" << 4 << "copy failure:\t%1/src\t0x80070003" << true;
    QTest::newRow("missing destination") << "no-destination" << 3 << "copy failure:\t%1/dst\t0x80070002"
                                         << true;
    QTest::newRow("file where a folder goes") << "blocked" << 8 << "copy failure:\t%1/src/sub\t0x800700b7"
                                              << false;
    // With nothing to copy the run succeeds and writes no progress line, only the destination.
    QTest::newRow("empty source") << "empty" << 0 << QString() << true;
}

void TestCopyTool::failures()
{
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    QFETCH(QString, failureLine);
    QFETCH(bool, nothingElse);
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    if (setup != "no-source")
        QVERIFY(QDir().mkpath(src));
    if (setup != "no-destination")
        QVERIFY(QDir().mkpath(dst));
    // The file dst/sub stops the folder src/sub, while y.txt has a free path and must still
    // arrive.
    if (setup == "blocked") {
        QVERIFY(writeFile(src + "/sub/x.txt", "x"));
        QVERIFY(writeFile(src + "/y.txt", "y"));
        QVERIFY(writeFile(dst + "/sub", "a file"));
    }
    const ToolRun run = runTool({src, dst});
    QCOMPARE(run.exitCode, exitCode);
    // value(0) gives an empty string for an empty list, where first() would not be allowed.
    QCOMPARE(run.lines.value(0), dst);
    const QStringList failures = run.lines.filter(QRegularExpression("^(copy|size check) failure|^invalid copy"));
    if (failureLine.isEmpty())
        QVERIFY(failures.isEmpty());
    else
        QCOMPARE(failures, QStringList{failureLine.arg(tmp.path())});
    // The 1 is the destination line; a single progress line would break this count.
    if (nothingElse)
        QCOMPARE(run.lines.size(), 1 + failures.size());
    if (setup == "blocked")
        QCOMPARE(readFile(dst + "/y.txt"), QByteArray("y"));
}

QTEST_GUILESS_MAIN(TestCopyTool)
#include "tst_copytool.moc"
