// Drive, data-folder, temporary-folder, search, digest and text-file helpers.
#include "core/appglobals.h"
#include "core/heldtempdir.h"
#include "core/messagebox.h"
#include "core/textcipher.h"
#include "core/utility.h"

#include <QtTest>

class TestUtilityFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void driveRoots();
    void dataPathIsMadeOnce();
    void dataPathFailure();
    void newTempDir();
    void replaceExtension_data();
    void replaceExtension();
    void findFiles();
    void bannerFiles();
    void fileMd5_data();
    void fileMd5();
    void readTextFile_data();
    void readTextFile();
    void readTextFileFailure();

private:
    // XDG_DATA_HOME as it was at the start. Some tests point the variable elsewhere, and cleanup()
    // puts this value back after each of them.
    QString m_dataHome;
    // One scratch folder is shared by all tests, so each uses names of its own below it. It is
    // deleted together with the test object.
    QTemporaryDir m_scratch;
};

namespace {
// Creates missing parent folders and replaces an existing file. The file is closed on return, so
// the helper under test sees all the bytes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}
} // namespace

void TestUtilityFiles::initTestCase()
{
    // The data folder and the temporary folders carry the application name, so it has to be set
    // before any test asks for a path.
    QCoreApplication::setApplicationName(QStringLiteral("VelmorUpdater"));
    m_dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // When a check in initTestCase fails, QtTest runs none of the test functions, so nothing is
    // written without a data home set from outside.
    QVERIFY(!m_dataHome.isEmpty());
    QVERIFY(m_scratch.isValid());
    MessageBox::scriptAnswers();
}

void TestUtilityFiles::cleanup()
{
    qputenv("XDG_DATA_HOME", m_dataHome.toUtf8());
    // Drops message boxes a test did not collect; otherwise the next test that counts them would
    // find too many.
    MessageBox::takeRequests();
}

void TestUtilityFiles::driveRoots()
{
    const QString card = m_scratch.path() + "/card one";
    const QString fixed = m_scratch.path() + "/fixed";
    QVERIFY(QDir().mkpath(card + "/Navngo/Map"));
    QVERIFY(QDir().mkpath(fixed));
    const QString table = m_scratch.path() + "/cards.json";
    // The table names the folder "card one" as the root of a card. The blank in the name checks
    // that paths are not split at blanks.
    writeFile(table, QStringLiteral("[{\"root\": \"%1\", \"label\": \"NAVI\"}]").arg(card).toUtf8());
    const QByteArray oldCards = qgetenv("VELMOR_CARDS");
    qputenv("VELMOR_CARDS", table.toUtf8());

    // Any path on the card, with or without the slash, leads to its root.
    QCOMPARE(Utility::DriveRoot(card), card + "/");
    QCOMPARE(Utility::DriveRoot(card + "/"), card + "/");
    QCOMPARE(Utility::DriveRoot(card + "/Navngo/Map"), card + "/");
    QCOMPARE(Utility::DriveRoot(QString()), QString());

    QString text = card + "/Navngo";
    QVERIFY(Utility::IsRemovableDrive(text));
    QCOMPARE(text, card + "/Navngo");  // the caller's text stays as it was
    // An existing folder is not enough: "fixed" exists but is not in the card table. A missing
    // folder and an empty path also count as not removable.
    QVERIFY(!Utility::IsRemovableDrive(fixed));
    QVERIFY(!Utility::IsRemovableDrive(m_scratch.path() + "/missing"));
    QVERIFY(!Utility::IsRemovableDrive(QString()));

    qputenv("VELMOR_CARDS", oldCards);
}

void TestUtilityFiles::dataPathIsMadeOnce()
{
    const QString home = m_scratch.path() + "/fresh/share";  // parents missing too
    qputenv("XDG_DATA_HOME", home.toUtf8());
    const QString expected = home + "/VelmorUpdater";
    // Without this check the test could pass on a folder that was already there, and the creation
    // would go unproved.
    QVERIFY(!QDir(expected).exists());
    QCOMPARE(Utility::DataPath(), expected);
    QVERIFY(QDir(expected).exists());
    QCOMPARE(Utility::DataPath(), expected);
    QVERIFY(MessageBox::takeRequests().isEmpty());
}

void TestUtilityFiles::dataPathFailure()
{
    // A file where the data folder's parent should be: it cannot be made.
    const QString blocker = m_scratch.path() + "/blocker";
    writeFile(blocker, "x");
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable("Unable to create data path @ " + blocker + "/VelmorUpdater"));
    QCOMPARE(Utility::DataPath(), QString());
    // Taking the requests also empties the list, so the count covers only the call just made.
    const QList<MessageBox::Request> shown = MessageBox::takeRequests();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    QCOMPARE(shown[0].title, QStringLiteral("خطا"));
    // The blanks at the end belong to the expected text; trimming the message would fail the
    // comparison.
    QCOMPARE(shown[0].text, QStringLiteral("خطا در ساخت مسیر ذخیره بروی کامپیوتر    "));

    // Nothing is looked for or written at the root without a data folder.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Unable to create data path"));
    // The critical message is expected a second time, so a failed creation is tried again on the
    // next call. The result is empty, not "/1_banners", which joining the name to an empty path
    // would give.
    QCOMPARE(Utility::BannerFolder(), QString());
}

void TestUtilityFiles::newTempDir()
{
    // Below the cache folder, never in the (often RAM) /tmp.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    QVERIFY(!cache.isEmpty());
    QCOMPARE(Utility::TempFolderBase(), cache + "/velmor-renew");
    // The caller owns the returned object. Deleting it releases the hold and, unless automatic
    // removal is off, deletes the folder.
    QScopedPointer<HeldTempDir> a(Utility::NewTempDir());
    QScopedPointer<HeldTempDir> b(Utility::NewTempDir());
    QVERIFY(a->isValid() && b->isValid());
    QVERIFY(a->path() != b->path());
    QVERIFY(QFileInfo(a->path()).fileName().startsWith("VelmorUpdater_"));
    QCOMPARE(QFileInfo(a->path()).path(), cache + "/velmor-renew");
    // Masking leaves only the read rights of group and others, and the comparison with empty flags
    // requires both to be absent.
    QCOMPARE(QFileInfo(cache + "/velmor-renew").permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());

    // Held for its whole life, so that another run's clean-up passes over
    // it; free once its owner let it be.
    platform::FolderHold::Outcome outcome;
    // The attempt comes from the same process that holds the folder and is still turned away, so
    // the hold does not only work between processes.
    QVERIFY(!platform::FolderHold::take(a->path(), &outcome).isHeld());
    QCOMPARE(outcome, platform::FolderHold::Outcome::Busy);
    // The path has to be copied before the object is deleted, and automatic removal switched off,
    // or there would be no folder left to try the hold on.
    const QString kept = b->path();
    b->setAutoRemove(false);
    b.reset();
    // The FolderHold is a temporary and is gone at the end of this statement, before the folder is
    // removed.
    QVERIFY(platform::FolderHold::take(kept, &outcome).isHeld());
    QVERIFY(QDir(kept).removeRecursively());

    const QString path = a->path();
    writeFile(path + "/sub/file.bin", "data");
    a.reset();
    QVERIFY(!QFileInfo::exists(path));

    // A cache folder that cannot hold folders (a file on the way): no
    // folder at all, never one elsewhere.
    writeFile(cache + "/blocker", "");
    // Both places are listed before the failing call and compared afterwards, so a folder made
    // there as a fallback would be noticed.
    const QStringList atRoot = QDir("/").entryList();
    const QStringList inTmp = QDir(QDir::tempPath()).entryList();
    qputenv("XDG_CACHE_HOME", (cache + "/blocker/cache").toUtf8());
    QScopedPointer<HeldTempDir> none(Utility::NewTempDir());
    // The variable is put back before the checks: a failed check leaves the function at once, and
    // cleanup() restores only XDG_DATA_HOME.
    qputenv("XDG_CACHE_HOME", cache.toUtf8());
    // On failure NewTempDir still returns an object. The empty path is the sign that there is no
    // folder, so callers have to test that and not the pointer.
    QVERIFY2(none->path().isEmpty(), qPrintable(none->path()));
    QCOMPARE(QDir("/").entryList(), atRoot);
    QCOMPARE(QDir(QDir::tempPath()).entryList(), inTmp);
}

void TestUtilityFiles::replaceExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("archive") << "/dl/update.zip" << "/dl/update.part";
    QTest::newRow("last dot only") << "/dl/update.tar.gz" << "/dl/update.tar.part";
    // The last dot is looked for in the whole path, not just in the file name, so here everything
    // after "/dl" is replaced.
    QTest::newRow("dot in a folder name") << "/dl.old/update" << "/dl.part";
    // A dot in first place does not start an extension, and the path comes back unchanged.
    QTest::newRow("leading dot") << ".profile" << ".profile";
    QTest::newRow("no dot") << "update" << "update";
}

void TestUtilityFiles::replaceExtension()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(Utility::ReplaceExtension(path, ".part"), expected);
}

void TestUtilityFiles::findFiles()
{
    const QString root = m_scratch.path() + "/search";
    writeFile(root + "/update.zip", "1");
    writeFile(root + "/deep/er/UPDATE.ZIP", "2");
    writeFile(root + "/.hidden/update.zip", "3");
    writeFile(root + "/.update.zip", "4");
    writeFile(root + "/other.txt", "5");
    // A folder whose name fits the pattern must not be reported, as only files count.
    QVERIFY(QDir().mkpath(root + "/folder.zip"));
    // If links were followed, UPDATE.ZIP would be found a second time below "link".
    QVERIFY(QFile::link(root + "/deep", root + "/link"));

    QStringList found = Utility::FindFiles({"update.zip"}, root);
    // The test does not rely on the order of the search; sorting puts "/deep" before
    // "/update.zip".
    found.sort();
    QCOMPARE(found, (QStringList{root + "/deep/er/UPDATE.ZIP", root + "/update.zip"}));
    // The three are other.txt, update.zip and UPDATE.ZIP. The folder, the hidden entries and the
    // linked copy are left out here too.
    QCOMPARE(Utility::FindFiles({"*.txt", "*.zip"}, root).size(), 3);
    QVERIFY(Utility::FindFiles({"missing.zip"}, root).isEmpty());
    QVERIFY(Utility::FindFiles({"update.zip"}, root + "/missing").isEmpty());

    // An empty folder never means the current folder.
    QDir::setCurrent(root);
    QVERIFY(Utility::FindFiles({"update.zip"}, QString()).isEmpty());
}

void TestUtilityFiles::bannerFiles()
{
    // Without a manifest the agent id is the default "1", which gives the folder its name.
    const QString folder = Utility::DataPath() + "/1_banners";
    QCOMPARE(Utility::BannerFolder(), folder);
    QDir(folder).removeRecursively();  // left from an earlier run
    QVERIFY(Utility::BannerFiles().isEmpty());
    for (const char *name : {"b.jpg", "A.png", "c.gif", "D.JPEG", ".e.png"})
        writeFile(folder + "/" + name, "x");
    QVERIFY(QDir().mkpath(folder + "/f.png"));
    // The order ignores case: A, b, D, where a plain comparison would give A, D, b. The gif, the
    // hidden file and the folder f.png are missing from the list.
    QCOMPARE(Utility::BannerFiles(), (QStringList{folder + "/A.png", folder + "/b.jpg", folder + "/D.JPEG"}));

    // An agent id that is not a plain name never leads out of the data folder.
    TextCipher writer(AppGlobals::ManifestKey());
    // The manifest is enciphered with the valid key and has four fields, so it is accepted and
    // "../x" really arrives as the agent id. The refusal therefore comes from BannerFolder.
    writeFile(AppGlobals::ManifestPath(), writer.EncryptText("VMR:p:e:../x"));
    QCOMPARE(Utility::BannerFolder(), QString());
    QVERIFY(Utility::BannerFiles().isEmpty());
    // cleanup() of this class does not touch the manifest, so it is removed here to keep later
    // readers on the defaults.
    QFile::remove(AppGlobals::ManifestPath());
}

void TestUtilityFiles::fileMd5_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << QByteArray() << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
    // The length 4 is needed because the first byte is zero. The "\r\n" would change the digest if
    // the file were read with line ends translated.
    QTest::newRow("binary") << QByteArray("\x00\xff\r\n", 4) << "a0768490dadf888828db23dd7d19e193";
}

void TestUtilityFiles::fileMd5()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, digest);
    const QString path = m_scratch.path() + "/md5.bin";
    writeFile(path, content);
    QTest::ignoreMessage(QtDebugMsg, qPrintable("md5: " + path));
    QCOMPARE(Utility::FileMd5(path), digest);
}

void TestUtilityFiles::readTextFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString persian = QStringLiteral("نسخه 2019h1\r\n");
    QTest::newRow("carriage returns stay") << QByteArray("a\r\nb\r") << "a\r\nb\r";
    QTest::newRow("utf-8 mark") << QByteArray("\xef\xbb\xbf") + persian.toUtf8() << persian;
    QByteArray utf16("\xff\xfe");
    // Writes each UTF-16 unit with its low byte first, to match the mark FF FE: the first letter,
    // U+0646, becomes 46 06.
    for (QChar c : persian)
        utf16 += char(c.unicode() & 0xff), utf16 += char(c.unicode() >> 8);
    QTest::newRow("utf-16 mark") << utf16 << persian;
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestUtilityFiles::readTextFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString path = m_scratch.path() + "/text.txt";
    writeFile(path, bytes);
    QCOMPARE(Utility::ReadTextFile(path), text);
}

void TestUtilityFiles::readTextFileFailure()
{
    const QString missing = m_scratch.path() + "/missing.txt";
    QTest::ignoreMessage(QtDebugMsg, qPrintable("md5: " + missing));
    // An unreadable file gives an empty string, while an empty file has a real digest, so the two
    // can be told apart. The debug message comes in both cases.
    QCOMPARE(Utility::FileMd5(missing), QString());
    // Asking for std::exception here and for TextFileError below shows that callers may catch
    // either type.
    QVERIFY_EXCEPTION_THROWN(Utility::ReadTextFile(missing), std::exception);
    try {
        Utility::ReadTextFile(missing);
        QFAIL("no exception");
    } catch (const TextFileError &error) {
        QCOMPARE(error.path(), missing);
    }
    QVERIFY_EXCEPTION_THROWN(Utility::ReadTextFile(m_scratch.path()), TextFileError);  // a folder
    // A path that cannot be read throws, but an empty path simply gives an empty marker, so "no
    // file chosen" needs no handler.
    QVERIFY_EXCEPTION_THROWN(Utility::ReadVersionMarker(missing), TextFileError);
    QCOMPARE(Utility::ReadVersionMarker(QString()), QString());
}

QTEST_GUILESS_MAIN(TestUtilityFiles)
#include "tst_utility_files.moc"
