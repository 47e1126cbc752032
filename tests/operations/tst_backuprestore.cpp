// Backing a simulated card up into an archive and restoring it: where the
// archive may lie, a round trip with every copier, and each failure with
// what it leaves behind.
#include "core/messagebox.h"
#include "fixtures/cards/cardfiles.h"
#include "fixtures/cards/cardimage.h"
#include "operations/archivefilebackupcreator.h"
#include "operations/archivefilerestorecreator.h"
#include "operations/basefilecopier.h"
#include "operations/freespace.h"
#include "operations/unprovencard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace cardtree;

namespace {

// Takes the first argument of each recorded signal as text, in the order of emission.
QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const auto &args : spy)
        out << args.at(0).toString();
    return out;
}

// The title tells which phase failed: the first belongs to copying the card's files, the second to
// packing them, and the third to any failed restore.
const QString backupTitle = QStringLiteral("خطا در تهییه نسخه ی پشتیبان");
const QString archiveTitle = QStringLiteral("خطا در ساخت فایل پشتیبان");
const QString restoreTitle = QStringLiteral("خطا در بازیابی اطلاعات");

} // namespace

class TestBackupRestore : public QObject {
    Q_OBJECT

    QTemporaryDir *m_tmp = nullptr;
    QString m_card, m_other;
    QString m_image; // the card's device, where it has one

    // TMP, CARD and OTHER in a test's path texts.
    QString place(QString text) const
    {
        // The text is taken by value because replace() edits it in place. "CARD/b.7z" becomes a
        // file in the card's folder, while "CARD.7z" becomes a file beside it.
        return text.replace("CARD", m_card).replace("OTHER", m_other).replace("TMP", m_tmp->path());
    }

    // Writes the table of simulated volumes anew, with both the card and the other one. A test
    // calls it again whenever the card's flag or device has changed, since the workers are meant
    // to see the state as published last.
    bool publish(bool readOnly = false)
    {
        QJsonObject card{{"root", m_card}, {"label", "NAVI"}, {"readOnly", readOnly}};
        // Without an image the card has no device entry at all.
        if (!m_image.isEmpty())
            card.insert("device", m_image);
        return writeCardTable({card, QJsonObject{{"root", m_other}}});
    }

    // The card on a FAT32 image of its own, wiped as a format wipes it
    // before mkfs runs where wiped.
    QString giveCardImage(bool wiped, bool exfat = false)
    {
        // Set before publish() is called, since that reads it to name the device. The function
        // returns an empty text on success and otherwise the reason of the first step that failed;
        // later steps are then skipped. The card's files stay in the m_card folder, and the image
        // is a separate file.
        m_image = m_tmp->filePath("card.img");
        QString failed = exfat ? makeExfatImage(m_image, 8192) : makeFatImage(m_image, 1024, {"-F", "32", "-n", "NAVI"});
        // Wiping needs a finished image, so it follows the making and comes before the table is
        // published.
        if (failed.isEmpty() && wiped)
            failed = wipeImage(m_image);
        if (failed.isEmpty() && !publish())
            failed = "card table not written";
        return failed;
    }

private slots:
    void initTestCase() { MessageBox::scriptAnswers(); }

    // Runs before each data row, so every row starts with a fresh folder and may spoil it freely.
    void init()
    {
        m_tmp = new QTemporaryDir;
        m_card = m_tmp->filePath("card");
        m_other = m_tmp->filePath("other");
        // The three files hold 3, 2 and 3 bytes. The row "no room for the copy" counts on this sum
        // of 8, so its probe of 7 is one byte short; keep the two in step.
        QVERIFY(writeFile(m_card + "/Velmor/Map/a.kf", "map"));
        QVERIFY(writeFile(m_card + "/Velmor/Velmor.exe", "MZ"));
        QVERIFY(writeFile(m_card + "/license.key", "key"));
        QVERIFY(QDir().mkpath(m_card + "/Empty"));
        QVERIFY(QDir().mkpath(m_other));
        QVERIFY(QDir().mkpath(m_tmp->filePath("home")));
        // home/toCard points to the card's Velmor folder. "home/toCard/.." is therefore the card
        // itself and not home, which several location rows depend on.
        QVERIFY(QFile::link(m_card + "/Velmor", m_tmp->filePath("home/toCard")));
        QVERIFY(publish());
    }

    void cleanup()
    {
        // These settings reach beyond one test object's row: a copier or a free space probe left
        // in place would change the rows that follow.
        copyMethod = 0;
        // Cleared so that the next init() publishes a card without a device.
        m_image.clear();
        SetFreeSpaceProbe({});
        // Deleting the object also removes the folder with all that the row created in it.
        delete m_tmp;
        m_tmp = nullptr;
    }

    void archiveLocation_data();
    void archiveLocation();
    void linkOnCardPath_data();
    void linkOnCardPath();
    void roundTrip_data();
    void roundTrip();
    void backupFailures_data();
    void backupFailures();
    void restoreFailures_data();
    void restoreFailures();
};

void TestBackupRestore::archiveLocation_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("detail"); // "" : accepted

    const QString onCard = "zip file location inside the path to backup";
    // One row serves both workers: archiveLocation puts "Backup" or "Restore" in place of %1,
    // giving "PathToBackup not defined" or "PathToRestore not defined".
    QTest::newRow("no card") << "" << "TMP/b.7z" << false << "PathTo%1 not defined";
    QTest::newRow("no archive") << "CARD/" << "" << false << "PathTo%1File not defined";
    QTest::newRow("archive at the card's root") << "CARD/" << "CARD/b.7z" << false << onCard;
    // Neither folder exists yet, so the location must be judged for a path that cannot be fully
    // resolved on disk.
    QTest::newRow("archive in a new folder on the card") << "CARD/" << "CARD/new/deeper/b.7z" << false << onCard;
    QTest::newRow("archive reached through a link") << "CARD/" << "TMP/home/toCard/b.7z" << false << onCard;
    QTest::newRow("archive through .. onto the card") << "CARD/" << "TMP/home/../card/b.7z" << false << onCard;
    // ".." climbs from where the link leads (the card's Velmor), not from home.
    QTest::newRow("archive through a link and .. onto the card") << "CARD/" << "TMP/home/toCard/../b.7z" << false
                                                                 << onCard;
    QTest::newRow("card named without its slash") << "CARD" << "CARD/b.7z" << false << onCard;
    // OTHER is in the volume table too; only the card being backed up is barred as a place for its
    // own archive.
    QTest::newRow("archive on another card") << "CARD/" << "OTHER/b.7z" << false << "";
    QTest::newRow("archive on the fixed disk") << "CARD/" << "TMP/home/b.7z" << false << "";
    // Not a prefix of the text: a file beside the card's folder.
    QTest::newRow("archive beside the card") << "CARD" << "CARD.7z" << false << "";
    // The path goes from home through the link to CARD/Velmor, up to CARD, up to TMP and back into
    // home. The archive would thus lie inside the folder to back up, although that folder is no
    // listed volume.
    QTest::newRow("card folder the volumes do not list") << "TMP/home" << "TMP/home/toCard/../../home/b.7z"
                                                         << false << onCard;
    // That ".." leads from the link's target into the card, out of "home".
    QTest::newRow("folder not listed, left through a link and ..") << "TMP/home" << "TMP/home/toCard/../b.7z"
                                                                   << false << "";
    // "readonly" is a marker and not an expected text: archiveLocation turns it into success for
    // the backup and an error for the restore.
    QTest::newRow("write-protected card") << "CARD/" << "TMP/b.7z" << true << "readonly";
}

void TestBackupRestore::linkOnCardPath_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("detail");
    // "out" on the card leads off it, to TMP/elsewhere.
    QTest::newRow("folder on the card linked outside") << "CARD/out/" << "a link or a climb on the card's path at CARD/out";
    // The detail names the component that is the link, CARD/out, and not the deeper folder that
    // was asked for.
    QTest::newRow("below a linked folder") << "CARD/out/deeper" << "a link or a climb on the card's path at CARD/out";
    // The link's target lies on the card, yet the path is refused all the same, since a link
    // stands on the way there.
    QTest::newRow("card folder reached through a link") << "TMP/home/toCard/"
                                                         << "a link on the way to the card: TMP/home/toCard/";
    // From Velmor the first ".." reaches the card and the second leaves it, so the path ends in
    // TMP/elsewhere. Here the detail carries the whole path as given.
    QTest::newRow("climbing out of the card") << "CARD/Velmor/../../elsewhere"
                                              << "a link or a climb on the card's path at CARD/Velmor/../../elsewhere";
}

// Both are refused before anything is copied: the copy would go wherever
// the link leads.
void TestBackupRestore::linkOnCardPath()
{
    QFETCH(QString, card);
    QFETCH(QString, detail);
    // The folders behind the link really exist, so a refusal cannot come from a missing folder.
    QVERIFY(QDir().mkpath(m_tmp->filePath("elsewhere/deeper")));
    QVERIFY(QFile::link(m_tmp->filePath("elsewhere"), m_card + "/out"));

    ArchiveFileBackupCreator backup;
    backup.PathToBackup = place(card);
    backup.PathToBackupFile = place("TMP/b.7z");
    QVERIFY(!backup.CheckParameters());
    QCOMPARE(backup.ErrorDetail, place(detail));
    ArchiveFileRestoreCreator restore;
    restore.PathToRestore = place(card);
    restore.PathToRestoreFile = place("TMP/b.7z");
    QVERIFY(!restore.CheckParameters());
    QCOMPARE(restore.ErrorDetail, place(detail));
}

void TestBackupRestore::archiveLocation()
{
    QFETCH(QString, card);
    QFETCH(QString, archive);
    QFETCH(bool, readOnly);
    QFETCH(QString, detail);
    // Replaces the table that init() wrote, so that the row's read-only flag is in force before
    // either check.
    QVERIFY(publish(readOnly));

    ArchiveFileBackupCreator backup;
    backup.PathToBackup = place(card);
    backup.PathToBackupFile = place(archive);
    ArchiveFileRestoreCreator restore;
    restore.PathToRestore = place(card);
    restore.PathToRestoreFile = place(archive);

    // Only details with a placeholder go through arg(), which warns when there is none to fill.
    const auto forWorker = [&](const QString &worker) {
        return detail.contains("%1") ? detail.arg(worker) : detail;
    };
    // A backup only reads the card; a restore writes it.
    const QString backupDetail = detail == "readonly" ? QString() : forWorker("Backup");
    // An empty detail stands for acceptance, so the return value, the text and HasError must all
    // tell the same story.
    QCOMPARE(backup.CheckParameters(), backupDetail.isEmpty());
    QCOMPARE(backup.ErrorDetail, backupDetail);
    QCOMPARE(backup.HasError, !backupDetail.isEmpty());

    const QString restoreDetail = detail == "readonly" ? "Memorycard is in readonly mode" : forWorker("Restore");
    // No archive was created for these rows, and the accepted ones still pass. The check judges
    // the location only; a missing archive comes to light in Run, as restoreFailures shows.
    QCOMPARE(restore.CheckParameters(), restoreDetail.isEmpty());
    QCOMPARE(restore.ErrorDetail, restoreDetail);
    // The detail is shared by both workers, but each has a title of its own and must also give the
    // user a message.
    if (detail == "zip file location inside the path to backup") {
        QCOMPARE(backup.ErrorTitle, QStringLiteral("محل فایل پشتیبان غیر قابل قبول است"));
        QCOMPARE(restore.ErrorTitle, QStringLiteral("محل فایل بازیابی غیر قابل قبول است"));
        QVERIFY(!backup.ErrorMessage.isEmpty() && !restore.ErrorMessage.isEmpty());
    }
    if (detail == "readonly")
        QCOMPARE(restore.ErrorTitle, QStringLiteral("خطا در نوشتن بروی مموری کارت"));
}

void TestBackupRestore::roundTrip_data()
{
    // The number goes into copyMethod, which selects the copier for both the backup and the
    // restore.
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("image"); // the card on a FAT image that shows its file system
    QTest::newRow("copy tool") << 1 << false;
    QTest::newRow("shell operation") << 2 << false;
    QTest::newRow("built-in copier") << 3 << false;
    QTest::newRow("copy tool, the card on a FAT image") << 1 << true;
}

void TestBackupRestore::roundTrip()
{
    QFETCH(int, method);
    QFETCH(bool, image);
    copyMethod = method;
    if (image) {
        const QString failed = giveCardImage(false);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    const QStringList card = listTree(m_card);
    // Taken before either worker runs. Finding the same entries after each run shows that the
    // working folders were removed again.
    const QStringList temps = tempEntries();
    // The space in the name checks that the path reaches the archiver as one argument.
    const QString archive = m_tmp->filePath("backups/card backup.7z");
    QVERIFY(QDir().mkpath(QFileInfo(archive).absolutePath()));

    ArchiveFileBackupCreator backup;
    // The spies are attached before Run, which emits while it works.
    QSignalSpy backupStatus(&backup, &BaseAsyncWorker::StatusChanged);
    QSignalSpy backupProgress(&backup, &BaseAsyncWorker::ProgressChanged);
    backup.PathToBackup = m_card + "/";
    backup.PathToBackupFile = archive;
    QVERIFY(backup.CheckParameters());
    QVERIFY2(backup.Run(), qPrintable(backup.ErrorDetail));
    // Once the run is over there is nothing left to stop, and Stop reports false.
    QVERIFY(!backup.Stop());
    QCOMPARE(texts(backupStatus), QStringList{QStringLiteral("در حال تهییه ی نسخه ی پشتیبان")});
    // The copy and the archive each report up to 1.
    QVERIFY(backupProgress.count() >= 2);
    QCOMPARE(tempEntries(), temps);
    QCOMPARE(listTree(m_card), card);

    // The card changes; the restore brings back what the archive holds and
    // deletes nothing.
    QVERIFY(QFile::remove(m_card + "/license.key"));
    // With the file removed above and the one added below, this covers three cases: a missing file
    // returns, a changed one gets its old content, and an extra one stays.
    QVERIFY(writeFile(m_card + "/Velmor/Map/a.kf", "changed"));
    QVERIFY(writeFile(m_card + "/added.txt", "new"));
    ArchiveFileRestoreCreator restore;
    QSignalSpy restoreStatus(&restore, &BaseAsyncWorker::StatusChanged);
    QSignalSpy restoreProgress(&restore, &BaseAsyncWorker::ProgressChanged);
    restore.PathToRestore = m_card + "/";
    restore.PathToRestoreFile = archive;
    QVERIFY(restore.CheckParameters());
    QVERIFY2(restore.Run(), qPrintable(restore.ErrorDetail));
    QVERIFY(!restore.Stop());
    const QString restoring = QStringLiteral("در حال بازیابی اطلاعات مموری کارت");
    // The same text comes twice, first for unpacking and again before the copy. restoreFailures
    // uses the second one as its moment to act.
    QCOMPARE(texts(restoreStatus), (QStringList{restoring, restoring}));
    QVERIFY(restoreProgress.count() >= 2);
    // A listing entry is a path and a size, and "new" has 3 bytes. The other entries are those
    // from before the changes, so license.key must be back.
    QStringList expected = card + QStringList{"added.txt 3"};
    QStringList restored = listTree(m_card);
    // The added entry was put at the end, so both lists are sorted before they are compared.
    expected.sort();
    restored.sort();
    QCOMPARE(restored, expected);
    // The listing shows sizes and not contents, so the bytes are read as well.
    QCOMPARE(readFile(m_card + "/Velmor/Map/a.kf"), QByteArray("map"));
    QCOMPARE(tempEntries(), temps);
}

void TestBackupRestore::backupFailures_data()
{
    QTest::addColumn<QString>("spoil");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail"); // its start
    QTest::addColumn<bool>("replaced");  // the old archive gave way to the new one

    // No spoil text matches, so this row takes the plain way through and shows that the failure
    // rows fail because of their spoiling.
    QTest::newRow("success replaces the old archive") << "" << "" << "" << "" << true;
    QTest::newRow("an item cannot be copied") << "fifo" << backupTitle << "" << "copy.exe error" << false;
    QTest::newRow("no room for the copy") << "no room" << backupTitle << FreeSpaceMessage()
                                          << "not enough free space in " << false;
    // The copy has succeeded by then, so the title is the one for building the archive.
    QTest::newRow("7-Zip cannot write") << "blocked" << archiveTitle << "" << "7z.exe error" << false;
}

void TestBackupRestore::backupFailures()
{
    QFETCH(QString, spoil);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(bool, replaced);
    const QString archive = m_tmp->filePath("home/b.7z");
    // Recognisable content that is no real archive, so the end of the test can tell whether the
    // file was kept or replaced.
    QVERIFY(writeFile(archive, "old archive"));
    // A named pipe is no regular file, so its content cannot be copied.
    if (spoil == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(m_card + "/Velmor/pipe").constData(), 0600), 0);
    if (spoil == "no room")
        SetFreeSpaceProbe([](const QString &) { return qint64(7); }); // the card holds 8 bytes
    // A folder under that name cannot be opened as a file, and the folder inside it keeps it from
    // being empty.
    if (spoil == "blocked") // where 7-Zip writes before the archive takes its name
        QVERIFY(QDir().mkpath(archive + ".part.7z/in-the-way"));
    // Taken after the spoiling, so the pipe counts as part of the card that must stay as it was.
    const QStringList card = listTree(m_card);
    const QStringList temps = tempEntries();

    ArchiveFileBackupCreator backup;
    backup.PathToBackup = m_card + "/";
    backup.PathToBackupFile = archive;
    // The check passes in the spoiled rows too; these failures belong to Run.
    QVERIFY(backup.CheckParameters());
    QCOMPARE(backup.Run(), replaced);
    QCOMPARE(backup.HasError, !replaced);
    QCOMPARE(backup.ErrorTitle, title);
    QCOMPARE(backup.ErrorMessage, message);
    // Only the start is compared, as the rest may hold paths or a tool's own words. Success
    // demands an empty detail, since each text starts with "" and would pass.
    QVERIFY2(detail.isEmpty() ? backup.ErrorDetail.isEmpty() : backup.ErrorDetail.startsWith(detail),
             qPrintable(backup.ErrorDetail));
    // Both sides are booleans: the old content must be there exactly when the row says it was not
    // replaced.
    QCOMPARE(readFile(archive) == "old archive", !replaced);
    QCOMPARE(listTree(m_card), card);
    // The temporary copy has to be gone after a failure as well as after a success.
    QCOMPARE(tempEntries(), temps);
}

void TestBackupRestore::restoreFailures_data()
{
    QTest::addColumn<QString>("spoil");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail"); // its start
    QTest::addColumn<bool>("untouched"); // the card, and its image, byte for byte as before
    QTest::newRow("damaged archive") << "damaged" << "" << "7z.exe error" << true;
    QTest::newRow("missing archive") << "missing" << "" << "compressed file " << true;
    // Other items may have been copied before the failing one, so nothing is claimed about the
    // card's state here.
    QTest::newRow("a file where the archive has a folder") << "file in the way" << "" << "copy.exe error" << false;
    // The card still reads as before, but the car cannot read it: nothing
    // is written onto it.
    QTest::newRow("the card's file system wiped") << "wiped" << UnprovenCardMessage()
                                                  << "nothing proves the file system of the card at CARD/: the "
                                                     "card's image TMP/card.img shows no FAT file system"
                                                  << true;
    // The file system is good when Run starts and is wiped during it, so a proof made only at the
    // start would not catch this.
    QTest::newRow("the card's file system wiped while the archive is unpacked")
        << "wiped while unpacked" << UnprovenCardMessage()
        << "nothing proves the file system of the card at CARD/: the card's image TMP/card.img shows no FAT file system"
        << true;
    // A card as it comes from the shop: told by name, with the way forward.
    platform::ShownFileSystem exfat;
    // Only the type is filled in, which is what the expected message is built from.
    exfat.type = "exfat";
    QTest::newRow("the card's file system exFAT") << "exfat" << NotShownMessage(exfat, NotShownFor::Restore)
                                                  << "nothing proves the file system of the card at CARD/: the "
                                                     "card's image TMP/card.img shows exFAT"
                                                  << true;
}

void TestBackupRestore::restoreFailures()
{
    QFETCH(QString, spoil);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(bool, untouched);
    const QString archive = m_tmp->filePath("home/b.7z");
    {
        // The archive is made while the card is still whole, and the spoiling follows. The card is
        // named without its slash here and with it in the restore, so both forms are used.
        ArchiveFileBackupCreator backup;
        backup.PathToBackup = m_card;
        backup.PathToBackupFile = archive;
        QVERIFY(backup.CheckParameters() && backup.Run());
    }
    // The first 40 bytes keep the archive's signature, so the file still begins like a 7z archive
    // but is broken after that.
    if (spoil == "damaged")
        QVERIFY(writeFile(archive, readFile(archive).left(40) + QByteArray(200, 'x')));
    if (spoil == "missing")
        QVERIFY(QFile::remove(archive));
    // The archive holds Velmor as a folder, and a file of that name now stands where the folder
    // must go.
    if (spoil == "file in the way") {
        QVERIFY(QDir(m_card + "/Velmor").removeRecursively());
        QVERIFY(writeFile(m_card + "/Velmor", "a file"));
    }
    // Both wiped rows come here, but only "wiped" has its image wiped now. "wiped while unpacked"
    // gets a good FAT image, which the status handler below wipes later.
    if (spoil.startsWith("wiped") || spoil == "exfat") {
        const QString failed = giveCardImage(spoil == "wiped", spoil == "exfat");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    // What the restore would change: the card gives back its old bytes.
    QVERIFY(writeFile(m_card + "/license.key", "changed"));
    // The snapshots come after the last change to the card. A restore that wrote license.key would
    // turn "changed" back into "key" and alter the digest.
    const QStringList temps = tempEntries();
    const QStringList tree = listTree(m_card);
    const QByteArray card = treeDigest(m_card);
    // Not const, because the row that wipes during the run needs a new reference afterwards.
    QByteArray image = readFile(m_image);

    ArchiveFileRestoreCreator restore;
    // Its status is said again once the archive is unpacked, before the copy.
    int said = 0;
    // The handler is called directly from within Run, so the restore waits until the wipe is done.
    // The second status marks the gap between unpacking and copying.
    connect(&restore, &BaseAsyncWorker::StatusChanged, this, [&] {
        if (++said == 2 && spoil == "wiped while unpacked") {
            QCOMPARE(wipeImage(m_image), QString());
            // Read again after the wipe, so the comparison at the end detects only what the
            // restore itself wrote to the image.
            image = readFile(m_image);
        }
    });
    restore.PathToRestore = m_card + "/";
    restore.PathToRestoreFile = archive;
    // A missing or damaged archive and an unproven file system all pass the check and must be
    // caught by Run.
    QVERIFY(restore.CheckParameters());
    QVERIFY(!restore.Run());
    QVERIFY(restore.HasError);
    QCOMPARE(restore.ErrorTitle, restoreTitle);
    QCOMPARE(restore.ErrorMessage, message);
    // The expected text holds CARD and TMP, so it needs place() before it can match real paths.
    QVERIFY2(restore.ErrorDetail.startsWith(place(detail)), qPrintable(restore.ErrorDetail));
    QCOMPARE(tempEntries(), temps);
    if (untouched) {
        // The listing comes first because its failure names the differing entry, while the digest
        // only tells that something differs.
        QCOMPARE(listTree(m_card), tree);
        QCOMPARE(treeDigest(m_card), card);
        QCOMPARE(readFile(m_image), image);
    }
}

// Sets up an application object without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestBackupRestore)
#include "tst_backuprestore.moc"
