// The file-operation engine: callback order, totals, links, replacing,
// failures and their codes.
#include "copytool/treehelpers.h"
#include "platform/fileop/entrycopy.h"
#include "platform/fileop/fileoperation.h"
#include "platform/fileop/shfileoperation.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <functional>

using namespace fileop;

namespace {

// Records every notification as a line, and can cancel at a named item.
class RecordingSink : public FileOperationProgressSink {
public:
    // Progress calls in a row are kept as one "progress" entry, so tests can compare the whole
    // order without knowing how often the engine reports. The numbers themselves go to the
    // progress list, one pair for each call.
    QStringList events;
    QList<QPair<quint32, quint32>> progress;
    // The key is the bare file name, so a name used in two folders of one test would overwrite its
    // first entry.
    QMap<QString, HRESULT> postResults;  // source name -> copy result
    QMap<QString, QPair<ShellItem, ShellItem>> postItems;  // source name -> (item, new item)
    // Left empty it matches no item, and nothing is cancelled.
    QString cancelAt;
    std::function<void(const QString &)> beforeCopy;  // called with the source name

    HRESULT StartOperations() override { events << "start"; return S_OK; }
    HRESULT FinishOperations(HRESULT hr) override { events << "finish " + hresultText(hr); return S_OK; }
    // The event records the name passed in, while the hook and cancelAt go by the source's own
    // file name. The hook runs before the answer goes back, so it can change the tree just before
    // the engine copies that item.
    HRESULT PreCopyItem(quint32, const ShellItem &item, const ShellItem &, const QString &name) override
    {
        events << "pre " + name;
        if (beforeCopy)
            beforeCopy(QFileInfo(item.GetDisplayName()).fileName());
        return QFileInfo(item.GetDisplayName()).fileName() == cancelAt ? E_ABORT : S_OK;
    }
    HRESULT PostCopyItem(quint32, const ShellItem &item, const ShellItem &, const QString &name, HRESULT hr,
                         const ShellItem &newItem) override
    {
        events << "post " + name;
        postResults[QFileInfo(item.GetDisplayName()).fileName()] = hr;
        postItems[QFileInfo(item.GetDisplayName()).fileName()] = qMakePair(item, newItem);
        return S_OK;
    }
    // Checking the list for emptiness first matters, because last() must not be called on an empty
    // list.
    HRESULT UpdateProgress(quint32 total, quint32 done) override
    {
        if (events.isEmpty() || events.last() != "progress")
            events << "progress";
        progress << qMakePair(total, done);
        return S_OK;
    }
};

// Queues the direct children of the source folder as items of one operation and lets the engine
// walk into subfolders itself. An error while the items are being set up returns before the sink
// is attached, so the sink then hears nothing, not even "start".
HRESULT copyInto(const QString &source, const QString &destination, quint32 flags, RecordingSink *sink)
{
    FileOperation op;
    op.SetOperationFlags(flags);
    ShellItem dst;
    HRESULT hr = ShellItem::CreateFromParsingName(destination, &dst);
    if (FAILED(hr))
        return hr;
    // Hidden brings in the dot files, and System brings in links whose target is missing. Sorting
    // by name gives the tests a fixed order of items to compare with.
    for (const QString &name : QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                          | QDir::NoDotAndDotDot, QDir::Name)) {
        ShellItem item;
        if (FAILED(hr = ShellItem::CreateFromParsingName(source + "/" + name, &item)))
            return hr;
        if (FAILED(hr = op.CopyItem(item, dst)))
            return hr;
    }
    // The cookie is not needed again, as the operation ends with this function. The sink belongs
    // to the caller and has to outlive PerformOperations.
    quint32 cookie = 0;
    op.Advise(sink, &cookie);
    return op.PerformOperations();
}

} // namespace

class TestFileOperation : public QObject {
    Q_OBJECT
private slots:
    void callbackOrderAndTotal();
    void fileContentArrives_data();
    void fileContentArrives();
    void linksAreCopiedAsLinks();
    void destinationLinksNotFollowed_data();
    void destinationLinksNotFollowed();
    void replacing_data();
    void replacing();
    void failedItems_data();
    void failedItems();
    void sinkCancels();
    void errnoCodes_data();
    void errnoCodes();
    void shellCopyMatchesEverything();
    void totalsFitSigned32_data();
    void totalsFitSigned32();
};

void TestFileOperation::callbackOrderAndTotal()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    QVERIFY(writeFile(src + "/a.txt", "abc"));
    QVERIFY(writeFile(src + "/sub/b.txt", "hello"));
    // An empty file has no bytes to report but still counts one unit, so it moves the progress
    // too.
    QVERIFY(writeFile(src + "/.hidden", ""));
    QVERIFY(QDir().mkpath(dst));

    RecordingSink sink;
    QCOMPARE(copyInto(src, dst, FOF_NOCONFIRMATION, &sink), S_OK);
    // A folder is finished with its own "post" before its content starts, so "post sub" comes
    // ahead of "pre b.txt". One more progress report follows the last item, just before "finish".
    const QStringList expected = {"start",
                                  "pre .hidden", "progress", "post .hidden",
                                  "pre a.txt", "progress", "post a.txt",
                                  "pre sub", "progress", "post sub",
                                  "pre b.txt", "progress", "post b.txt", "progress",
                                  "finish 0x00000000"};
    QCOMPARE(sink.events, expected);
    // Files count their bytes plus one, the folder one: fixed before the first item.
    const quint32 total = (0 + 1) + (3 + 1) + 1 + (5 + 1);
    quint32 last = 0;
    for (const auto &p : qAsConst(sink.progress)) {
        QCOMPARE(p.first, total);
        // The same value may be reported twice, but progress must not go back.
        QVERIFY(p.second >= last);
        last = p.second;
    }
    QCOMPARE(last, total);
    QCOMPARE(readFile(dst + "/sub/b.txt"), QByteArray("hello"));
    QCOMPARE(readFile(dst + "/.hidden"), QByteArray());
    // Each item after its copy: where it came from and went, with the
    // sizes the copy found; a folder has none.
    const auto b = sink.postItems.value("b.txt");
    QCOMPARE(b.first.GetDisplayName(), src + "/sub/b.txt");
    QCOMPARE(b.second.GetDisplayName(), dst + "/sub/b.txt");
    QCOMPARE(b.first.GetSize(), qint64(5));
    QCOMPARE(b.second.GetSize(), qint64(5));
    // Asking for both flags and getting one back shows that the file is not marked as a folder as
    // well.
    QCOMPARE(b.first.GetAttributes(SFGAO_STREAM | SFGAO_FOLDER), SFGAO_STREAM);
    const auto sub = sink.postItems.value("sub");
    QCOMPARE(sub.second.GetDisplayName(), dst + "/sub");
    // A size of -1 means there is none, which keeps a folder apart from an empty file with size 0.
    QCOMPARE(sub.first.GetSize(), qint64(-1));
    QCOMPARE(sub.second.GetAttributes(SFGAO_STREAM | SFGAO_FOLDER), SFGAO_FOLDER);
}

void TestFileOperation::fileContentArrives_data()
{
    QTest::addColumn<QString>("source");  // "" = a file of `size` bytes made here
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("small") << QString() << 3;
    // This is 33 MiB plus 17 bytes, or 34603025, so the content takes many reads and ends off any
    // block boundary.
    QTest::newRow("several kernel blocks") << QString() << (33 << 20) + 17;
    // A pseudo file shows size 0 and still holds text.
    QTest::newRow("size 0 but content") << "/proc/self/status" << -1;
}

void TestFileOperation::fileContentArrives()
{
    QFETCH(QString, source);
    QFETCH(int, size);
    QTemporaryDir tmp;
    QByteArray content;
    if (source.isEmpty()) {
        source = tmp.path() + "/source.bin";
        // A block of prime length repeated: no two kernel blocks alike.
        QByteArray block(65521, '\0');
        // As 7 is odd, the bytes pass through all 256 values before they repeat. The block length
        // is 241 more than a multiple of 256, so each new block breaks the rhythm.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 7);
        // One block more than the division gives is always enough, and left() cuts the rest: size
        // 3 takes 0 + 1 blocks, and 34603025 takes 528 + 1. Size 0 ends up empty.
        content = block.repeated(size / block.size() + 1).left(size);
        QVERIFY(writeFile(source, content));
    }
    const QString copy = tmp.path() + "/copy.bin";
    // The old text has 22 bytes, more than the empty and the 3-byte source, so a copy that did not
    // drop the old content would leave a tail behind.
    QVERIFY(writeFile(copy, "old content to replace"));
    QList<qint64> reported;
    FileCopyMeasure measure;
    // The target is given as an open folder and a name inside it, not as a full path. The handle
    // has to stay open until copyFileEntry returns.
    FolderHandle folder;
    QCOMPARE(openFolder(QFile::encodeName(tmp.path()), &folder), S_OK);
    QCOMPARE(copyFileEntry(QFile::encodeName(source), folder.get(), "copy.bin", true,
                           [&](qint64 bytes) { reported << bytes; }, &measure),
             S_OK);
    const QByteArray copied = readFile(copy);
    if (size >= 0) {
        QCOMPARE(copied, content);
        QCOMPARE(measure.sourceSize, qint64(size));
    } else {
        QVERIFY2(copied.startsWith("Name:"), copied.left(40).constData());
        // sourceSize is the size the file claims to have, here 0, and written is what really
        // arrived. A copy that trusted the claimed size would stop with nothing.
        QCOMPARE(measure.sourceSize, qint64(0));
    }
    QCOMPARE(measure.written, qint64(copied.size()));
    // The callback receives running totals, not the size of each step, so the last one equals the
    // whole copy. No call at all is accepted only when the copy is empty.
    QCOMPARE(reported.isEmpty() ? qint64(0) : reported.last(), qint64(copied.size()));
    QVERIFY(std::is_sorted(reported.begin(), reported.end()));
}

void TestFileOperation::linksAreCopiedAsLinks()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst", outside = tmp.path() + "/outside";
    QVERIFY(writeFile(outside + "/secret.txt", "secret"));
    QVERIFY(QDir().mkpath(src));
    QVERIFY(QDir().mkpath(dst));
    // The first argument of link() is the target and the second is the link to create, so both
    // links sit in the source and point outside it.
    QVERIFY(QFile::link(outside, src + "/dirlink"));
    QVERIFY(QFile::link(outside + "/secret.txt", src + "/filelink"));

    RecordingSink sink;
    QCOMPARE(copyInto(src, dst, FOF_NOCONFIRMATION, &sink), S_OK);
    for (const QString name : {"dirlink", "filelink"}) {
        QFileInfo copied(dst + "/" + name);
        QVERIFY2(copied.isSymLink(), qPrintable(name));
        // The copied link must keep the old target, rather than point to something inside the
        // destination.
        QCOMPARE(QFileInfo(src + "/" + name).symLinkTarget(), copied.symLinkTarget());
    }
    // Nothing was read through the links.
    QCOMPARE(sink.events.filter("pre ").size(), 2);
}

void TestFileOperation::destinationLinksNotFollowed_data()
{
    QTest::addColumn<bool>("destinationIsLink");
    QTest::newRow("destination folder is a link") << true;
    QTest::newRow("folder swapped for a link during the copy") << false;
}

// Nothing lands where a link in the destination points, even one that
// takes a folder's place while the copy runs.
void TestFileOperation::destinationLinksNotFollowed()
{
    QFETCH(bool, destinationIsLink);
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst", outside = tmp.path() + "/outside";
    QVERIFY(writeFile(src + "/sub/a.txt", "a"));
    QVERIFY(writeFile(src + "/sub/deeper/b.txt", "b"));
    QVERIFY(QDir().mkpath(outside));
    if (destinationIsLink)
        QVERIFY(QFile::link(outside, dst));
    else
        QVERIFY(QDir().mkpath(dst));

    RecordingSink sink;
    // The swap waits for a.txt because by then the engine has already made dst/sub. The folder is
    // moved aside and a link to the outside folder takes its name. A failing QVERIFY in here
    // leaves only the lambda: the test is marked as failed, but the copy runs on.
    sink.beforeCopy = [&](const QString &name) {
        if (name != "a.txt")
            return;
        QVERIFY(QDir().rename(dst + "/sub", dst + "/moved"));
        QVERIFY(QFile::link(outside, dst + "/sub"));
    };
    const HRESULT hr = copyInto(src, dst, FOF_NOCONFIRMATION, &sink);
    // Checked first and for both rows: whatever the result code, the folder behind the link must
    // stay empty, hidden entries included.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    if (destinationIsLink) {
        // The link leads to a real folder, yet the copy is refused as if the path did not exist.
        QCOMPARE(hr, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    } else {
        // The copy went on in the folder it made, wherever that now is.
        QCOMPARE(hr, S_OK);
        // These files can arrive under "moved" only if the engine keeps working in the folder it
        // opened and does not look up dst/sub by name again.
        QCOMPARE(readFile(dst + "/moved/a.txt"), QByteArray("a"));
        QCOMPARE(readFile(dst + "/moved/deeper/b.txt"), QByteArray("b"));
    }
}

void TestFileOperation::replacing_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<HRESULT>("result");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("replace") << FOF_NOCONFIRMATION << S_OK << QByteArray("new");
    // Without the flag nobody is asked: the existing file stays as it is and the item fails.
    QTest::newRow("keep") << quint32(0) << HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) << QByteArray("old content");
}

void TestFileOperation::replacing()
{
    QFETCH(quint32, flags);
    QFETCH(HRESULT, result);
    QFETCH(QByteArray, content);
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/src/f.txt", "new"));
    // The old content is longer than the new, so leftover bytes would show in the comparison.
    QVERIFY(writeFile(tmp.path() + "/dst/f.txt", "old content"));
    RecordingSink sink;
    QCOMPARE(copyInto(tmp.path() + "/src", tmp.path() + "/dst", flags, &sink), result);
    // With a single item, the item's own result and that of the whole operation must be the same
    // code.
    QCOMPARE(sink.postResults.value("f.txt"), result);
    QCOMPARE(readFile(tmp.path() + "/dst/f.txt"), content);
}

void TestFileOperation::failedItems_data()
{
    QTest::addColumn<QString>("blocker");  // what stands in the destination
    QTest::addColumn<QString>("failing");
    QTest::addColumn<HRESULT>("code");
    // The two clashes give different codes: a file in a folder's way is ERROR_ALREADY_EXISTS, a
    // folder in a file's way is ERROR_ACCESS_DENIED.
    QTest::newRow("file where a folder goes") << "sub" << "sub" << HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    QTest::newRow("folder where a file goes") << "a.txt" << "a.txt" << HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
}

void TestFileOperation::failedItems()
{
    QFETCH(QString, blocker);
    QFETCH(QString, failing);
    QFETCH(HRESULT, code);
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    QVERIFY(writeFile(src + "/a.txt", "a"));
    QVERIFY(writeFile(src + "/sub/b.txt", "b"));
    QVERIFY(writeFile(src + "/z.txt", "z"));
    // In the other row the blocker is a folder with "inner" inside it. Being non-empty, it cannot
    // be removed by a plain rmdir to make room for the file.
    if (blocker == "sub")
        QVERIFY(writeFile(dst + "/sub", "i am a file"));
    else
        QVERIFY(QDir().mkpath(dst + "/" + blocker + "/inner"));

    RecordingSink sink;
    // One failed item is enough to make the whole operation return its code, even though the items
    // after it succeed.
    QCOMPARE(copyInto(src, dst, FOF_NOCONFIRMATION, &sink), code);
    QCOMPARE(sink.postResults.value(failing), code);
    QCOMPARE(sink.events.last(), "finish " + hresultText(code));
    // The other items still arrive; a failed folder's content is not tried.
    QCOMPARE(readFile(dst + "/z.txt"), QByteArray("z"));
    // With sub blocked, b.txt must not be reported at all. With a.txt blocked, sub is copied as
    // usual and b.txt does get its result.
    QCOMPARE(sink.postResults.contains("b.txt"), blocker != "sub");
}

void TestFileOperation::sinkCancels()
{
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/src/a.txt", "a"));
    QVERIFY(writeFile(tmp.path() + "/src/b.txt", "b"));
    QVERIFY(QDir().mkpath(tmp.path() + "/dst"));
    RecordingSink sink;
    // The name b.txt sorts after a.txt, so one item is complete before the cancel. It is not
    // undone, and the cancelled item leaves no file.
    sink.cancelAt = "b.txt";
    QCOMPARE(copyInto(tmp.path() + "/src", tmp.path() + "/dst", 0, &sink), E_ABORT);
    QVERIFY(QFile::exists(tmp.path() + "/dst/a.txt"));
    QVERIFY(!QFile::exists(tmp.path() + "/dst/b.txt"));
    // FinishOperations is called after a cancel too, with E_ABORT, which is 0x80004004.
    QCOMPARE(sink.events.last(), QString("finish 0x80004004"));
}

void TestFileOperation::errnoCodes_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<QString>("text");
    QTest::newRow("ENOENT") << ENOENT << "0x80070002";
    // A part of the path that is not a folder gives code 3, path not found, while a missing entry
    // gives code 2, file not found.
    QTest::newRow("ENOTDIR") << ENOTDIR << "0x80070003";
    QTest::newRow("EACCES") << EACCES << "0x80070005";
    QTest::newRow("EROFS") << EROFS << "0x80070013";
    QTest::newRow("ENOSPC") << ENOSPC << "0x80070070";
    QTest::newRow("EEXIST") << EEXIST << "0x800700b7";
    QTest::newRow("EFBIG") << EFBIG << "0x800700df";
    // EPIPE stands for the errno values without a code of their own, which all become 0x1f, the
    // general failure.
    QTest::newRow("other") << EPIPE << "0x8007001f";
    // No error must give plain success, not 0x80070000 with an empty code in it.
    QTest::newRow("none") << 0 << "0x00000000";
}

void TestFileOperation::errnoCodes()
{
    QFETCH(int, err);
    QFETCH(QString, text);
    QCOMPARE(hresultText(hresultFromErrno(err)), text);
}

void TestFileOperation::shellCopyMatchesEverything()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src";
    // This name has no dot, yet *.* has to match it as on Windows; an ordinary wildcard match
    // would pass it over.
    QVERIFY(writeFile(src + "/noext", "1"));
    QVERIFY(writeFile(src + "/.hidden", "2"));
    QVERIFY(writeFile(src + "/deep/x.y", "3"));
    QVERIFY(writeFile(tmp.path() + "/dst/noext", "old"));

    ShFileOpStruct op;
    op.pFrom = QStringList{src + "/*.*"};
    op.pTo = tmp.path() + "/dst";
    op.fFlags = FOF_NOCONFIRMATION | FOF_SIMPLEPROGRESS | FOF_NOCONFIRMMKDIR;
    // Set to true beforehand, so the check after the call proves that the function itself clears
    // it.
    op.fAnyOperationsAborted = true;
    QCOMPARE(SHFileOperation(&op), 0);
    QVERIFY(!op.fAnyOperationsAborted);
    QCOMPARE(readFile(tmp.path() + "/dst/noext"), QByteArray("1"));
    QCOMPARE(readFile(tmp.path() + "/dst/.hidden"), QByteArray("2"));
    QCOMPARE(readFile(tmp.path() + "/dst/deep/x.y"), QByteArray("3"));

    // The destination and flags stay from the first call. The answer is the bare Win32 code 2, not
    // the HRESULT form 0x80070002.
    op.pFrom = QStringList{tmp.path() + "/missing/*.*"};
    QCOMPARE(SHFileOperation(&op), int(ERROR_FILE_NOT_FOUND));
}

void TestFileOperation::totalsFitSigned32_data()
{
    QTest::addColumn<qint64>("total");
    QTest::newRow("small") << qint64(1000);
    QTest::newRow("just fits") << qint64(0x7FFFFFFF);
    // 3 GiB is 3221225472. If the limit is 0x7FFFFFFF, one shift brings it down to 1610612736,
    // which fits.
    QTest::newRow("3 GiB") << qint64(3) * 1024 * 1024 * 1024;
    // With that same limit, 5 TiB shifted by 11 is 2684354560, still too large, and by 12 it is
    // 1342177280, so the shift has to be 12.
    QTest::newRow("5 TiB") << qint64(5) * 1024 * 1024 * 1024 * 1024;
}

void TestFileOperation::totalsFitSigned32()
{
    QFETCH(qint64, total);
    const int shift = FileOperation::workShift(total);
    // The shifted total must fit, and one shift less must not. A shift of 0 is tested first below,
    // which also avoids shifting by -1.
    QVERIFY((total >> shift) <= FileOperation::maxWorkUnits);
    // No more scaling than needed: progress keeps its resolution.
    QVERIFY(shift == 0 || (total >> (shift - 1)) > FileOperation::maxWorkUnits);
}

QTEST_GUILESS_MAIN(TestFileOperation)
#include "tst_fileoperation.moc"
