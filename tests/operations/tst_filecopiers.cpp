// The three file copiers and the factory: the common check, what arrives,
// and that any item that fails fails the copy with its texts.
#include "copytool/treehelpers.h"
#include "operations/basefilecopier.h"
#include "operations/fakescript.h"
#include "operations/spyvalues.h"
#include "operations/ifileoperationfilecopier.h"
#include "operations/shfileopfilecopier.h"
#include "operations/simplefilecopier.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Any kind other than "tool" or "shell" gives the built-in copier, so a mistyped kind in a row
// quietly tests SimpleFileCopier. The caller owns the result; the tests hold it in a
// QScopedPointer.
BaseFileCopier *makeCopier(const QString &kind)
{
    if (kind == "tool")
        return new IFileOperationFileCopier;
    if (kind == "shell")
        return new ShFileOpFileCopier;
    return new SimpleFileCopier;
}


// Notes each path it is asked about before answering, so a test can check both what was offered
// and what was refused. The slash in the suffix limits the refusal to files named exactly
// skip.txt; "noskip.txt" would pass.
class RefuseNamed : public FileSelector {
public:
    QStringList asked;
    bool Select(const QString &path) override
    {
        asked << path;
        return !path.endsWith("/skip.txt");
    }
};

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot once for each row
// that its _data twin adds. A test and its twin must keep matching names, and every QFETCH name
// must match a column.
class TestFileCopiers : public QObject {
    Q_OBJECT
private slots:
    void commonCheck_data();
    void commonCheck();
    void factory_data();
    void factory();
    void copiesTree_data();
    void copiesTree();
    void failingItemFailsCopy_data();
    void failingItemFailsCopy();
    void destinationLinkRefused_data();
    void destinationLinkRefused();
    void caseVariantsReused_data();
    void caseVariantsReused();
    void sourceCaseTwinsMerged_data();
    void sourceCaseTwinsMerged();
    void selector();
    void toolLines_data();
    void toolLines();
    void toolArguments_data();
    void toolArguments();
    void shellTitle_data();
    void shellTitle();
};

// An empty detail means the check must pass; otherwise it is the exact text expected in
// ErrorDetail.
void TestFileCopiers::commonCheck_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("detail");
    const QString wildcard = "wildcard not allowed in BaseFileCopier::Source and BaseFileCopier::Destination";
    // With both folders empty the Source text is expected, which fixes the order: Source is
    // checked before Destination.
    QTest::newRow("both empty") << "" << "" << "invalid BaseFileCopier::Source defined";
    QTest::newRow("no destination") << "/a" << "" << "invalid BaseFileCopier::Destination defined";
    QTest::newRow("star in source") << "/a/*" << "/b" << wildcard;
    QTest::newRow("star in destination") << "/a" << "/b*" << wildcard;
    // Only the star counts as a wildcard here; a question mark goes through.
    QTest::newRow("question mark passes") << "/a?" << "/b" << "";
}

void TestFileCopiers::commonCheck()
{
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(QString, detail);
    for (const QString kind : {"tool", "shell"}) {
        QScopedPointer<BaseFileCopier> copier(makeCopier(kind));
        copier->Source = source;
        copier->Destination = destination;
        // The return value and the text must agree: true exactly when ErrorDetail is empty.
        // ErrorTitle stays empty even on a refusal, unlike after a failed Run, which sets it.
        QCOMPARE(copier->CheckParameters(), detail.isEmpty());
        QCOMPARE(copier->ErrorDetail, detail);
        QVERIFY(copier->ErrorTitle.isEmpty());
    }
    // The built-in copier accepts every row, even two empty folders, so callers cannot rely on its
    // CheckParameters to catch bad input.
    SimpleFileCopier simple;
    simple.Source = source;
    simple.Destination = destination;
    QVERIFY(simple.CheckParameters());
}

// Method 0 picks by Windows version, 1 to 3 name a copier outright, and other numbers must give a
// null pointer, written here as an empty class name. An empty windows value means the variable is
// left unset.
void TestFileCopiers::factory_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("windows");
    QTest::addColumn<QString>("className");
    QTest::newRow("auto, Windows 10") << 0 << QByteArray() << "IFileOperationFileCopier";
    QTest::newRow("auto, Windows 7") << 0 << QByteArray("0x00b0") << "IFileOperationFileCopier";
    QTest::newRow("auto, XP") << 0 << QByteArray("0x0030") << "ShFileOpFileCopier";
    // The same version that sends "auto" to the shell copier has no effect here: a method chosen
    // outright wins over the version.
    QTest::newRow("tool") << 1 << QByteArray("0x0030") << "IFileOperationFileCopier";
    QTest::newRow("shell") << 2 << QByteArray() << "ShFileOpFileCopier";
    QTest::newRow("built-in") << 3 << QByteArray() << "SimpleFileCopier";
    QTest::newRow("5") << 5 << QByteArray() << "";
    QTest::newRow("-1") << -1 << QByteArray() << "";
}

void TestFileCopiers::factory()
{
    QFETCH(int, method);
    QFETCH(QByteArray, windows);
    QFETCH(QString, className);
    if (windows.isEmpty())
        qunsetenv("VELMOR_WINDOWS_VERSION");
    else
        qputenv("VELMOR_WINDOWS_VERSION", windows);
    // copyMethod and the environment variable are shared by the whole process. Both are put back
    // before the first QCOMPARE, because a failing check returns from the slot at once and would
    // leave them set for the tests that follow.
    copyMethod = method;
    QScopedPointer<BaseFileCopier> copier(CreateFileCopier());
    copyMethod = 0;
    qunsetenv("VELMOR_WINDOWS_VERSION");
    // The meta-object gives the class actually created, not the base type of the pointer. A null
    // copier turns into a null QString, which compares equal to the "" of the rows.
    QCOMPARE(copier ? QString(copier->metaObject()->className()) : QString(), className);
    if (copier) {
        QVERIFY(copier->Source.isEmpty() && copier->Destination.isEmpty() && copier->ProgressTitle.isEmpty());
    }
}

void TestFileCopiers::copiesTree_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("hiddenArrives");
    QTest::newRow("copy tool") << "tool" << true;
    QTest::newRow("shell") << "shell" << true;
    // The built-in copier leaves hidden files behind, yet its Run still reports success; the other
    // two bring them along.
    QTest::newRow("built-in") << "simple" << false;
}

void TestFileCopiers::copiesTree()
{
    QFETCH(QString, kind);
    QFETCH(bool, hiddenArrives);
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    QVERIFY(writeFile(src + "/a.txt", "new a"));
    QVERIFY(writeFile(src + "/.hidden", "h"));
    QVERIFY(writeFile(src + "/sub/deep/b.bin", QByteArray(100000, 'b')));
    QVERIFY(QDir().mkpath(src + "/empty"));
    QVERIFY(writeFile(tmp.path() + "/outside/secret", "s"));
    // The link points at a folder outside the source that holds a file, so a copier that followed
    // it would create a real folder "away" with "secret" inside.
    QVERIFY(QFile::link(tmp.path() + "/outside", src + "/away"));
    QVERIFY(writeFile(dst + "/a.txt", "old a"));
    // A link where a file goes is replaced, never written through.
    QVERIFY(writeFile(src + "/c.txt", "new c"));
    // Were c.txt written through this link, outside/secret would change from "s" to "new c"; the
    // check on that file below catches it.
    QVERIFY(QFile::link(tmp.path() + "/outside/secret", dst + "/c.txt"));

    QScopedPointer<BaseFileCopier> copier(makeCopier(kind));
    copier->Source = src;
    // The trailing slash is deliberate: the results are looked up under dst without it, so both
    // spellings must mean the same folder.
    copier->Destination = dst + "/";
    QSignalSpy progress(copier.data(), &BaseAsyncWorker::ProgressChanged);
    QVERIFY(copier->CheckParameters());
    QVERIFY2(copier->Run(), qPrintable(copier->ErrorDetail));
    QVERIFY(!copier->HasError);
    QCOMPARE(readFile(dst + "/a.txt"), QByteArray("new a"));
    QVERIFY(!QFileInfo(dst + "/c.txt").isSymLink());
    QCOMPARE(readFile(dst + "/c.txt"), QByteArray("new c"));
    QCOMPARE(readFile(tmp.path() + "/outside/secret"), QByteArray("s"));
    QCOMPARE(readFile(dst + "/sub/deep/b.bin"), QByteArray(100000, 'b'));
    // An empty folder has no file that would cause it to be made, so it needs its own check.
    QVERIFY(QFileInfo(dst + "/empty").isDir());
    QCOMPARE(QFile::exists(dst + "/.hidden"), hiddenArrives);
    // The link arrives as a link; nothing is read through it.
    QVERIFY(QFileInfo(dst + "/away").isSymLink());
    QCOMPARE(QFileInfo(dst + "/away").symLinkTarget(), tmp.path() + "/outside");
    // The final progress value is pinned for the copy tool only; for the other two kinds this test
    // asks nothing of the progress signal.
    if (kind == "tool")
        QCOMPARE(spyValues(progress).last(), 1.0);
}

// Three kinds times four failures give twelve rows. The shell copier reports an error code, the
// others a path: for a blocked folder the tool names the source side and the built-in copier the
// destination side. The temp folder does not exist yet while rows are built, hence the %1 that the
// test fills in.
void TestFileCopiers::failingItemFailsCopy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("detailPart");  // %1 = temp folder
    for (const QString kind : {"tool", "shell", "simple"}) {
        const QByteArray k = kind.toLatin1();
        QTest::newRow(k + ", file where a folder goes") << kind << "blocked"
                                                       << (kind == "shell" ? "0xb7" : kind == "tool" ? "%1/src/sub" : "%1/dst/sub");
        QTest::newRow(k + ", missing source") << kind << "no-source"
                                             << (kind == "shell" ? "0x2" : "%1/src");
        QTest::newRow(k + ", folder where a file goes") << kind << "folder-blocks-file"
                                                       << (kind == "shell" ? "0x5" : "%1/src/y.txt");
        // Nothing may be written through a link that stands where a folder goes.
        QTest::newRow(k + ", link where a folder goes") << kind << "link-blocks-folder"
                                                       << (kind == "shell" ? "0xb7" : kind == "tool" ? "%1/src/sub" : "%1/dst/sub");
    }
}

void TestFileCopiers::failingItemFailsCopy()
{
    QFETCH(QString, kind);
    QFETCH(QString, failure);
    QFETCH(QString, detailPart);
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    QVERIFY(QDir().mkpath(dst));
    // For "no-source" the src folder is never created, so the whole source is missing rather than
    // empty.
    if (failure != "no-source") {
        QVERIFY(writeFile(src + "/sub/x.txt", "x"));
        QVERIFY(writeFile(src + "/y.txt", "y"));
        QVERIFY(writeFile(src + "/z.txt", "z"));
    }
    // Each branch puts the wrong sort of entry where the copy needs to go. y.txt gets a folder
    // inside it, so it cannot be cleared away as an empty folder would be.
    if (failure == "blocked")
        QVERIFY(writeFile(dst + "/sub", "a file where the folder goes"));
    else if (failure == "folder-blocks-file")
        QVERIFY(QDir().mkpath(dst + "/y.txt/inner"));
    else if (failure == "link-blocks-folder")
        QVERIFY(QDir().mkpath(tmp.path() + "/outside") && QFile::link(tmp.path() + "/outside", dst + "/sub"));
    QScopedPointer<BaseFileCopier> copier(makeCopier(kind));
    copier->Source = src;
    copier->Destination = dst;
    // The check passes in every row, a missing source included: these failures come to light only
    // in Run, so callers must look at its result as well.
    QVERIFY(copier->CheckParameters());
    QVERIFY(!copier->Run());
    QVERIFY(copier->HasError);
    QCOMPARE(copier->ErrorTitle, QString("خطا در کپی کردن فایلها"));
    // Only a part of the detail is compared, since the rest differs between copiers. With a temp
    // folder /tmp/q, "%1/src/sub" becomes "/tmp/q/src/sub"; a code such as "0xb7" has no %1 and
    // stays as it is.
    QVERIFY2(copier->ErrorDetail.contains(detailPart.arg(tmp.path())), qPrintable(copier->ErrorDetail));
    // The other items still arrive.
    if (failure != "no-source")
        QCOMPARE(readFile(dst + "/z.txt"), QByteArray("z"));
    // This matters for the "link-blocks-folder" row, where sub/x.txt would land here if the copier
    // went through the link. In the other rows it holds trivially.
    QVERIFY(!QFile::exists(tmp.path() + "/outside/x.txt"));
}

void TestFileCopiers::destinationLinkRefused_data()
{
    caseVariantsReused_data();  // one row per copier
}

// A destination folder that is a link would send the copy wherever it points.
void TestFileCopiers::destinationLinkRefused()
{
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst", outside = tmp.path() + "/outside";
    QVERIFY(writeFile(src + "/sub/x.txt", "x"));
    QVERIFY(writeFile(src + "/y.txt", "y"));
    QVERIFY(QDir().mkpath(outside));
    // Here the destination itself is the link, one level above the "link-blocks-folder" case,
    // where only a folder inside it was.
    QVERIFY(QFile::link(outside, dst));
    QScopedPointer<BaseFileCopier> copier(makeCopier(kind));
    copier->Source = src;
    copier->Destination = dst;
    QVERIFY(copier->CheckParameters());
    QVERIFY(!copier->Run());
    QVERIFY(copier->HasError);
    // Hidden entries are listed too, so even a dot-named leftover from a refused copy would show
    // up.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Also called by the _data slots of destinationLinkRefused and sourceCaseTwinsMerged, so a change
// to these rows or the column changes all three tests.
void TestFileCopiers::caseVariantsReused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("copy tool") << "tool";
    QTest::newRow("shell") << "shell";
    QTest::newRow("built-in") << "simple";
}

// As on a FAT card: what is written under another letter case lands in the
// entry that is there, at any depth, and an exact spelling is taken first.
void TestFileCopiers::caseVariantsReused()
{
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    // "MAP" has no exact match in the destination, only "Map" and "map", so the copier has to
    // settle on one of them for both files below it.
    QVERIFY(writeFile(src + "/MAP/new.txt", "new"));
    QVERIFY(writeFile(src + "/MAP/sub/deep.txt", "deep"));
    QVERIFY(writeFile(src + "/README.txt", "new readme"));
    QVERIFY(writeFile(src + "/DATA/x.txt", "x"));
    QVERIFY(writeFile(src + "/fresh/f.txt", "f"));
    QVERIFY(writeFile(dst + "/Map/old.txt", "old"));
    // SUB exists only in "map". A copier that chose anew for each file could put deep.txt in
    // map/SUB while new.txt went to Map.
    QVERIFY(QDir().mkpath(dst + "/map/SUB"));
    QVERIFY(writeFile(dst + "/readme.TXT", "old readme"));
    // "Data" and "DATA" both exist, so the source's "DATA" has an exact match that must win over
    // the other spelling.
    QVERIFY(QDir().mkpath(dst + "/Data"));
    QVERIFY(QDir().mkpath(dst + "/DATA"));

    QScopedPointer<BaseFileCopier> copier(makeCopier(kind));
    copier->Source = src;
    copier->Destination = dst;
    QVERIFY(copier->CheckParameters());
    QVERIFY2(copier->Run(), qPrintable(copier->ErrorDetail));
    // "Map" and "map" were both there: the same one of them every time.
    QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"DATA", "Data", "Map", "fresh", "map", "readme.TXT"}));
    // "Map" is the one chosen. It had no folder of that name in any case, so "sub" is created with
    // the source's spelling, and SUB in "map" is not used.
    QCOMPARE(QDir(dst + "/Map").entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"new.txt", "old.txt", "sub"}));
    QCOMPARE(readFile(dst + "/Map/sub/deep.txt"), QByteArray("deep"));
    // The contents are replaced but the existing name keeps its letter case: no README.txt appears
    // beside readme.TXT.
    QCOMPARE(readFile(dst + "/readme.TXT"), QByteArray("new readme"));
    QCOMPARE(readFile(dst + "/DATA/x.txt"), QByteArray("x"));
    // The near match must stay empty, which shows that x.txt went to the exact spelling alone.
    QVERIFY(QDir(dst + "/Data").isEmpty());
    QCOMPARE(readFile(dst + "/fresh/f.txt"), QByteArray("f"));
}

void TestFileCopiers::sourceCaseTwinsMerged_data()
{
    caseVariantsReused_data();
}

// A source on a case-sensitive disk may hold "D" and "d": copied into
// folders the copy makes itself, they still end up as one spelling, down
// to the folders inside them.
void TestFileCopiers::sourceCaseTwinsMerged()
{
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    // Nothing named "new" exists in the destination, so the twins can only be matched against
    // folders this same copy has just made.
    QVERIFY(writeFile(src + "/new/D/x.txt", "x"));
    QVERIFY(writeFile(src + "/new/D/sub/p.txt", "p"));
    QVERIFY(writeFile(src + "/new/d/y.txt", "y"));
    QVERIFY(writeFile(src + "/new/d/SUB/q.txt", "q"));
    QVERIFY(writeFile(src + "/new/plain/z.txt", "z"));
    QVERIFY(QDir().mkpath(dst));

    QScopedPointer<BaseFileCopier> copier(makeCopier(kind));
    copier->Source = src;
    copier->Destination = dst;
    QVERIFY(copier->CheckParameters());
    QVERIFY2(copier->Run(), qPrintable(copier->ErrorDetail));
    // Lists names sorted with capitals first, the order the expected lists are written in. Hidden
    // entries are left out.
    const auto names = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    };
    QCOMPARE(names(dst + "/new"), (QStringList{"D", "plain"}));
    QCOMPARE(names(dst + "/new/D"), (QStringList{"sub", "x.txt", "y.txt"}));
    // Trace: new/D/sub/p.txt and new/d/SUB/q.txt both end up in new/D/sub. The surviving spellings
    // "D" and "sub" both come from the first twin.
    QCOMPARE(names(dst + "/new/D/sub"), (QStringList{"p.txt", "q.txt"}));
    QCOMPARE(readFile(dst + "/new/D/sub/q.txt"), QByteArray("q"));
    QCOMPARE(readFile(dst + "/new/plain/z.txt"), QByteArray("z"));
}

void TestFileCopiers::selector()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    QVERIFY(writeFile(src + "/keep.txt", "k"));
    QVERIFY(writeFile(src + "/sub/skip.txt", "s"));
    RefuseNamed selector;
    SimpleFileCopier copier;
    copier.Source = src;
    copier.Destination = dst;
    // The copier gets a plain pointer to a local object, so the selector has to outlive Run.
    // Declared before the copier, it is also destroyed after it.
    copier.Selector = &selector;
    QVERIFY(copier.Run());
    // Sorted first, so the test does not depend on the order in which the copier walks the tree.
    std::sort(selector.asked.begin(), selector.asked.end());
    // The selector is given full source paths, and files only: "sub" itself is not asked about.
    QCOMPARE(selector.asked, (QStringList{src + "/keep.txt", src + "/sub/skip.txt"}));
    QVERIFY(QFile::exists(dst + "/keep.txt"));
    // The folder is made even though its only file was refused; refusing files does not prune
    // folders.
    QVERIFY(QFileInfo(dst + "/sub").isDir());
    QVERIFY(!QFile::exists(dst + "/sub/skip.txt"));
}

void TestFileCopiers::toolLines_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<double>>("progress");
    QTest::addColumn<QString>("detail");
    // The echoed destination path is ordinary output and must not produce a progress value.
    QTest::newRow("half") << QByteArray("echo \"$2\"; printf 'progress:\\t5/10\\n'") << true
                          << QList<double>{0.5, 1.0, 1.0} << "";
    // A total of zero counts as finished: 0/0 gives 1.0 instead of a division by zero.
    QTest::newRow("nothing to copy") << QByteArray("printf 'progress:\\t0/0\\n'") << true
                                     << QList<double>{1.0, 1.0, 1.0} << "";
    // Figures that do not fit 64 bits are unreadable: neither done nor 0.
    QTest::newRow("total beyond 64 bits") << QByteArray("printf 'progress:\\t5/99999999999999999999\\n'") << true
                                          << QList<double>{1.0, 1.0} << "";
    QTest::newRow("count beyond 64 bits") << QByteArray("printf 'progress:\\t99999999999999999999/5\\n'") << true
                                          << QList<double>{1.0, 1.0} << "";
    // Exit code 0 is not enough: a failure line in the output fails the copy. The line break that
    // ends the output is missing from the expected detail.
    QTest::newRow("failure line") << QByteArray("printf 'Copy Failure:\\t/s/a\\n'") << false << QList<double>{1.0}
                                  << "copy.exe error: exit code 0, output: Copy Failure:\t/s/a";
    QTest::newRow("exit code") << QByteArray("exit 4") << false << QList<double>{1.0}
                               << "copy.exe error: exit code 4, output: ";
    QTest::newRow("crash") << QByteArray("printf 'progress:\\t1/4\\n'; kill -SEGV $$") << false
                           << QList<double>{0.25, 1.0} << "copy.exe crashed";
    // A card that stops answering mid-copy: the tool's progress stops.
    QTest::newRow("goes silent") << QByteArray("printf 'progress:\\t1/4\\n'; exec sleep 60") << false
                                 << QList<double>{0.25, 1.0} << "copy.exe timed out: no progress for 0.3 seconds";
}

void TestFileCopiers::toolLines()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, ok);
    QFETCH(QList<double>, progress);
    QFETCH(QString, detail);
    QTemporaryDir tmp;
    IFileOperationFileCopier copier;
    copier.ToolPath = writeScript(tmp.path() + "/copy", script);
    copier.Source = tmp.path();
    copier.Destination = tmp.path();
    // Only the row that stalls gets the short limit; 300 ms is the "0.3 seconds" in its expected
    // text. The other rows keep the copier's own limit, so a slow machine does not fail them.
    if (script.contains("sleep"))
        copier.SilenceMs = 300;
    QSignalSpy spy(&copier, &BaseAsyncWorker::ProgressChanged);
    // Takes the expected code from the script itself: "exit 4" gives 4, and a script that does not
    // end in an exit command is expected to report 0.
    const QRegularExpression code("exit (\\d+)$");
    // Must come before Run: Qt Test fails the slot if an announced message never arrives, so this
    // also checks the log. For the killed and the stalled tool any number is accepted as exit
    // code, and only the way it ended is pinned.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(
        script.contains("kill")    ? QString("^copy\\.exe exited with exit code -?\\d+ and crash exit$")
        : script.contains("sleep") ? QString("^copy\\.exe exited with exit code -?\\d+ and timed out exit$")
                                   : "^copy\\.exe exited with exit code "
                + (code.match(script).hasMatch() ? code.match(script).captured(1) : QString("0")) + " and normal exit$"));
    // Announced for successful rows only, since waiting for it in a failing row would itself fail
    // the test.
    if (ok)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^file copy success in [0-9.]+seconds$"));
    QCOMPARE(copier.Run(), ok);
    QCOMPARE(spyValues(spy), progress);
    QCOMPARE(copier.ErrorDetail, detail);
}

// One trailing slash is dropped from the folder, except for "/", which would be left empty. The
// space in "NO NAME" shows that a folder reaches the tool as a single argument.
void TestFileCopiers::toolArguments_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("argument");
    QTest::newRow("card root") << "/media/u/NO NAME/" << "/media/u/NO NAME";
    QTest::newRow("plain") << "/tmp/a" << "/tmp/a";
    QTest::newRow("file-system root") << "/" << "/";
}

void TestFileCopiers::toolArguments()
{
    QFETCH(QString, folder);
    QFETCH(QString, argument);
    QTemporaryDir tmp;
    IFileOperationFileCopier copier;
    // The script copies nothing; it writes its first two arguments, one per line, to a file "args"
    // beside itself. That is why even "/" can be used as source and destination.
    copier.ToolPath = writeScript(tmp.path() + "/copy", "printf '%s\\n' \"$1\" \"$2\" > \"$(dirname \"$0\")/args\"");
    copier.Source = folder;
    copier.Destination = folder;
    // The script prints nothing and ends with code 0, which counts as success: progress lines are
    // not required.
    QVERIFY(copier.Run());
    QCOMPARE(readFile(tmp.path() + "/args"), (argument + "\n" + argument + "\n").toUtf8());
}

void TestFileCopiers::shellTitle_data()
{
    QTest::addColumn<QString>("progressTitle");
    QTest::addColumn<QString>("shown");
    // An empty ProgressTitle makes the copier use its own title; a given one is shown unchanged.
    QTest::newRow("built-in") << "" << "Installing Velmor Navigation Software";
    QTest::newRow("given") << "پشتیبان" << "پشتیبان";
}

void TestFileCopiers::shellTitle()
{
    QFETCH(QString, progressTitle);
    QFETCH(QString, shown);
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/src/a.txt", "a"));
    ShFileOpFileCopier copier;
    copier.Source = tmp.path() + "/src";
    copier.Destination = tmp.path() + "/dst";
    copier.ProgressTitle = progressTitle;
    // The engine has no window: the title goes to the log.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(shown));
    // A result of 0x0 is success; failures carry codes such as the 0xb7 expected in
    // failingItemFailsCopy_data. Both messages must appear, or the test fails.
    QTest::ignoreMessage(QtDebugMsg, "SHFileOperation result: 0x0");
    QVERIFY(copier.Run());
    QCOMPARE(readFile(tmp.path() + "/dst/a.txt"), QByteArray("a"));
}

// Runs the tests without a GUI application, so no display is needed. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFileCopiers)
#include "tst_filecopiers.moc"
