/*
 * Checks how StartupEntry keeps a startup copy of the program under the data folder and writes the
 * desktop entry that launches it with "resident". Before each test function and data row, init
 * builds a new temporary program folder and points places at it, so a test may change both freely.
 * Results are mostly judged by listing a whole folder tree, which also shows files that should not
 * be there, and by the critical messages that a message handler collects. The last test goes
 * through AppGlobals and the per-user folders instead, so it relies on the environment of the test
 * run.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/appglobals.h"
#include "core/startupentry.h"
#include "core/utility.h"
#include "platform/autostart.h"

namespace {

QStringList criticals;
QtMessageHandler previousHandler = nullptr;

// Passes each message on, so Qt Test's own handler still reports it. The pointer comes from
// initTestCase, which therefore has to run first.
void recordingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtCriticalMsg)
        criticals << message;
    previousHandler(type, context, message);
}

void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // On failure this marks the test as failed but returns only from this helper; the calling test
    // carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

// Every entry below root, relative, sorted; links marked with "->".
QStringList tree(const QString &root)
{
    QStringList entries;
    // Hidden and System bring in dot files and broken links, so a stray one fails a comparison.
    // Linked folders are listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QString entry = QDir(root).relativeFilePath(it.filePath());
        // The link check comes first because isDir follows links: a link to a folder would
        // otherwise be marked as a plain folder.
        if (it.fileInfo().isSymLink())
            entry += QStringLiteral(" ->");
        else if (it.fileInfo().isDir())
            entry += QLatin1Char('/');
        entries << entry;
    }
    // The file system gives no fixed order. The sort is by character code, so capitals come first
    // and expected lists must put "Qt5Core.DLL" before "banner.jpg".
    entries.sort();
    return entries;
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestStartupEntry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { previousHandler = qInstallMessageHandler(recordingHandler); }
    void init();
    void addRefreshesCopyAndWritesEntry();
    void keepsCopy_data();
    void keepsCopy();
    void missingLauncher();
    void failedRemovalOfOldCopyFails();
    void emptyPlacesTouchNothing_data();
    void emptyPlacesTouchNothing();
    void copyKeepsExistingFiles();
    void copyNeverEntersItself();
    void removeEntries_data();
    void removeEntries();
    void runningProgramsOwnEntry();

private:
    // Replacing the pointer in init deletes the previous test's folder with its content.
    std::unique_ptr<QTemporaryDir> dir;
    StartupEntry::Places places;
    // Worked out from places at each call, so it follows a test that changes dataPath.
    QString startup() const { return StartupEntry::startupFolder(places); }
};

void TestStartupEntry::init()
{
    criticals.clear();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    const QString prog = dir->filePath("prog");
    writeFile(prog + "/velmor-renew", "#!/bin/sh\n", true);
    // The mixed letter case in the extensions is deliberate input: "Qt5Core.DLL" and "icon.ICO"
    // must be copied just like lower-case names.
    writeFile(prog + "/Qt5Core.DLL", "dll");
    writeFile(prog + "/libQt5Core.so.5", "so");
    writeFile(prog + "/icon.ICO", "ico");
    writeFile(prog + "/banner.jpg", "jpg");
    writeFile(prog + "/picture.png", "png");
    writeFile(prog + "/velmor-renew.mnf", "manifest");
    // Another program beside it (a build folder's tests) and its manifest.
    writeFile(prog + "/other-program", "#!/bin/sh\n", true);
    writeFile(prog + "/other-program.mnf", "manifest");
    writeFile(prog + "/external tools/ifileop copy/copy", "tool", true);
    writeFile(prog + "/external tools/ifileop copy/readme.txt", "text");
    QDir().mkpath(prog + "/external tools/7z");
    // The copy must hold this as a link too, which tree shows as "external tools/7z/7z ->".
    QVERIFY(QFile::link(prog + "/velmor-renew", prog + "/external tools/7z/7z"));

    // A fresh value also drops the removeTree function that failedRemovalOfOldCopyFails sets.
    places = StartupEntry::Places();
    places.programFile = prog + "/velmor-renew";
    places.dataPath = dir->filePath("data");
    // Only named, not created: in keepsCopy the folder does not exist until add writes the entry.
    places.autostartFolder = dir->filePath("autostart");
    QDir().mkpath(places.dataPath);
}

void TestStartupEntry::addRefreshesCopyAndWritesEntry()
{
    // Must be gone afterwards, which shows that the old copy is cleared and not just added to.
    writeFile(startup() + "/old.dll", "stale");
    writeFile(StartupEntry::shortcutPath(places.autostartFolder), "old entry");

    QVERIFY(StartupEntry::add(places, false));

    // Left out are picture.png, readme.txt and the other program with its manifest, although all
    // of them lie in the source folder.
    QCOMPARE(tree(startup()), QStringList({"Qt5Core.DLL", "banner.jpg", "external tools/", "external tools/7z/",
                                           "external tools/7z/7z ->", "external tools/ifileop copy/",
                                           "external tools/ifileop copy/copy", "icon.ICO", "libQt5Core.so.5",
                                           "velmor-renew", "velmor-renew.mnf"}));
    const QString launcher = startup() + "/velmor-renew";
    QCOMPARE(StartupEntry::launcherPath(places), launcher);
    QVERIFY(QFileInfo(launcher).isExecutable());

    const QString entry = readAll(StartupEntry::shortcutPath(places.autostartFolder));
    QVERIFY(entry.startsWith("[Desktop Entry]"));
    // The line breaks at both ends pin the whole line, so extra arguments would fail the check.
    QVERIFY(entry.contains("\nExec=" + platform::desktopExecLine(launcher, {"resident"}) + "\n"));
    QVERIFY(criticals.isEmpty());
}

void TestStartupEntry::keepsCopy_data()
{
    QTest::addColumn<bool>("resident");
    QTest::addColumn<bool>("fromStartupCopy");
    // Each row sets one condition alone, so either must be enough to keep the existing copy.
    QTest::newRow("resident") << true << false;
    QTest::newRow("running from the startup copy") << false << true;
}

void TestStartupEntry::keepsCopy()
{
    QFETCH(bool, resident);
    QFETCH(bool, fromStartupCopy);

    writeFile(startup() + "/velmor-renew", "copy", true);
    writeFile(startup() + "/old.dll", "stale");
    if (fromStartupCopy) // letter case is not significant in the comparison
        places.programFile = places.dataPath + "/STARTUP/velmor-renew";

    QVERIFY(StartupEntry::add(places, resident));
    // The stale file survives and nothing from the program folder joins it, yet the entry is still
    // written.
    QCOMPARE(tree(startup()), QStringList({"old.dll", "velmor-renew"}));
    QVERIFY(readAll(StartupEntry::shortcutPath(places.autostartFolder)).contains("resident"));
}

void TestStartupEntry::missingLauncher()
{
    // The file stays in place and loses only its execute permission; that alone must make add fail
    // and write no entry.
    QFile::setPermissions(places.programFile, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(!StartupEntry::add(places, false));
    QCOMPARE(criticals.size(), 1);
    // Only the two ends are matched, as the path between them changes with the temporary folder.
    QVERIFY(criticals.first().startsWith("silent luncher file "));
    QVERIFY(criticals.first().endsWith(" not exists"));
    QVERIFY(!QFileInfo::exists(StartupEntry::shortcutPath(places.autostartFolder)));
}

void TestStartupEntry::failedRemovalOfOldCopyFails()
{
    writeFile(startup() + "/a.dll", "old");
    writeFile(startup() + "/b.dll", "old");
    // Stands in for a removal that stops halfway: a.dll is deleted, then "&& false" reports
    // failure whatever remove returned. With b.dll alone left, the tree shows that add copied
    // nothing after the failure.
    places.removeTree = [](const QString &folder) { return QFile::remove(folder + "/a.dll") && false; };

    QVERIFY(!StartupEntry::add(places, false));
    QCOMPARE(tree(startup()), QStringList({"b.dll"}));
    QVERIFY(!QFileInfo::exists(StartupEntry::shortcutPath(places.autostartFolder)));
}

void TestStartupEntry::emptyPlacesTouchNothing_data()
{
    QTest::addColumn<QString>("dataPath");
    QTest::addColumn<QString>("autostartFolder");
    QTest::newRow("no data folder") << "" << "auto";
    QTest::newRow("no autostart folder") << "data" << "";
}

void TestStartupEntry::emptyPlacesTouchNothing()
{
    QFETCH(QString, dataPath);
    QFETCH(QString, autostartFolder);
    // With an empty data path, "/startup" appended to it would name a folder at the file system
    // root. One that already exists would make the check below meaningless.
    if (QFileInfo::exists("/startup"))
        QSKIP("a /startup folder exists on this machine");

    // filePath with an empty name returns the temporary folder itself, so the empty case needs its
    // own branch.
    places.dataPath = dataPath.isEmpty() ? QString() : dir->filePath(dataPath);
    places.autostartFolder = autostartFolder.isEmpty() ? QString() : dir->filePath(autostartFolder);
    const QStringList before = tree(dir->path());
    QVERIFY(!StartupEntry::add(places, false));
    QVERIFY(!QFileInfo::exists("/startup"));
    QCOMPARE(tree(dir->path()), before);
}

void TestStartupEntry::copyKeepsExistingFiles()
{
    const QString target = dir->filePath("target");
    // The program folder's file of this name holds "dll", so reading "mine" afterwards proves that
    // it was not overwritten.
    writeFile(target + "/Qt5Core.DLL", "mine");
    StartupEntry::copyProgramFiles(dir->filePath("prog"), target, "velmor-renew");
    QCOMPARE(readAll(target + "/Qt5Core.DLL"), QStringLiteral("mine"));
    QCOMPARE(readAll(target + "/icon.ICO"), QStringLiteral("ico"));

    // A missing source must not even leave an empty target folder behind.
    StartupEntry::copyProgramFiles(dir->filePath("missing"), dir->filePath("target2"), "velmor-renew");
    QVERIFY(!QFileInfo::exists(dir->filePath("target2")));
}

void TestStartupEntry::copyNeverEntersItself()
{
    // A program kept in a folder that also holds the user's data folder.
    places.dataPath = dir->filePath("prog/.local/share/VelmorUpdater");
    QVERIFY(QDir().mkpath(places.dataPath));
    QVERIFY(StartupEntry::add(places, false));
    const QStringList copied = tree(startup());
    QVERIFY(copied.contains("velmor-renew"));
    QVERIFY(copied.contains("external tools/ifileop copy/copy"));
    // Paths are relative to the startup folder, so the word can appear only if the copying walked
    // into its own target.
    for (const QString &entry : copied)
        QVERIFY2(!entry.contains("startup"), qPrintable(entry));
}

void TestStartupEntry::removeEntries_data()
{
    QTest::addColumn<bool>("batch");
    QTest::addColumn<bool>("shortcut");
    QTest::addColumn<bool>("batchIsFolder"); // cannot be removed as a file
    QTest::addColumn<bool>("result");
    // Having nothing to remove counts as success.
    QTest::newRow("neither exists") << false << false << false << true;
    QTest::newRow("both removed") << true << true << false << true;
    QTest::newRow("batch not removable, shortcut left") << true << true << true << false;
}

void TestStartupEntry::removeEntries()
{
    QFETCH(bool, batch);
    QFETCH(bool, shortcut);
    QFETCH(bool, batchIsFolder);
    QFETCH(bool, result);

    const QString folder = places.autostartFolder;
    const QString batchPath = StartupEntry::batchFilePath(folder);
    const QString shortcutPath = StartupEntry::shortcutPath(folder);
    // For the folder case, writing "inner" creates a folder at the batch file's path, which cannot
    // be removed as a file.
    if (batch)
        writeFile(batchIsFolder ? batchPath + "/inner" : batchPath, "x");
    if (shortcut)
        writeFile(shortcutPath, "x");

    QCOMPARE(StartupEntry::remove(folder), result);
    // batchIsFolder doubles as the expected result for both paths: in that row the failed batch
    // removal must leave the shortcut too, and in the other rows neither may exist.
    QCOMPARE(QFileInfo::exists(batchPath), batchIsFolder);
    QCOMPARE(QFileInfo::exists(shortcutPath), batchIsFolder);
}

void TestStartupEntry::runningProgramsOwnEntry()
{
    // This test program plays the program: it runs from the build's bin
    // folder, beside the other programs and tests.
    QVERIFY2(!qEnvironmentVariableIsEmpty("XDG_DATA_HOME") && !qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"),
             "needs the private folders the test run sets");
    QCoreApplication::setApplicationName(QStringLiteral("VelmorUpdater"));
    const QString startup = Utility::DataPath() + "/startup";
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Without another executable beside this one, the file list below could not show that
    // neighbours are left out.
    QVERIFY(bin.entryList(QDir::Files | QDir::Executable).size() > 1);
    const QStringList subFolders = bin.entryList(QDir::Dirs | QDir::NoDotAndDotDot);

    // The program and the pictures beside it (its icon, the help picture).
    QStringList files{self};
    // Either picture may be absent from the build folder, so only those found are expected in the
    // copy.
    for (const QString &picture : {QStringLiteral("help.jpg"), QStringLiteral("velmor.ico")})
        if (bin.exists(picture))
            files << picture;
    // entryList returns names sorted, so the expected list has to be sorted as well.
    files.sort();

    QVERIFY(AppGlobals::AddToStartup());
    QCOMPARE(QDir(startup).entryList(QDir::Files | QDir::Hidden), files);
    QCOMPARE(QDir(startup).entryList(QDir::Dirs | QDir::NoDotAndDotDot), subFolders);
    const QString tool = QStringLiteral("external tools/ifileop copy/copy");
    if (QFileInfo::exists(bin.filePath(tool)))
        QVERIFY(QFileInfo(startup + "/" + tool).isExecutable());

    const QString entry = StartupEntry::shortcutPath(platform::autostartFolder());
    QVERIFY(readAll(entry).contains("\nExec=" + platform::desktopExecLine(startup + "/" + self, {"resident"}) + "\n"));
    QVERIFY(AppGlobals::RemoveFromStartup());
    QVERIFY(!QFileInfo::exists(entry));
    // Unlike the temporary folders, the data folder outlives the test, so the copy is deleted
    // here.
    QVERIFY(QDir(startup).removeRecursively());
}

QTEST_GUILESS_MAIN(TestStartupEntry)
#include "tst_startupentry.moc"
