// The file-dialog seam with its Linux rules.
#include "core/filedialog.h"

#include <QtTest>

// Checks how file dialogs choose their start folder and default suffix, and runs them from a queue
// of scripted answers in place of a user. The folder and suffix tests call plain functions with a
// table of inputs. The scripted test passes real QFileDialog objects through exec, then reads back
// the recorded requests to see how each dialog had been set up.
class TestFileDialog : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void startFolder_data();
    void startFolder();
    void desktopFallsBackToHome();
    void suffixOfFilter_data();
    void suffixOfFilter();
    void scriptedDialogs();
};

void TestFileDialog::cleanup()
{
    // Runs after every test and data row, so scripting begun in one does not reach the next.
    FileDialog::stopScripting();
}

// Only an existing folder is kept as given. Drive-letter paths, a missing folder, an empty text
// and the path of a file, here the test program itself, all lead to the home folder.
void TestFileDialog::startFolder_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("home");
    QTest::newRow("drive c") << "c:\\" << true;
    QTest::newRow("drive letter, slash") << "D:/Backups" << true;
    QTest::newRow("missing folder") << QDir::tempPath() + "/no-such-folder" << true;
    QTest::newRow("a file") << QCoreApplication::applicationFilePath() << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("existing folder") << QDir::tempPath() << false;
}

void TestFileDialog::startFolder()
{
    QFETCH(QString, wanted);
    QFETCH(bool, home);
    QCOMPARE(FileDialog::startFolder(wanted), home ? QDir::homePath() : wanted);
}

void TestFileDialog::desktopFallsBackToHome()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir(desktop).removeRecursively();
    // The folder is looked up on each call: missing now, it gives home; once mkpath has made it,
    // the same call returns the desktop.
    QCOMPARE(FileDialog::desktopFolder(), QDir::homePath());
    QVERIFY(QDir().mkpath(desktop));
    QCOMPARE(FileDialog::desktopFolder(), desktop);
    QVERIFY(QDir(desktop).removeRecursively());
}

// The first pattern decides, so "*.jpg *.png" gives "jpg". Wildcards such as "*.*" and "*" name no
// suffix and give an empty text.
void TestFileDialog::suffixOfFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("archive") << "7zArchive Files (*.7z)" << "7z";
    QTest::newRow("first of several") << "Pictures (*.jpg *.png)" << "jpg";
    QTest::newRow("bare pattern") << "*.txt" << "txt";
    QTest::newRow("any file") << "all files (*.*)" << "";
    QTest::newRow("any name") << "everything (*)" << "";
    QTest::newRow("none") << "" << "";
}

void TestFileDialog::suffixOfFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, suffix);
    QCOMPARE(FileDialog::suffixOfFilter(filter), suffix);
}

void TestFileDialog::scriptedDialogs()
{
    const QString home = QDir::homePath();
    FileDialog::scriptAnswers({home + "/Velmor Backup at 2024-3-5 9-7-2", home + "/named.7z", ""});
    QStringList chosen;
    // One round for each queued answer: a name without suffix, a name with one, and a cancel.
    for (int i = 0; i < 3; ++i) {
        QFileDialog save(nullptr, "ذخیره ی پشتیبان", home, "7zArchive Files (*.7z)");
        save.setAcceptMode(QFileDialog::AcceptSave);
        chosen << FileDialog::exec(&save);
    }
    // A name typed without a suffix gets the filter's; cancelling gives "".
    QCOMPARE(chosen, QStringList({home + "/Velmor Backup at 2024-3-5 9-7-2.7z", home + "/named.7z", ""}));

    FileDialog::addAnswer("/tmp/chosen");
    QCOMPARE(FileDialog::getOpenFileName(nullptr, "open", "c:\\", "all files (*.*)"), QString("/tmp/chosen"));
    // None queued: cancelled.
    QCOMPARE(FileDialog::getOpenFileName(nullptr, "open", home, "all files (*.*)"), QString());

    const QList<FileDialog::Request> requests = FileDialog::takeRequests();
    // Three saves and two opens, the cancelled ones included, so index 3 is the first open dialog.
    QCOMPARE(requests.size(), 5);
    QCOMPARE(requests[0].mode, QFileDialog::AcceptSave);
    QCOMPARE(requests[0].title, QString("ذخیره ی پشتیبان"));
    QCOMPARE(requests[0].folder, home);
    QCOMPARE(requests[0].nameFilters, QStringList{"7zArchive Files (*.7z)"});
    // The test never sets a suffix on the dialog; exec has taken it from the name filter.
    QCOMPARE(requests[0].defaultSuffix, QString("7z"));
    QCOMPARE(requests[3].mode, QFileDialog::AcceptOpen);
    QCOMPARE(requests[3].defaultSuffix, QString());
    QVERIFY(FileDialog::takeRequests().isEmpty());
}

QTEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
