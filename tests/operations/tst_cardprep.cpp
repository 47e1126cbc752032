// The card preparers on simulated cards: the disk check's two runs, the
// format that keeps the small files, and every way each can fail, with the
// stand-in programs or with misbehaving ones found through "windir".
#include "core/messagebox.h"
#include "core/utility.h"
#include "fixtures/cards/cardarchives.h"
#include "fixtures/cards/cardfiles.h"
#include "fixtures/cards/cardimage.h"
#include "fixtures/cards/cardtree.h"
#include "operations/archivemethods.h"
#include "operations/cardwaits.h"
#include "operations/chkdskmemoryprepairer.h"
#include "operations/fakescript.h"
#include "operations/freespace.h"
#include "operations/keptfiles.h"
#include "operations/keptsets.h"
#include "operations/tempfolder.h"
#include "operations/unprovencard.h"
#include "operations/sevenzipexearchiveextractor.h"
#include "operations/winformatmemorycardprepairer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Failure = WinFormatMemoryCardPrepairer::Failure;
Q_DECLARE_METATYPE(Failure)

using namespace cardtree;

namespace {

const QString prepareTitle = QStringLiteral("خطا در اماده سازی مموری کارت");
const QString formatTitle = QStringLiteral("خطا در فرمت کردن مموری کارت");
const QString formatMessage = QStringLiteral(
    "در زمان فرمت مموری کارت مشکلی پیش امد، لطفا در صورت استمرار مشکل از رایانه ی دیگری استفاده نموده و یا با "
    "تیم پشتیبانی تماس حاصل فرمایید");

// What the update does once it finished on the card at root (the
// preparation alone is no update): every set of that card ends.
void finishUpdateOn(const QString &root)
{
    QList<keptfiles::Pending> sets = keptfiles::pendingFolders();
    const std::optional<platform::Volume> card = platform::volumeAtRoot(root);
    QVERIFY(card);
    keptsets::updateFinished(&sets, *card);
}

} // namespace

class TestCardPrep : public QObject {
    Q_OBJECT

    QTemporaryDir *m_tmp = nullptr;
    QString m_card;
    QString m_log;

    // A system folder of misbehaving programs: system32/<name> runs body
    // after writing its arguments (and, for the format, the line it read)
    // to the log.
    void fakeSystemProgram(const QString &name, const QByteArray &body)
    {
        const QString system = m_tmp->filePath("windir");
        QDir().mkpath(system + "/system32");
        const QByteArray log = m_log.toUtf8();
        QByteArray script = "echo \"$*\" >> '" + log + "'\n";
        if (name == "format")
            script += "read line && echo \"answer [$line]\" >> '" + log + "'\n";
        QVERIFY(!writeScript(system + "/system32/" + name, script + body).isEmpty());
        qputenv("windir", system.toUtf8());
    }

    QStringList loggedCalls() const
    {
        const QString text = QString::fromUtf8(readFile(m_log));
        return text.split('\n', Qt::SkipEmptyParts);
    }

    QString licenseBackupFolder() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/licensebackup";
    }

private slots:
    void initTestCase()
    {
        MessageBox::scriptAnswers();
        qRegisterMetaType<Failure>();
    }

    void init()
    {
        m_tmp = new QTemporaryDir;
        m_card = m_tmp->filePath("card");
        m_log = m_tmp->filePath("calls.log");
        QVERIFY(writeFile(m_card + "/license.key", "key"));
        QVERIFY(writeFile(m_card + "/Velmor/Map/a.kf", "map"));
        QVERIFY(writeFile(m_card + "/Velmor/Sound/x.wav", "wav"));
        QVERIFY(writeFile(m_card + "/.hidden/secret", "s"));
        QVERIFY(writeCardTable({QJsonObject{{"root", m_card}, {"label", "NAVI"}}}));
        CardWaits waits;
        waits.toolSeconds = 20;
        waits.comebackMs = 5000;
        waits.settleMs = 0;
        waits.pollMs = 20;
        setCardWaits(waits);
        qputenv("VELMOR_DISKPREP_AWAY_MS", "100");
        QDir(licenseBackupFolder()).removeRecursively();
        QDir(tempBase()).removeRecursively();
    }

    void cleanup()
    {
        qunsetenv("windir");
        SetFreeSpaceProbe({});
        delete m_tmp;
        m_tmp = nullptr;
    }

    void selector_data();
    void selector();
    void chkdskRuns_data();
    void chkdskRuns();
    void missingPrograms();
    void formatKeepsSmallFiles();
    void formatCommandLine_data();
    void formatCommandLine();
    void formatFailures_data();
    void formatFailures();
    void leftoversRemoved();
    void keptLinkCompared_data();
    void keptLinkCompared();
    void keepingAheadStopped();
    void workingFolderLeavesTheCard();
    void recognisedCardOnly_data();
    void recognisedCardOnly();
    void putBackOnlyToItsCard_data();
    void putBackOnlyToItsCard();
    void cardFollowedByIdentity_data();
    void cardFollowedByIdentity();
    void identityFromFormatOutput_data();
    void identityFromFormatOutput();
    void markerSizeRead_data();
    void markerSizeRead();
};

void TestCardPrep::selector_data()
{
    QTest::addColumn<QString>("cardFolder"); // below the temporary folder
    QTest::addColumn<QString>("file");       // relative to the card
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("needed");  // by the recognition
    QTest::newRow("small file") << "card" << "license.key" << qint64(10) << true << false;
    QTest::newRow("exactly 5 MiB") << "card" << "Velmor/big" << qint64(5242880) << true << false;
    QTest::newRow("one byte more") << "card" << "Velmor/big" << qint64(5242881) << false << false;
    QTest::newRow("below Sound") << "card" << "Velmor/Sound/x.wav" << qint64(1) << false << false;
    QTest::newRow("below SOUND at the root") << "card" << "SOUND/x.wav" << qint64(1) << false << false;
    QTest::newRow("below font") << "card" << "Velmor/font/a.ttf" << qint64(1) << false << false;
    QTest::newRow("below Image, deeper") << "card" << "a/Image/b/c.png" << qint64(1) << false << false;
    QTest::newRow("below photo") << "card" << "photo/p.jpg" << qint64(1) << false << false;
    QTest::newRow("a file named sound") << "card" << "Velmor/sound" << qint64(1) << true << false;
    QTest::newRow("folder name that only starts so") << "card" << "soundtrack/x" << qint64(1) << true << false;
    // The folders the card itself lies in do not count.
    QTest::newRow("card mounted in a Sound folder") << "media/Sound/card" << "license.key" << qint64(1) << true << false;
    QTest::newRow("card mounted in a photo folder") << "photo/card" << "Map/a.kf" << qint64(1) << true << false;
    // What the recognition needs of an installation stays whatever its size.
    QTest::newRow("large program the recognition needs") << "card" << "Velmor/Velmor.exe" << qint64(5242881) << true
                                                         << true;
    QTest::newRow("key file below a sound folder, needed") << "card" << "Sound/Map/a.kf" << qint64(1) << true << true;
}

void TestCardPrep::selector()
{
    QFETCH(QString, cardFolder);
    QFETCH(QString, file);
    QFETCH(qint64, size);
    QFETCH(bool, kept);
    QFETCH(bool, needed);
    const QString root = m_tmp->filePath(cardFolder);
    QVERIFY(writeFile(root + "/" + file, "", size));
    // The recognition names its files with the card root as the drive list
    // holds it, the copy with the root the volume layer gives.
    const QStringList keepAlways{needed ? root + "//" + file : root + "/other.exe"};
    WinFormatMemoryCardPrepairer::WfmcpFileSelector selector(root + "/", keepAlways);
    QCOMPARE(selector.Select(root + "/" + file), kept);
}

void TestCardPrep::chkdskRuns_data()
{
    QTest::addColumn<QByteArray>("body");  // empty: the stand-in
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("runs");
    const QByteArray secondRun = "if [ -e '%MARK%' ]; then exit 0; fi; touch '%MARK%'; ";
    QTest::newRow("stand-in") << QByteArray() << true << "" << 1;
    QTest::newRow("errors found count as success") << QByteArray("exit 3") << true << "" << 1;
    QTest::newRow("crash, then success") << secondRun + "kill -SEGV $$" << true << "chkdsk.exe crashed" << 2;
    QTest::newRow("hang, then success") << secondRun + "exec sleep 30" << true << "chkdsk.exe timeout" << 2;
    QTest::newRow("crash twice") << QByteArray("kill -SEGV $$") << false << "chkdsk.exe crashed" << 2;
    QTest::newRow("hang twice") << QByteArray("exec sleep 30") << false << "chkdsk.exe timeout" << 2;
    QTest::newRow("cannot start") << QByteArray("NOT EXECUTABLE") << false << "error starting chkdsk.exe" << 2;
}

void TestCardPrep::chkdskRuns()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, detail);
    QFETCH(int, runs);
    // A hang is cut short; every other run keeps a bound no start-up reaches.
    CardWaits waits = cardWaits();
    waits.toolSeconds = body.contains("sleep") ? 1 : 20;
    setCardWaits(waits);
    if (!body.isEmpty()) {
        fakeSystemProgram("chkdsk", QByteArray(body).replace("%MARK%", m_tmp->filePath("mark").toUtf8()));
        if (body == "NOT EXECUTABLE")
            QVERIFY(QFile::setPermissions(ChkdskMemoryPrepairer::ProgramPath(), QFile::ReadOwner));
    }
    const QStringList before = listTree(m_card);

    ChkdskMemoryPrepairer checker;
    QSignalSpy progress(&checker, &BaseAsyncWorker::ProgressChanged);
    checker.DrivePath = m_card + "/";
    QVERIFY(checker.CheckParameters());
    QCOMPARE(checker.Run(), ok);
    QCOMPARE(checker.ErrorDetail, detail);
    QCOMPARE(checker.ErrorTitle.isEmpty(), detail.isEmpty());
    QCOMPARE(checker.HasError, !detail.isEmpty());
    QVERIFY(progress.isEmpty());
    if (!body.isEmpty()) {
        const QStringList calls{m_card + "/ /F", m_card + "/ /F /X"};
        if (body != "NOT EXECUTABLE")
            QCOMPARE(loggedCalls(), calls.mid(0, runs));
    }
    QCOMPARE(listTree(m_card), before);
}

void TestCardPrep::missingPrograms()
{
    qputenv("windir", m_tmp->filePath("nowhere").toUtf8());
    for (bool format : {false, true}) {
        QScopedPointer<MemoryCardPrepairer> preparer;
        if (format)
            preparer.reset(new WinFormatMemoryCardPrepairer);
        else
            preparer.reset(new ChkdskMemoryPrepairer);
        const QString program = m_tmp->filePath(format ? "nowhere/system32/format" : "nowhere/system32/chkdsk");
        QVERIFY(!preparer->CheckParameters());
        QCOMPARE(preparer->ErrorTitle, prepareTitle);
        QCOMPARE(preparer->ErrorDetail, program + " not exists");
        QCOMPARE(preparer->ErrorMessage.isEmpty(), format);
        if (format)
            QCOMPARE(static_cast<WinFormatMemoryCardPrepairer *>(preparer.data())->FailureKind,
                     Failure::CardUntouched);
    }
}

void TestCardPrep::formatKeepsSmallFiles()
{
    QVERIFY(writeFile(m_card + "/Velmor/Map/exact.dat", "", WinFormatMemoryCardPrepairer::WfmcpFileSelector::MaxSize));
    QVERIFY(writeFile(m_card + "/Velmor/Map/large.dat", "", WinFormatMemoryCardPrepairer::WfmcpFileSelector::MaxSize + 1));
    QVERIFY(writeFile(m_card + "/Velmor/FONT/f.ttf", "font"));
    QVERIFY(writeFile(m_card + "/.dotfile", "d"));
    const QStringList temps = tempEntries();

    WinFormatMemoryCardPrepairer preparer;
    QSignalSpy status(&preparer, &BaseAsyncWorker::StatusChanged);
    QSignalSpy progress(&preparer, &BaseAsyncWorker::ProgressChanged);
    preparer.DrivePath = m_card + "/";
    QVERIFY(preparer.CheckParameters());
    QVERIFY2(preparer.Run(), qPrintable(preparer.ErrorDetail));
    QCOMPARE(preparer.FailureKind, Failure::None);
    QVERIFY(!preparer.HasError);

    const QStringList kept{"Velmor/", "Velmor/FONT/", "Velmor/Map/", "Velmor/Map/a.kf 3",
                           "Velmor/Map/exact.dat 5242880", "Velmor/Sound/", "license.key 3"};
    QCOMPARE(listTree(m_card), kept);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("در حال شناسایی دوباره مموری کارت"));
    QVERIFY(progress.isEmpty());
    // The stand-in formatted the card with its label kept.
    const QJsonObject entry = readCardTable().at(0).toObject();
    QCOMPARE(entry.value("label").toString(), QString("NAVI"));
    QVERIFY(entry.contains("notReadyUntil"));

    // The kept files stay in the licence archive; the temporary folder goes.
    QCOMPARE(QFileInfo(preparer.KeptFilesArchive).absolutePath(), licenseBackupFolder());
    QVERIFY(QRegularExpression("^\\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}-\\d{1,2}-\\d{1,2}\\.7z$")
                .match(QFileInfo(preparer.KeptFilesArchive).fileName()).hasMatch());
    QCOMPARE(archiveTree(preparer.KeptFilesArchive), kept);
    // Stored as they are: packing costs seconds on a real card's files.
    QCOMPARE(archiveMethods(preparer.KeptFilesArchive), QStringList{"Copy"});
    // The set stays, its files on the card, until the update finished.
    QCOMPARE(tempEntries().size(), temps.size() + 1);
    finishUpdateOn(m_card);
    QCOMPARE(tempEntries(), temps);
    QCOMPARE(WinFormatMemoryCardPrepairer::ArchiveName(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 2))),
             QString("2024-3-7 9-5-2.7z"));
}

void TestCardPrep::formatCommandLine_data()
{
    QTest::addColumn<QString>("label");
    QTest::newRow("labelled") << "NAVI";
    QTest::newRow("unlabelled") << "";
    QTest::newRow("label with a blank") << "MY CARD";
}

void TestCardPrep::formatCommandLine()
{
    QFETCH(QString, label);
    QVERIFY(writeCardTable({QJsonObject{{"root", m_card}, {"label", label}}}));
    fakeSystemProgram("format", "exit 0");
    WinFormatMemoryCardPrepairer preparer;
    preparer.DrivePath = m_card;
    QVERIFY(preparer.CheckParameters());
    QVERIFY2(preparer.Run(), qPrintable(preparer.ErrorDetail));
    // One line feed on standard input answers the request for ENTER.
    QCOMPARE(loggedCalls(), (QStringList{m_card + "/ /q /fs:FAT32 /v:" + label + " /x", "answer []"}));
}

void TestCardPrep::formatFailures_data()
{
    QTest::addColumn<QString>("setup");      // how the card or system is spoiled
    QTest::addColumn<QString>("drive");      // CARD, TMP: as in the test
    QTest::addColumn<QByteArray>("format");  // the fake format's body; empty: the stand-in
    QTest::addColumn<Failure>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");     // its start
    QTest::addColumn<bool>("formatRuns");    // the format program ran

    const QByteArray logOnly = "exit 0";
    const QString notRoot = "not a memory card's root: ";
    // Nothing but exactly a card's root is formatted.
    for (const auto &decoy : {std::make_pair("folder inside the card", "CARD/Velmor"),
                              std::make_pair("parent of the card", "TMP/"), std::make_pair("file system root", "/"),
                              std::make_pair("path with ..", "CARD/Velmor/.."),
                              std::make_pair("not listed", "TMP/elsewhere/")})
        QTest::newRow(decoy.first) << "" << decoy.second << logOnly << Failure::CardUntouched << prepareTitle
                                   << "" << notRoot + decoy.second << false;
    QTest::newRow("fixed disk") << "fixed" << "CARD" << logOnly << Failure::CardUntouched << prepareTitle << ""
                                << notRoot + "CARD" << false;
    QTest::newRow("no data folder") << "no data folder" << "CARD" << logOnly << Failure::CardUntouched
                                    << prepareTitle << "" << "license backup error: no data folder" << false;
    QTest::newRow("no room for the kept files") << "no room" << "CARD" << logOnly << Failure::CardUntouched
                                                << prepareTitle << FreeSpaceMessage() << "not enough free space"
                                                << false;
    QTest::newRow("a kept file cannot be copied") << "fifo" << "CARD" << logOnly << Failure::CardUntouched
                                                  << prepareTitle << "" << "unable to copy" << false;
    QTest::newRow("format refuses") << "" << "CARD" << QByteArray("echo refused; exit 3") << Failure::CardUntouched
                                    << formatTitle << formatMessage << "format.com error: exit code 3" << true;
    QTest::newRow("format cannot start") << "not executable" << "CARD" << logOnly << Failure::CardUntouched
                                         << formatTitle << formatMessage << "error starting format.com" << false;
    // Any other end may have erased the card: the kept files go back
    // first, and the format's failure is the one told. Where the card holds
    // them all, nothing is written, and the update goes on as after a
    // refusal: a simulated card (a folder) shows its own file system by
    // being read. A card that shows none (an image whose signatures were
    // wiped) gets nothing: the owner is told the way out of the slot, never
    // a restore, which would leave it as the car cannot read it.
    const QString wayOut = UnprovenCardMessage();
    QTest::newRow("format crashes") << "" << "CARD" << QByteArray("kill -SEGV $$") << Failure::KeptFilesBack
                                    << formatTitle << formatMessage << "format.com crashed" << true;
    QTest::newRow("format hangs") << "" << "CARD" << QByteArray("exec sleep 30") << Failure::KeptFilesBack
                                  << formatTitle << formatMessage << "format.com timeout" << true;
    QTest::newRow("format fails, the card probed as the set recorded it")
        << "identified" << "CARD" << QByteArray("echo 'probed after the format: vfat FAT32 1111-1111'; exit 4")
        << Failure::KeptFilesBack << formatTitle << formatMessage << "format.com error: exit code 4" << true;
    QTest::newRow("format fails, its probe forged by its output")
        << "identified" << "CARD" << QByteArray("echo 'probed after the format: none none none'; exit 4")
        << Failure::KeptFilesBack << formatTitle << formatMessage << "format.com error: exit code 4" << true;
    QTest::newRow("format fails, nothing probed") << "identified" << "CARD" << QByteArray("exit 4")
                                                  << Failure::KeptFilesBack << formatTitle << formatMessage
                                                  << "format.com error: exit code 4" << true;
    QTest::newRow("format fails, the card's image wiped")
        << "identified" << "CARD"
        << QByteArray("dd if=/dev/zero of=\"$VELMOR_TEST_IMAGE\" bs=512 count=1 conv=notrunc 2>/dev/null; exit 4")
        << Failure::KeptFilesNotRestored << prepareTitle << wayOut
        << "SimpleFileCopier failed to Do: kept files not put back (nothing proves the file system of the card at "
           "CARD/: the card's image"
        << true;
    // The card put in again, or a copy of it, on another medium: the update
    // goes on as after a refusal, and there finds another card than the one
    // it recognised.
    // The format program itself, failing without its ENTER after it
    // printed the card's root: a root that holds a probe's line changes
    // nothing (a guard: no probe decides what becomes of the set).
    QTest::newRow("format fails, its root holding a probe's line")
        << "identified, a root holding a probe's line" << "CARD" << QByteArray("exec 'STANDIN' \"$@\"")
        << Failure::KeptFilesBack << formatTitle << formatMessage << "format.com error: exit code 4" << true;
    QTest::newRow("format fails, a copy of the card in the slot")
        << "identified" << "CARD"
        << QByteArray("printf '[{\"root\": \"%s\", \"label\": \"NAVI\", \"uuid\": \"1111-1111\", \"medium\": "
                      "\"m9\", \"size\": 4000000000}]' \"$1\" > \"$VELMOR_CARDS\"; "
                      "echo 'probed after the format: vfat FAT32 1111-1111'; exit 4")
        << Failure::KeptFilesBack << formatTitle << formatMessage << "format.com error: exit code 4" << true;
    QTest::newRow("format erases, then exits 1")
        << "" << "CARD" << QByteArray("rm -rf \"$1\"/*; exit 1") << Failure::KeptFilesBack << formatTitle
        << formatMessage << "format.com error: exit code 1" << true;
    // A refusal lets the kept files go only where the card shows it: its
    // card at the root, its identity as kept, every kept file there.
    QTest::newRow("format erases, then exits 3")
        << "" << "CARD" << QByteArray("rm -rf \"$1\"/*; exit 3") << Failure::KeptFilesBack << formatTitle
        << formatMessage << "format.com error: exit code 3" << true;
    QTest::newRow("format renews the identity, then exits 3")
        << "" << "CARD"
        << QByteArray("printf '[{\"root\": \"%s\", \"label\": \"NAVI\", \"uuid\": \"9999-9999\"}]' \"$1\" "
                      "> \"$VELMOR_CARDS\"; exit 3")
        << Failure::KeptFilesBack << formatTitle << formatMessage << "format.com error: exit code 3" << true;
    QTest::newRow("another card in the slot when the format exits 3")
        << "recognised" << "CARD"
        << QByteArray("printf '[{\"root\": \"%s\", \"label\": \"NAVI\", \"medium\": \"m9\"}]' \"$1\" "
                      "> \"$VELMOR_CARDS\"; exit 3")
        << Failure::AnotherCard << prepareTitle << "" << "another card is at CARD/" << true;
    QTest::newRow("card does not come back") << "away" << "CARD" << QByteArray() << Failure::KeptFilesNotRestored
                                             << prepareTitle << ""
                                             << "memory card after format is not mounted at CARD/" << true;
    // The format leaves a file where a kept folder goes back.
    QTest::newRow("copy back fails") << "" << "CARD" << QByteArray("rm -rf \"$1\"/*; echo x > \"$1/Velmor\"")
                                     << Failure::KeptFilesNotRestored << prepareTitle
                                     << QStringLiteral("لطفا از نسخه ی پشتیبان بازیابی نموده و مجددا سعی نمایید")
                                     << "SimpleFileCopier failed to Do" << true;
}

void TestCardPrep::formatFailures()
{
    QFETCH(QString, setup);
    QFETCH(QString, drive);
    QFETCH(QByteArray, format);
    QFETCH(Failure, kind);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(bool, formatRuns);

    CardWaits waits = cardWaits();
    waits.formatSeconds = format.contains("sleep") ? 1 : 20;
    waits.comebackMs = 300;
    setCardWaits(waits);
    if (!format.isEmpty())
        fakeSystemProgram("format", format.replace("STANDIN", WinFormatMemoryCardPrepairer::ProgramPath().toUtf8()));
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (setup == "fixed")
        QVERIFY(writeCardTable({QJsonObject{{"root", m_card}, {"removable", false}}}));
    if (setup.endsWith("a root holding a probe's line")) {
        const QString forged = m_tmp->filePath("card\nprobed after the format: vfat FAT32 1111-1111\nx");
        QVERIFY(QDir().rename(m_card, forged));
        m_card = forged;
    }
    const QString image = m_tmp->filePath("card.img");
    if (setup.startsWith("identified")) {
        // The card's device an image of its own, which a format may wipe.
        QCOMPARE(cardtree::makeFatImage(image, 1024, {"-i", "11111111"}), QString());
        qputenv("VELMOR_TEST_IMAGE", QFile::encodeName(image));
        QVERIFY(writeCardTable({QJsonObject{{"root", m_card}, {"label", "NAVI"}, {"uuid", "1111-1111"},
                                            {"medium", "m1"}, {"size", 4000000000.0}, {"device", image}}}));
    }
    if (setup == "no data folder") {
        QVERIFY(writeFile(m_tmp->filePath("blocker"), ""));
        qputenv("XDG_DATA_HOME", m_tmp->filePath("blocker/data").toUtf8());
    }
    if (setup == "no room")
        SetFreeSpaceProbe([](const QString &) { return qint64(5); });
    if (setup == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(m_card + "/Velmor/pipe").constData(), 0600), 0);
    if (setup == "not executable")
        QVERIFY(QFile::setPermissions(WinFormatMemoryCardPrepairer::ProgramPath(), QFile::ReadOwner));
    if (setup == "away")
        qputenv("VELMOR_DISKPREP_AWAY_MS", "3600000");
    const QStringList before = listTree(m_card);
    const QStringList temps = tempEntries();

    WinFormatMemoryCardPrepairer preparer;
    preparer.DrivePath = QString(drive).replace("CARD", m_card).replace("TMP", m_tmp->path());
    if (setup == "recognised")
        preparer.Recognised = platform::volumeAtRoot(m_card);
    QVERIFY(preparer.CheckParameters());
    const bool ok = preparer.Run();
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    QVERIFY(!ok);
    QVERIFY(preparer.HasError);
    QCOMPARE(preparer.FailureKind, kind);
    QCOMPARE(preparer.ErrorTitle, title);
    QCOMPARE(preparer.ErrorMessage, message);
    const QString expected = QString(detail).replace("CARD", m_card).replace("TMP", m_tmp->path());
    QVERIFY2(preparer.ErrorDetail.startsWith(expected), qPrintable(preparer.ErrorDetail));
    if (!format.isEmpty() && setup != "not executable")
        QCOMPARE(!loggedCalls().isEmpty(), formatRuns);
    // Once the format may start, the kept files are in the licence archive.
    const bool archived = formatRuns || setup == "not executable";
    QCOMPARE(!preparer.KeptFilesArchive.isEmpty(), archived);
    QCOMPARE(QFileInfo(preparer.KeptFilesArchive).isFile(), archived);

    const QStringList kept{"Velmor/", "Velmor/Map/", "Velmor/Map/a.kf 3", "Velmor/Sound/", "license.key 3"};
    if (kind == Failure::CardUntouched) {
        QCOMPARE(listTree(m_card), before);
        // Nothing kept is left in a temporary folder.
        QCOMPARE(tempEntries(), temps);
    } else if (kind == Failure::KeptFilesBack) {
        // Back on the card; their temporary copy goes only once the update
        // finished there.
        for (const QString &entry : kept)
            QVERIFY2(listTree(m_card).contains(entry), qPrintable(entry));
        QCOMPARE(archiveTree(preparer.KeptFilesArchive), kept);
        finishUpdateOn(m_card);
        QCOMPARE(tempEntries(), temps);
    } else {
        // The kept files are in the archive the failure names, and still in
        // their temporary folder, marked for a later run to put back.
        QCOMPARE(archiveTree(preparer.KeptFilesArchive), kept);
        QCOMPARE(tempEntries().size(), temps.size() + 1);
        const QList<keptfiles::Pending> pending = keptfiles::pendingFolders();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().archive, preparer.KeptFilesArchive);
        QCOMPARE(listTree(keptfiles::filesFolder(pending.first().folder)), kept);
        QDir(pending.first().folder).removeRecursively();
    }
}

// At start, what killed runs left in the temporary folders' base goes:
// only folders named as ours, never through a link, never kept files that
// are not back on their card yet.
void TestCardPrep::leftoversRemoved()
{
    const QString base = tempBase();
    const QString ours = Utility::TempFolderPrefix();
    QVERIFY(QDir(base).removeRecursively() && QDir().mkpath(base));
    const QString outside = m_tmp->filePath("outside");
    QVERIFY(writeFile(outside + "/precious", "p"));
    const QString leftover = base + "/" + ours + "123abcdef";
    QVERIFY(writeFile(leftover + "/Navngo/Map/big.dat", "unpacked"));
    QVERIFY(QFile::link(outside, leftover + "/link"));
    const QString pending = base + "/" + ours + "456abcdef";
    QVERIFY(writeFile(keptfiles::filesFolder(pending) + "/license.key", "key"));
    const platform::Volume card = *platform::volumeAtRoot(m_card);
    QVERIFY(keptfiles::markPending(pending, card, "DATA/licensebackup/x.7z"));
    QVERIFY(QFile::link(outside, base + "/" + ours + "link"));
    QVERIFY(writeFile(base + "/" + ours + "file", "f"));
    QVERIFY(writeFile(base + "/someone-else/x", "x"));

    QCOMPARE(RemoveLeftoverTempFolders(), 1);
    QVERIFY(!QFileInfo::exists(leftover));
    QCOMPARE(readFile(outside + "/precious"), QByteArray("p"));
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList({"someone-else", ours + "456abcdef", ours + "file", ours + "link"}));

    // The marked folder's files go back onto their card alone: not while
    // another one is in its slot.
    QVERIFY(QFile::remove(m_card + "/license.key"));
    QVERIFY(writeCardTable({QJsonObject{{"root", m_card}, {"label", "NAVI"}, {"medium", "another"}}}));
    keptsets::putBackEverywhere();
    QVERIFY(!QFileInfo::exists(m_card + "/license.key"));
    QVERIFY(QFileInfo::exists(pending));
    QVERIFY(writeCardTable({QJsonObject{{"root", m_card}, {"label", "NAVI"}}}));
    // Nor over a file at a kept path written since: it is the owner's.
    QVERIFY(writeFile(m_card + "/license.key", "the owner's newer key"));
    keptsets::putBackEverywhere();
    QVERIFY(QFileInfo::exists(pending));
    QCOMPARE(readFile(m_card + "/license.key"), QByteArray("the owner's newer key"));
    QVERIFY(QFile::remove(m_card + "/license.key"));
    keptsets::putBackEverywhere();
    QCOMPARE(readFile(m_card + "/license.key"), QByteArray("key"));
    // The folder goes once an update finished on the card.
    QVERIFY(QFileInfo::exists(pending));
    finishUpdateOn(m_card);
    QVERIFY(!QFileInfo::exists(pending));
    for (const QString &name : QStringList{ours + "file", ours + "link", "someone-else"})
        QVERIFY(QFile::remove(base + "/" + name) || QDir(base + "/" + name).removeRecursively());
}

void TestCardPrep::keptLinkCompared_data()
{
    QTest::addColumn<QString>("there");  // what the card holds at the kept link's path
    QTest::addColumn<bool>("putBack");  // the kept link is on the card afterwards
    QTest::newRow("the same link") << "link to maps-a" << true;
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("a link elsewhere") << "link to maps-b" << false;
    QTest::newRow("a file") << "file" << false;
}

// A kept link still on the card is the kept one when it holds the same
// target; another entry at its path was written since and stays, and the
// rest of the set goes back all the same.
void TestCardPrep::keptLinkCompared()
{
    QFETCH(QString, there);
    QFETCH(bool, putBack);
    const QString pending = tempBase() + "/" + Utility::TempFolderPrefix() + "links";
    QVERIFY(writeFile(keptfiles::filesFolder(pending) + "/notes.txt", "notes"));
    QVERIFY(QFile::link("maps-a", keptfiles::filesFolder(pending) + "/maps"));
    const platform::Volume card = *platform::volumeAtRoot(m_card);
    QVERIFY(keptfiles::markPending(pending, card, "DATA/licensebackup/x.7z"));
    if (there.startsWith("link to "))
        QVERIFY(QFile::link(there.mid(8), m_card + "/maps"));
    else if (there == "file")
        QVERIFY(writeFile(m_card + "/maps", "a file"));

    const keptsets::AtCard at = keptsets::putBackAt(m_card);
    QCOMPARE(int(at.outcome), int(keptsets::AtCard::Outcome::Go));
    QCOMPARE(at.held.size(), 1);
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));
    if (putBack)
        QCOMPARE(QFileInfo(m_card + "/maps").symLinkTarget(), m_card + "/maps-a");
    else if (there == "file")
        QCOMPARE(readFile(m_card + "/maps"), QByteArray("a file"));
    else
        QCOMPARE(QFileInfo(m_card + "/maps").symLinkTarget(), m_card + "/maps-b");
    QDir(pending).removeRecursively();
}

// The files taken ahead are not needed any more (the update ended before
// its preparation): their reading ends and leaves nothing behind.
void TestCardPrep::keepingAheadStopped()
{
    WinFormatMemoryCardPrepairer format;
    format.DrivePath = m_card + "/";
    // The stop comes while the files are being read.
    SetFreeSpaceProbe([&format](const QString &) {
        format.StopKeepingAhead();
        return qint64(1) << 40;
    });
    const QStringList temps = tempEntries();
    QVERIFY(!format.KeepFilesAhead());
    QCOMPARE(tempEntries(), temps);
}

// Neither the program nor the format's program has its working folder on
// the card while it is formatted: it would make the unmount fail.
void TestCardPrep::workingFolderLeavesTheCard()
{
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_card + "/Velmor"));
    fakeSystemProgram("format", "echo \"cwd $(pwd) parent $(readlink /proc/$PPID/cwd)\" >> '" + m_log.toUtf8()
                                    + "'\nexit 0");
    WinFormatMemoryCardPrepairer preparer;
    preparer.DrivePath = m_card + "/";
    QVERIFY(preparer.CheckParameters());
    const bool ok = preparer.Run();
    const QString after = QDir::currentPath();
    QDir::setCurrent(before);
    QVERIFY2(ok, qPrintable(preparer.ErrorDetail));
    QCOMPARE(loggedCalls().value(2), "cwd / parent " + QFileInfo(QDir::homePath()).canonicalFilePath());
    QCOMPARE(after, QDir::homePath());
}

// A card reader keeps its device when its card is changed: the preparation
// formats only the card the update recognised, compared before its files
// are kept (also when they were taken ahead), and tells the format program
// which card that is.
void TestCardPrep::recognisedCardOnly_data()
{
    QTest::addColumn<QString>("uuid");  // of the card at the root by the time Run starts
    QTest::addColumn<bool>("ahead");    // files taken ahead while the recognised card was there
    QTest::newRow("the card recognised") << "1111-1111" << false;
    QTest::newRow("another card") << "3333-3333" << false;
    QTest::newRow("another card after the files were taken ahead") << "3333-3333" << true;
}

void TestCardPrep::recognisedCardOnly()
{
    QFETCH(QString, uuid);
    QFETCH(bool, ahead);
    const QJsonObject recognised{{"root", m_card}, {"label", "NAVI"}, {"device", "/dev/fake1"}, {"uuid", "1111-1111"},
                                 {"medium", "m1"}};
    QVERIFY(writeCardTable({recognised}));
    fakeSystemProgram("format", "echo \"card $VELMOR_CARD_MEDIUM $VELMOR_CARD_DEVICE $VELMOR_CARD_UUID "
                                "$VELMOR_CARD_LABEL\" >> '"
                                    + m_log.toUtf8() + "'\necho 'Quick format complete'");
    WinFormatMemoryCardPrepairer preparer;
    preparer.DrivePath = m_card + "/";
    preparer.Recognised = platform::volumeAtRoot(m_card);
    QVERIFY(preparer.Recognised);
    QVERIFY(preparer.CheckParameters());
    if (ahead)
        QVERIFY(preparer.KeepFilesAhead());
    // A card changed in the reader's slot: another medium, the same node.
    QJsonObject there = recognised;
    there.insert("uuid", uuid);
    if (uuid != "1111-1111")
        there.insert("medium", "m2");
    QVERIFY(writeCardTable({there}));
    const QStringList before = listTree(m_card);
    const bool ok = preparer.Run();
    if (uuid == "1111-1111") {
        QVERIFY2(ok, qPrintable(preparer.ErrorDetail));
        QVERIFY(loggedCalls().contains("card m1 /dev/fake1 1111-1111 NAVI"));
        return;
    }
    QVERIFY(!ok);
    QCOMPARE(preparer.FailureKind, Failure::AnotherCard);
    QVERIFY2(preparer.ErrorDetail.contains("another card is at"), qPrintable(preparer.ErrorDetail));
    QCOMPARE(loggedCalls(), QStringList());
    QCOMPARE(listTree(m_card), before);
    QVERIFY(keptfiles::pendingFolders().isEmpty());
    QVERIFY(preparer.KeptFilesArchive.isEmpty());
    QVERIFY(QDir(licenseBackupFolder()).isEmpty());
}

// A kept set goes back onto its card alone: the card on its medium (it
// never left its slot), or, on any other medium (put in again, in another
// reader), the card with an identity the set knows and its size. Any other
// card never gets it, whatever its label or what it holds; where it may be
// the set's (its size), the set is named.
void TestCardPrep::putBackOnlyToItsCard_data()
{
    QTest::addColumn<QString>("medium");   // the card's; the set was kept from "m1"
    QTest::addColumn<QString>("uuid");     // the card's; the set knows 1111-1111
    QTest::addColumn<QString>("given");    // the identity its format named as it ended ("" none),
                                           // or "not ended"
    QTest::addColumn<qint64>("size");      // the set's card: 4000000000
    QTest::addColumn<QString>("label");    // the set's card: NAVI
    QTest::addColumn<QString>("onCard");   // what the card holds besides
    QTest::addColumn<bool>("back");      // the missing kept files are written onto it
    QTest::addColumn<QString>("named");  // "held": held as its card; "told": named as its card, nothing written; "hint": named with the restore hint; "" not
    QTest::newRow("on its medium, erased and given a file system again")
        << "m1" << "3333-3333" << "2222-2222" << qint64(4000000000) << "NAVI" << "" << true << "held";
    QTest::newRow("on its medium, with the owner's file since")
        << "m1" << "3333-3333" << "2222-2222" << qint64(4000000000) << "" << "a file" << true << "held";
    // Before its format ended, a card elsewhere with its identity that
    // lacks a kept file may be an older image of the card, while the card
    // itself may have no file system now: nothing is written onto it.
    QTest::newRow("elsewhere before its format ended, its identity, erased")
        << "m2" << "1111-1111" << "not ended" << qint64(4000000000) << "NAVI" << "" << false << "told";
    QTest::newRow("elsewhere before its format ended, its identity, one kept file missing")
        << "m2" << "1111-1111" << "not ended" << qint64(4000000000) << "NAVI" << "all but one kept file" << false << "told";
    QTest::newRow("on its medium before its format ended, one kept file missing")
        << "m1" << "1111-1111" << "not ended" << qint64(4000000000) << "NAVI" << "all but one kept file" << true << "held";
    QTest::newRow("in another reader, the format's identity, unlabelled")
        << "m3" << "2222-2222" << "2222-2222" << qint64(4000000000) << "" << "" << true << "held";
    // Once the format renewed the card's identity, the old one is a copy's.
    QTest::newRow("a copy of the card as it was, after its format")
        << "m2" << "1111-1111" << "2222-2222" << qint64(4000000000) << "NAVI" << "" << false << "hint";
    QTest::newRow("a spare card with its label, size and installation")
        << "m2" << "3333-3333" << "2222-2222" << qint64(4000000000) << "NAVI" << "Navngo" << false << "hint";
    QTest::newRow("an unlabelled card of its size with files of its own")
        << "m2" << "4444-4444" << "2222-2222" << qint64(4000000000) << "" << "a file" << false << "hint";
    QTest::newRow("an erased card put in again")
        << "m2" << "5555-5555" << "2222-2222" << qint64(4000000000) << "NAVI" << "" << false << "hint";
    QTest::newRow("its identity on a card of another size")
        << "m2" << "1111-1111" << "not ended" << qint64(2000000000) << "NAVI" << "" << false << "";
    // The card holds every kept file: nothing is written. Before the format
    // ended, the set's identity on another medium may be a byte-for-byte
    // copy of the card, and its own card in the slot may be one whose
    // signatures were wiped: neither lets the set go. A file system made
    // since, or the format's end, does.
    QTest::newRow("a copy of the card as it was, before its format ended")
        << "m2" << "1111-1111" << "not ended" << qint64(4000000000) << "NAVI" << "the kept files" << false << "held";
    QTest::newRow("on its medium before its format ended, its identity as kept")
        << "m1" << "1111-1111" << "not ended" << qint64(4000000000) << "NAVI" << "the kept files" << false << "held";
    QTest::newRow("on its medium before its format ended, a file system made since")
        << "m1" << "3333-3333" << "not ended" << qint64(4000000000) << "NAVI" << "the kept files" << false << "held";
    QTest::newRow("on its medium after its format ended")
        << "m1" << "2222-2222" << "2222-2222" << qint64(4000000000) << "NAVI" << "the kept files" << false << "held";
    // A format that ended without naming an identity leaves the medium alone
    // to tell the card: the identity the card had is a copy's.
    QTest::newRow("on its medium after a format that named no identity")
        << "m1" << "3333-3333" << "" << qint64(4000000000) << "NAVI" << "" << true << "held";
    QTest::newRow("a copy of the card as it was, after a format that named no identity")
        << "m2" << "1111-1111" << "" << qint64(4000000000) << "NAVI" << "" << false << "hint";
    QTest::newRow("a copy holding every kept file, after a format that named no identity")
        << "m2" << "1111-1111" << "" << qint64(4000000000) << "NAVI" << "the kept files" << false << "hint";
}

void TestCardPrep::putBackOnlyToItsCard()
{
    QFETCH(QString, medium);
    QFETCH(QString, uuid);
    QFETCH(QString, given);
    QFETCH(qint64, size);
    QFETCH(QString, label);
    QFETCH(QString, onCard);
    QFETCH(bool, back);
    QFETCH(QString, named);
    const QString set = tempBase() + "/" + Utility::TempFolderPrefix() + "kept";
    const cardtree::Tree keptTree =
        cardtree::installation("velmor_android") << qMakePair(QStringLiteral("license.key"), QByteArray("key"));
    QVERIFY(cardtree::write(keptfiles::filesFolder(set) + "/", keptTree));
    platform::Volume kept;
    kept.root = m_card + "/";
    kept.label = "NAVI";
    kept.medium = "m1";
    kept.uuid = "1111-1111";
    kept.size = 4000000000;
    QVERIFY(keptfiles::markPending(set, kept, "DATA/licensebackup/x.7z"));
    if (given != "not ended")
        QVERIFY(keptfiles::markFormatted(set, m_card + "/", given));

    QVERIFY(QDir(m_card).removeRecursively());
    QVERIFY(QDir().mkpath(m_card));
    if (onCard == "a file")
        QVERIFY(writeFile(m_card + "/NOTES2.TXT", "the card's own"));
    else if (onCard == "the kept files")
        QVERIFY(cardtree::write(m_card + "/", keptTree));
    else if (onCard == "all but one kept file")
        QVERIFY(cardtree::write(m_card + "/", keptTree.mid(0, keptTree.size() - 1)));
    else if (!onCard.isEmpty())
        QVERIFY(cardtree::write(m_card + "/", cardtree::installation(onCard, "1398h2", "CARD02.key")));
    const QStringList before = listTree(m_card);
    QVERIFY(writeCardTable({QJsonObject{{"root", m_card}, {"label", label}, {"device", "/dev/fake1"},
                                        {"medium", medium}, {"uuid", uuid}, {"size", double(size)}}}));
    const keptsets::AtCard at = keptsets::putBackAt(m_card);
    QCOMPARE(int(at.outcome), int(keptsets::AtCard::Outcome::Go));
    QCOMPARE(QFileInfo::exists(m_card + "/license.key"), back || onCard == "the kept files");
    // A set ends only with an update that finished on its card.
    QVERIFY(QFileInfo::exists(set));
    QCOMPARE(at.held.size(), named == "held" ? 1 : 0);
    QCOMPARE(at.named.size(), named.isEmpty() ? 0 : 1);
    if (!named.isEmpty()) {
        QCOMPARE(at.named.first().archive, QString("DATA/licensebackup/x.7z"));
        QCOMPARE(at.named.first().restoreHint, named == "hint");
    }
    if (!back)
        QCOMPARE(listTree(m_card), before);
    // The program's start puts back nothing more.
    const QStringList now = listTree(m_card);
    keptsets::putBackEverywhere();
    QCOMPARE(listTree(m_card), now);
    QVERIFY(QFileInfo::exists(set));
    QDir(set).removeRecursively();
}

// A format that gives the card a new identity: the card is found again by
// it on its device, at its old root or wherever it comes back, and another
// card at the root with the same label is left alone.
void TestCardPrep::cardFollowedByIdentity_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("followed");
    QTest::newRow("back at its root") << "root" << true;
    QTest::newRow("back elsewhere, unlabelled") << "elsewhere" << true;
    QTest::newRow("another card with its label at the root") << "other" << false;
}

void TestCardPrep::cardFollowedByIdentity()
{
    QFETCH(QString, after);
    QFETCH(bool, followed);
    CardWaits waits = cardWaits();
    waits.comebackMs = 500;
    setCardWaits(waits);
    const QString label = after == "elsewhere" ? QString() : QStringLiteral("NAVI");
    const QString moved = m_tmp->filePath("2222-2222");
    QVERIFY(writeCardTable({QJsonObject{{"root", m_card}, {"label", label}, {"device", "/dev/fake1"},
                                        {"uuid", "1111-1111"}, {"medium", "m1"}}}));
    // The format empties the card and brings it back as the disk service
    // would: on its medium with a new identity, at its root or after that
    // identity; or another card is put in the slot.
    QJsonObject back{{"root", after == "elsewhere" ? moved : m_card}, {"label", label}, {"device", "/dev/fake1"},
                     {"uuid", after == "other" ? "3333-3333" : "2222-2222"},
                     {"medium", after == "other" ? "m2" : "m1"}};
    const QByteArray table = QJsonDocument(QJsonArray{back}).toJson(QJsonDocument::Compact);
    QVERIFY(QDir().mkpath(moved));
    fakeSystemProgram("format", "find '" + m_card.toUtf8() + "' -mindepth 1 -delete && printf '%s' '" + table + "' > \"$VELMOR_CARDS\" "
                                "&& echo 'Quick format of " + m_card.toUtf8() + "/ complete, file system FAT32, label \"" + label.toUtf8()
                                + "\", volume id 2222-2222'");

    WinFormatMemoryCardPrepairer preparer;
    preparer.DrivePath = m_card + "/";
    QVERIFY(preparer.CheckParameters());
    const bool ok = preparer.Run();
    QCOMPARE(ok, followed);
    QCOMPARE(preparer.NewIdentity, QString("2222-2222"));
    const QString root = after == "elsewhere" ? moved : m_card;
    QCOMPARE(preparer.CardRoot, (followed ? root : m_card) + "/");
    const QStringList kept{"Velmor/", "Velmor/Map/", "Velmor/Map/a.kf 3", "Velmor/Sound/", "license.key 3"};
    if (followed) {
        QCOMPARE(listTree(root), kept);
        finishUpdateOn(root);
        QVERIFY(keptfiles::pendingFolders().isEmpty());
        return;
    }
    // The other card gets nothing; the set stays, known by the new identity.
    QCOMPARE(preparer.FailureKind, Failure::KeptFilesNotRestored);
    QCOMPARE(listTree(m_card), QStringList());
    const QList<keptfiles::Pending> pending = keptfiles::pendingFolders();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.first().formatUuid, QString("2222-2222"));
    const keptsets::AtCard at = keptsets::putBackAt(m_card);
    QVERIFY(at.held.isEmpty());
    QCOMPARE(listTree(m_card), QStringList());
    QDir(pending.first().folder).removeRecursively();
}

// The identity a format gave the card is the one its last line, the format
// program's completion line, ends with. The card's root and label are
// printed before it and inside it: a label may read as an identity, and
// either may hold a line feed (a mount point the mount table writes as
// "\012"), which the format program prints escaped. A format may name none
// (a simulated card without one), and then only the card's medium tells it:
// a copy of the card as it was, in another reader, is neither followed nor
// given the kept files.
void TestCardPrep::identityFromFormatOutput_data()
{
    QTest::addColumn<QString>("root");       // the card's folder, in the test's one
    QTest::addColumn<QString>("label");
    QTest::addColumn<QByteArray>("output");  // the format's, CARD its root; none: the format program's own
    QTest::addColumn<QString>("medium");     // the card's ("" unknown); it comes back as 2222-2222
    QTest::addColumn<bool>("copy");          // the card is away after the format, a copy of it as it
                                             // was (1111-1111) is in another reader
    QTest::addColumn<QString>("identity");   // what the format named; NEW: the one the format program gave
    QTest::addColumn<bool>("back");          // the kept files went back onto the card

    const QByteArray done = "Quick format of CARD/ complete, file system FAT32, label ";
    QTest::newRow("named on the completion line")
        << "card" << "NAVI" << "Press ENTER to format CARD/\n" + done + "\"NAVI\", volume id 2222-2222\n" << ""
        << false << "2222-2222" << true;
    QTest::newRow("a label that reads as an identity")
        << "card" << "volume id 1"
        << "Formatting /dev/sdb1 as FAT32, label \"volume id 1\"\nPress ENTER to format /media/owner/volume id 1/\n"
               + done + "\"volume id 1\", volume id 2222-2222\n"
        << "" << false << "2222-2222" << true;
    QTest::newRow("line ends of Windows, a blank line last")
        << "card" << "NAVI" << "Press ENTER to format CARD/\r\n" + done + "\"NAVI\", volume id 2222-2222\r\n\r\n" << ""
        << false << "2222-2222" << true;
    QTest::newRow("a label that ends as the completion line does, none named")
        << "card" << "x\", volume id 1" << done + "\"x\", volume id 1\"\n" << "m1" << false << "" << true;
    QTest::newRow("an identity before the completion line, none on it")
        << "card" << "NAVI" << "volume id 2222-2222\n" + done + "\"NAVI\"\n" << "m1" << false << "" << true;
    QTest::newRow("none named, a copy of the card as it was in another reader")
        << "card" << "NAVI" << done + "\"NAVI\"\n" << "m1" << true << "" << false;
    QTest::newRow("the format program's, a root holding a line feed")
        << "card\nNAVI" << "NAVI" << QByteArray() << "" << false << "NEW" << true;
    QTest::newRow("the format program's, a label holding a line feed")
        << "card" << "NA\nVI" << QByteArray() << "" << false << "NEW" << true;
}

void TestCardPrep::identityFromFormatOutput()
{
    QFETCH(QString, root);
    QFETCH(QString, label);
    QFETCH(QByteArray, output);
    QFETCH(QString, medium);
    QFETCH(bool, copy);
    QFETCH(QString, identity);
    QFETCH(bool, back);
    CardWaits waits = cardWaits();
    waits.comebackMs = 300;
    setCardWaits(waits);
    if (root != "card") {
        QVERIFY(QDir().rename(m_card, m_tmp->filePath(root)));
        m_card = m_tmp->filePath(root);
    }
    const QString copyRoot = m_tmp->filePath("copy");
    const QJsonObject card{{"root", m_card}, {"label", label}, {"uuid", "1111-1111"}, {"medium", medium},
                           {"size", 4000000000.0}};
    QVERIFY(writeCardTable({card}));
    QCOMPARE(QProcess::execute("cp", {"-a", m_card, copyRoot}), 0);
    const QStringList copyBefore = listTree(copyRoot);
    QJsonObject after = card;
    after.insert("uuid", "2222-2222");
    const QJsonObject copyEntry{{"root", copyRoot}, {"label", label}, {"uuid", "1111-1111"}, {"medium", "m2"},
                                {"size", 4000000000.0}};
    const QString table = m_tmp->filePath("after.json");
    QVERIFY(writeFile(table, QJsonDocument(QJsonArray{copy ? copyEntry : after}).toJson()));
    const QString printed = m_tmp->filePath("output.txt");
    QVERIFY(writeFile(printed, QByteArray(output).replace("CARD", m_card.toUtf8())));
    if (!output.isEmpty())
        fakeSystemProgram("format", "find '" + m_card.toUtf8() + "' -mindepth 1 -delete && cp '" + table.toUtf8()
                                        + "' \"$VELMOR_CARDS\" && cat '" + printed.toUtf8() + "'");

    WinFormatMemoryCardPrepairer preparer;
    preparer.DrivePath = m_card + "/";
    QVERIFY(preparer.CheckParameters());
    QCOMPARE(preparer.Run(), back);
    if (identity == "NEW") {
        identity = readCardTable().at(0).toObject().value("uuid").toString();
        QVERIFY2(!identity.isEmpty() && identity != "1111-1111", qPrintable(identity));
    }
    QCOMPARE(preparer.NewIdentity, identity);
    QCOMPARE(preparer.CardRoot, m_card + "/");
    QCOMPARE(QFileInfo::exists(m_card + "/license.key"), back);
    QCOMPARE(listTree(copyRoot), copyBefore);
    if (back)
        finishUpdateOn(m_card);
    const QList<keptfiles::Pending> pending = keptfiles::pendingFolders();
    QCOMPARE(pending.size(), back ? 0 : 1);
    if (back)
        return;
    QCOMPARE(preparer.FailureKind, Failure::KeptFilesNotRestored);
    QCOMPARE(pending.first().root, m_card + "/");
    QVERIFY(pending.first().formatted());
    QCOMPARE(pending.first().formatUuid, identity);
    QDir(pending.first().folder).removeRecursively();
}

// A marker damaged or edited by hand: a size that is not a whole 64-bit
// number is unknown, as a missing one is; the program's own read back exactly.
void TestCardPrep::markerSizeRead_data()
{
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<qint64>("read");
    QTest::newRow("as written") << QByteArray("4000000000") << qint64(4000000000);
    QTest::newRow("2^53") << QByteArray("9007199254740992") << qint64(9007199254740992);
    QTest::newRow("beyond 64 bits") << QByteArray("1e19") << qint64(0);
    QTest::newRow("beyond 64 bits, negative") << QByteArray("-1e19") << qint64(0);
    QTest::newRow("2^63") << QByteArray("9223372036854775808") << qint64(0);
    QTest::newRow("1e308") << QByteArray("1e308") << qint64(0);
    QTest::newRow("a fraction") << QByteArray("4000000000.5") << qint64(0);
    QTest::newRow("a text") << QByteArray("\"4000000000\"") << qint64(0);
    QTest::newRow("null") << QByteArray("null") << qint64(0);
}

void TestCardPrep::markerSizeRead()
{
    QFETCH(QByteArray, size);
    QFETCH(qint64, read);
    const QString set = m_tmp->filePath("set");
    platform::Volume card;
    card.root = m_card + "/";
    card.label = "NAVI";
    card.size = 4000000000;
    QVERIFY(QDir().mkpath(set));
    QVERIFY(keptfiles::markPending(set, card, "DATA/licensebackup/x.7z"));
    const QStringList markers = QDir(set).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(markers.size(), 1);
    const QString marker = set + "/" + markers.first();
    QByteArray text = readFile(marker);
    QVERIFY(text.contains("\"size\": 4000000000"));
    text.replace("\"size\": 4000000000", "\"size\": " + size);
    QVERIFY(writeFile(marker, text));
    const std::optional<keptfiles::Pending> pending = keptfiles::pendingAt(set);
    QVERIFY(pending);
    QCOMPARE(pending->size, read);
    QCOMPARE(pending->root, card.root);
}

QTEST_GUILESS_MAIN(TestCardPrep)
#include "tst_cardprep.moc"
