// The disk check and format stand-in, run as the preparers run it: what it
// refuses, what a format leaves of a simulated card, and the read-only check
// of a card's device on a FAT image; the udisks client's rules for what the
// disk service asks polkit and which of its replies prove the card untouched.
#include "fixtures/cards/cardfiles.h"
#include "fixtures/cards/cardimage.h"
#include "platform/cardfilesystem.h"
#include "platform/volumes.h"
#include "standins/diskprep/target.h"
#include "standins/diskprep/udisks.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace cardtree;

namespace {

const QString system32 = QStringLiteral(VELMOR_BIN_DIR "/standins/system32/");

struct Result {
    int exitCode = -1;
    QString output;
    bool prompted = false; // the format asked for its ENTER before atPrompt ran
};

// atPrompt, when given, runs once the format asks for its ENTER and before
// the input is written: what it changes, the format finds after its checks.
Result runStandin(const QString &name, const QStringList &arguments, const QByteArray &input = "\n",
                  const QStringList &wrapper = {}, const QProcessEnvironment &env =
                                                       QProcessEnvironment::systemEnvironment(),
                  const std::function<void()> &atPrompt = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(env);
    const QString program = system32 + name;
    if (wrapper.isEmpty())
        process.start(program, arguments);
    else
        process.start(wrapper.first(), wrapper.mid(1) + QStringList{program} + arguments);
    if (!process.waitForStarted(10000))
        return {};
    QByteArray output;
    bool prompted = false;
    if (atPrompt) {
        while (!(prompted = output.contains("Press ENTER")) && process.waitForReadyRead(60000))
            output += process.readAll();
        if (prompted)
            atPrompt();
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromLocal8Bit(output + process.readAll()), prompted};
}

QString systemProgram(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin"});
    return found;
}

// Whether an unprivileged user can reach path (every folder above it open
// to others).
bool reachableByOthers(const QString &path)
{
    for (QString dir = QFileInfo(path).absolutePath(); dir.size() > 1; dir = QFileInfo(dir).absolutePath()) {
        if (!(QFileInfo(dir).permissions() & QFile::ExeOther))
            return false;
    }
    return true;
}

} // namespace

class TestDiskPrep : public QObject {
    Q_OBJECT
private slots:
    void refusesAllButACardRoot_data();
    void refusesAllButACardRoot();
    void realVolumesThatAreNoCards();
    void realCardsByFileSystem_data();
    void realCardsByFileSystem();
    void formatEmptiesTheCard();
    void formatWithNoRoomBesideTheCard();
    void formatGivesTheImageAFileSystem_data();
    void formatGivesTheImageAFileSystem();
    void outsideTextPrintedEscaped();
    void removalOfFormattedEntries_data();
    void removalOfFormattedEntries();
    void checkWalksASimulatedCard();
    void checkOfADeviceImage_data();
    void checkOfADeviceImage();
    void actionAskedForADevice_data();
    void actionAskedForADevice();
    void formatRepliesThatProveNothingChanged_data();
    void formatRepliesThatProveNothingChanged();
    void unmountLeftBehind_data();
    void unmountLeftBehind();
    void cardProbedAfterTheRequest_data();
    void cardProbedAfterTheRequest();
};

void TestDiskPrep::refusesAllButACardRoot_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");      // CARD: the card's folder, TMP: the folder it lies in
    QTest::addColumn<QJsonObject>("options"); // extra keys of the card's entry
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<int>("exitCode");
    // The card's folder is replaced by a link to a folder with files while
    // the format waits for its ENTER.
    QTest::addColumn<bool>("swapped");

    const struct {
        const char *name;
        QString target;
        QJsonObject options;
    } decoys[] = {
        {"folder inside a card", "CARD/Map", {}},
        {"parent of a card", "TMP", {}},
        {"file system root", "/", {}},
        {"path with ..", "CARD/Map/..", {}},
        {"path with .", "CARD/.", {}},
        {"doubled separator", "TMP//card", {}},
        {"relative path", "card", {}},
        {"link to a card", "TMP/link", {}},
        {"fixed disk", "CARD", {{"removable", false}}},
        {"no volume", "", {}},
    };
    for (const char *command : {"format", "chkdsk"}) {
        const QStringList switches = QString(command) == "format" ? QStringList{"/q", "/fs:FAT32", "/v:X", "/x"}
                                                                  : QStringList{"/F"};
        for (const auto &decoy : decoys)
            QTest::addRow("%s: %s", command, decoy.name)
                << command << decoy.target << decoy.options << QByteArray("\n") << switches << 3 << false;
        QTest::addRow("%s: card not ready", command)
            << command << "CARD" << QJsonObject{{"ready", false}} << QByteArray("\n") << switches << 3 << false;
        QTest::addRow("%s: unknown switch", command)
            << command << "CARD" << QJsonObject{} << QByteArray("\n") << QStringList{"/p"} << 2 << false;
    }
    QTest::newRow("format: write-protected card")
        << "format" << "CARD" << QJsonObject{{"readOnly", true}} << QByteArray("\n") << QStringList{"/q"} << 3
        << false;
    QTest::newRow("format: card with a device image")
        << "format" << "CARD" << QJsonObject{{"device", "/nonexistent.img"}} << QByteArray("\n")
        << QStringList{"/q"} << 0 << false;
    // Without its ENTER the format touches nothing.
    QTest::newRow("format: no answer on standard input")
        << "format" << "CARD" << QJsonObject{} << QByteArray() << QStringList{"/q"} << 4 << false;
    // Whether or not the root ends in "/", the link in its place is not
    // followed: what it leads to is neither moved aside nor removed.
    for (const char *target : {"CARD", "CARD/"})
        QTest::addRow("format: %s swapped for a link at the prompt", target)
            << "format" << target << QJsonObject{} << QByteArray("\n") << QStringList{"/q"} << 3 << true;
}

void TestDiskPrep::refusesAllButACardRoot()
{
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(QJsonObject, options);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, switches);
    QFETCH(int, exitCode);
    QFETCH(bool, swapped);

    QTemporaryDir tmp;
    const QString card = tmp.filePath("card");
    QVERIFY(writeFile(card + "/Map/a.kf", "key"));
    QVERIFY(writeFile(card + "/.hidden", "h"));
    QVERIFY(QFile::link(card, tmp.filePath("link")));
    QJsonObject entry{{"root", card}, {"label", "NAVI"}};
    for (auto it = options.begin(); it != options.end(); ++it)
        entry.insert(it.key(), it.value());
    QVERIFY(writeCardTable({entry}));
    QStringList before = listTree(tmp.path());
    bool swappedInTime = false;
    const auto swap = [&] {
        const QString elsewhere = tmp.filePath("elsewhere");
        swappedInTime = QDir().rename(card, elsewhere) && QFile::link(elsewhere, card);
        before = listTree(tmp.path());
    };

    // Relative targets are taken from the folder the card lies in.
    QVERIFY(QDir::setCurrent(tmp.path()));
    const QString argument = QString(target).replace("CARD", card).replace("TMP", tmp.path());
    const Result result = runStandin(command, QStringList{argument} + switches, input, {},
                                     QProcessEnvironment::systemEnvironment(),
                                     swapped ? std::function<void()>(swap) : std::function<void()>());
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.output));
    if (swapped) {
        QVERIFY2(result.prompted && swappedInTime, qPrintable(result.output));
        QVERIFY(before.contains("elsewhere/Map/a.kf 3"));
    }
    if (exitCode != 0) {
        QCOMPARE(listTree(tmp.path()), before);
        QCOMPARE(readCardTable(), QJsonArray{entry});
    } else {
        // A simulated card with an image is still formatted as a folder.
        QCOMPARE(listTree(card), QStringList());
    }
}

void TestDiskPrep::realVolumesThatAreNoCards()
{
    // Without simulated cards the machine's own volumes count: its fixed
    // disks and whatever holds the test's files are no card.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("VELMOR_CARDS");
    const QByteArray cards = qgetenv("VELMOR_CARDS");
    qunsetenv("VELMOR_CARDS");
    QStringList targets{"/", QDir::tempPath()};
    for (const platform::Volume &v : platform::listVolumes()) {
        if (!v.removable)
            targets << v.root;
    }
    qputenv("VELMOR_CARDS", cards);
    for (const QString &target : qAsConst(targets)) {
        const Result format = runStandin("format", {target, "/q"}, "\n", {}, env);
        QVERIFY2(format.exitCode == 3 && format.output.startsWith("not formatted: "), qPrintable(format.output));
        const Result check = runStandin("chkdsk", {target, "/F"}, "\n", {}, env);
        QVERIFY2(check.exitCode == 3 && check.output.startsWith("not checked: "), qPrintable(check.output));
    }
}

// Which real mounts each command takes, from a recorded mount line over a
// fake sysfs: the disk check reads FAT alone; the format makes any card
// FAT32, so it also takes a removable card that holds exFAT or NTFS, told
// by the kernel's driver, or by udev's probe of the device where FUSE
// mounted it (ntfs-3g's mounts name no file system). Nothing else.
void TestDiskPrep::realCardsByFileSystem_data()
{
    QTest::addColumn<QString>("type");      // the mount line's file system
    QTest::addColumn<bool>("removable");
    QTest::addColumn<QString>("udevType");  // ID_FS_TYPE of the device
    QTest::addColumn<bool>("formatted");
    QTest::addColumn<bool>("checked");

    QTest::newRow("FAT") << "vfat" << true << "vfat" << true << true;
    QTest::newRow("FAT through FUSE") << "fuseblk.vfat" << true << "vfat" << true << true;
    QTest::newRow("exFAT") << "exfat" << true << "exfat" << true << false;
    QTest::newRow("NTFS, the kernel's ntfs3") << "ntfs3" << true << "ntfs" << true << false;
    QTest::newRow("NTFS, the kernel's old driver") << "ntfs" << true << "ntfs" << true << false;
    QTest::newRow("NTFS through FUSE") << "fuseblk" << true << "ntfs" << true << false;
    QTest::newRow("exFAT through FUSE") << "fuseblk" << true << "exfat" << true << false;
    // What FUSE serves is told by udev alone, and only those two count.
    QTest::newRow("FUSE, udev names no file system") << "fuseblk" << true << "" << false << false;
    QTest::newRow("FUSE, udev names FAT") << "fuseblk" << true << "vfat" << false << false;
    QTest::newRow("FUSE, udev names ext4") << "fuseblk" << true << "ext4" << false << false;
    QTest::newRow("ext4") << "ext4" << true << "ext4" << false << false;
    // udev's word does not make a mount of another file system a card's.
    QTest::newRow("ext4, udev names NTFS") << "ext4" << true << "ntfs" << false << false;
    QTest::newRow("exFAT on a fixed disk") << "exfat" << false << "exfat" << false << false;
    QTest::newRow("NTFS through FUSE on a fixed disk") << "fuseblk" << false << "ntfs" << false << false;
}

void TestDiskPrep::realCardsByFileSystem()
{
    QFETCH(QString, type);
    QFETCH(bool, removable);
    QFETCH(QString, udevType);
    QFETCH(bool, formatted);
    QFETCH(bool, checked);
    QTemporaryDir sys;
    const QString disk = sys.filePath("devices/pci0/usb1/block/sdb");
    QVERIFY(writeFile(disk + "/removable", removable ? "1\n" : "0\n"));
    QVERIFY(writeFile(disk + "/sdb1/partition", "1\n"));
    QVERIFY(QDir().mkpath(sys.filePath("dev/block")));
    QVERIFY(QFile::link(disk + "/sdb1", sys.filePath("dev/block/8:17")));
    const QList<platform::Volume> volumes = platform::parseMountInfo(
        "31 22 8:17 / /media/u/CARD rw,nosuid,nodev shared:6 - " + type + " /dev/sdb1 rw\n", sys.path());
    QCOMPARE(volumes.size(), 1);
    for (const auto command : {diskprep::Command::Format, diskprep::Command::Check}) {
        const diskprep::Target target = diskprep::realTarget(volumes.first(), command, udevType);
        const bool taken = command == diskprep::Command::Format ? formatted : checked;
        QVERIFY2((target.kind == diskprep::Target::Real) == taken, qPrintable(target.refusal));
        if (taken)
            QCOMPARE(target.volume.root, QString("/media/u/CARD/"));
        else
            QVERIFY(target.kind == diskprep::Target::None && !target.refusal.isEmpty());
    }
}

void TestDiskPrep::formatEmptiesTheCard()
{
    QTemporaryDir tmp;
    const QString card = tmp.filePath("card"), other = tmp.filePath("other"), outside = tmp.filePath("outside");
    QVERIFY(writeFile(card + "/Map/Sound/x.wav", "wav"));
    QVERIFY(writeFile(card + "/.hidden/inner", "h"));
    QVERIFY(writeFile(card + "/.config", "c"));
    QVERIFY(writeFile(card + "/license.key", "k"));
    QVERIFY(writeFile(outside + "/keep.txt", "outside"));
    QVERIFY(writeFile(other + "/file", "other card"));
    // Links lead out of the card: they go, what they lead to stays.
    QVERIFY(QFile::link(outside, card + "/Map/toOutside"));
    QVERIFY(QFile::link(outside + "/keep.txt", card + "/file-link"));
    const QJsonObject otherEntry{{"root", other}, {"label", "OTHER"}, {"extra", "kept"}};
    QVERIFY(writeCardTable({QJsonObject{{"root", card + "/"}, {"label", "OLD"}, {"readOnly", false}}, otherEntry}));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMOR_DISKPREP_AWAY_MS", "3600000");
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    const Result result = runStandin("format", {card, "/q", "/FS:fat32", "/v:NEW LABEL", "/X"}, "\n", {}, env);
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));

    QVERIFY(QFileInfo(card).isDir());
    QCOMPARE(listTree(card), QStringList());
    QCOMPARE(listTree(outside), QStringList{"keep.txt 7"});
    QCOMPARE(listTree(other), QStringList{"file 10"});
    // What the card held is removed after the format, by a program of its
    // own: in the end nothing is left of it beside the card either.
    const QStringList siblings{"card", "other", "outside"};
    QTRY_COMPARE_WITH_TIMEOUT(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                                         QDir::Name),
                              siblings, 30000);
    QCOMPARE(listTree(outside), QStringList{"keep.txt 7"});

    // The label is set and the card is away for the while given; the other
    // entry and every other key stay as they were.
    const QJsonArray table = readCardTable();
    QCOMPARE(table.size(), 2);
    const QJsonObject formatted = table.at(0).toObject();
    QCOMPARE(formatted.value("label").toString(), QString("NEW LABEL"));
    QCOMPARE(formatted.value("root").toString(), card + "/");
    QCOMPARE(formatted.value("readOnly").toBool(true), false);
    QVERIFY(qint64(formatted.value("notReadyUntil").toDouble()) >= started + 3600000);
    QCOMPARE(table.at(1).toObject(), otherEntry);
    QVERIFY(!platform::volumeAtRoot(card)->ready);
    QVERIFY(platform::volumeAtRoot(other)->ready);

    QVERIFY(!formatted.contains("uuid"));

    // Without /v: the label stays; with no while away the card is back at
    // once. A card with an identity gets a new one, which the format names.
    env.insert("VELMOR_DISKPREP_AWAY_MS", "0");
    QVERIFY(writeCardTable({QJsonObject{{"root", card}, {"label", "KEEP"}, {"uuid", "1A2B-3C4D"}}}));
    QVERIFY(writeFile(card + "/again", "a"));
    const Result again = runStandin("format", {card + "/", "/q"}, "\n", {}, env);
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(listTree(card), QStringList());
    const QJsonObject renewed = readCardTable().at(0).toObject();
    QCOMPARE(renewed.value("label").toString(), QString("KEEP"));
    const QString uuid = renewed.value("uuid").toString();
    QVERIFY2(QRegularExpression("^[0-9A-F]{4}-[0-9A-F]{4}$").match(uuid).hasMatch() && uuid != "1A2B-3C4D",
             qPrintable(uuid));
    QVERIFY2(again.output.contains(", volume id " + uuid + "\n"), qPrintable(again.output));
    QVERIFY(platform::volumeAtRoot(card)->ready);
}

// Where no folder can be made beside the card, its entries go one by one.
void TestDiskPrep::formatWithNoRoomBesideTheCard()
{
    QTemporaryDir tmp;
    const QString parent = tmp.filePath("parent"), card = parent + "/card", tables = tmp.filePath("tables");
    QVERIFY(writeFile(card + "/Map/a.kf", "key"));
    QVERIFY(writeFile(card + "/.hidden/inner", "h"));
    QVERIFY(QDir().mkpath(tables));
    const QString table = tables + "/cards.json";
    QVERIFY(writeFile(table, QJsonDocument(QJsonArray{QJsonObject{{"root", card}, {"label", "NAVI"}}}).toJson()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMOR_CARDS", table);
    env.insert("VELMOR_DISKPREP_AWAY_MS", "0");

    QStringList wrapper;
    if (::geteuid() == 0) {
        // Root writes into any folder: the format runs as an unprivileged
        // user who owns the card and its table, not the folder around it.
        QVERIFY(QFile::setPermissions(tmp.path(), QFile::permissions(tmp.path()) | QFile::ExeOther
                                                      | QFile::ReadOther));
        if (!reachableByOthers(system32 + "format") || !reachableByOthers(tmp.path() + "/x"))
            QSKIP("the build or test folder is closed to other users");
        for (const QString &path : {card, card + "/Map", card + "/Map/a.kf", card + "/.hidden",
                                    card + "/.hidden/inner", tables, table})
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        const QString setpriv = systemProgram("setpriv");
        QVERIFY2(!setpriv.isEmpty(), "setpriv (util-linux) is missing");
        wrapper = QStringList{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
        QVERIFY(QFile::setPermissions(parent, QFile::ReadOwner | QFile::ExeOwner));
    }
    const Result result = runStandin("format", {card, "/q"}, "\n", wrapper, env);
    QFile::setPermissions(parent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    QCOMPARE(listTree(card), QStringList());
    QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"card"});
}

void TestDiskPrep::formatGivesTheImageAFileSystem_data()
{
    QTest::addColumn<QString>("image");     // "exfat", "fat", "wiped": what the card's image holds
    QTest::addColumn<bool>("identified");   // the card's entry has a "uuid"
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("exFAT, as a new card comes") << "exfat" << true << "NAVI" << 0;
    QTest::newRow("FAT, no identity in the table") << "fat" << false << "NAVI" << 0;
    QTest::newRow("its signatures wiped") << "wiped" << true << "NAVI" << 0;
    QTest::newRow("no label") << "exfat" << true << "" << 0;
    // Refused before anything changes, as on a real card.
    QTest::newRow("a label FAT cannot hold") << "exfat" << true << "LONGER LABEL" << 3;
}

// A simulated card's image gets a new FAT file system, as a real format
// gives the device: its size kept, labelled as asked, and its volume id the
// identity the card table names.
void TestDiskPrep::formatGivesTheImageAFileSystem()
{
    QFETCH(QString, image);
    QFETCH(bool, identified);
    QFETCH(QString, label);
    QFETCH(int, exitCode);
    QTemporaryDir tmp;
    const QString card = tmp.filePath("card"), device = tmp.filePath("card.img");
    QVERIFY(writeFile(card + "/Map/a.kf", "key"));
    const int kib = 8 * 1024;
    QString made = image == "exfat" ? makeExfatImage(device, kib) : makeFatImage(device, kib, {"-i", "11111111"});
    if (made.isEmpty() && image == "wiped")
        made = wipeImage(device);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const Probed before = probeImage(device);
    QJsonObject entry{{"root", card}, {"label", "OLD"}, {"device", device}};
    if (identified)
        entry.insert("uuid", "1111-1111");
    QVERIFY(writeCardTable({entry}));
    const QByteArray imageBefore = readFile(device);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMOR_DISKPREP_AWAY_MS", "0");
    const Result result = runStandin("format", {card, "/q", "/v:" + label}, "\n", {}, env);
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.output));
    const Probed after = probeImage(device);
    QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
    if (exitCode != 0) {
        QVERIFY2(result.output.startsWith("not formatted: "), qPrintable(result.output));
        QVERIFY(!result.output.contains("Press ENTER"));
        QCOMPARE(readFile(device), imageBefore);
        QCOMPARE(listTree(card), (QStringList{"Map/", "Map/a.kf 3"}));
        QCOMPARE(readCardTable(), QJsonArray{entry});
        return;
    }
    QCOMPARE(listTree(card), QStringList());
    QCOMPARE(after.type, QString("vfat"));
    QCOMPARE(QFileInfo(device).size(), qint64(kib) * 1024);
    QCOMPARE(after.label, label);
    QVERIFY(!after.uuid.isEmpty() && after.uuid != before.uuid);
    const QJsonObject formatted = readCardTable().at(0).toObject();
    QCOMPARE(formatted.contains("uuid"), identified);
    if (identified) {
        QCOMPARE(formatted.value("uuid").toString(), after.uuid);
        QVERIFY2(result.output.contains(", volume id " + after.uuid + "\n"), qPrintable(result.output));
    }
    // The program's own judge of a card's file system agrees.
    const platform::ShownFileSystem shown = platform::shownFileSystem(*platform::volumeAtRoot(card));
    QVERIFY2(shown.shown, qPrintable(shown.why));
    QCOMPARE(shown.uuid, after.uuid);
    // The disk check reads the new file system as clean.
    const Result check = runStandin("chkdsk", {card, "/F"});
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
}

// A card's root and label are printed escaped as the mount table writes
// them: a line break, a backslash or a line separator of theirs neither
// ends a line nor starts one, and each reads back as it is.
void TestDiskPrep::outsideTextPrintedEscaped()
{
    QTemporaryDir tmp;
    const QString card = tmp.filePath(QStringLiteral("card\nx\\y\u2028z"));
    const QString label = QStringLiteral("NA\r\nVI");
    QVERIFY(writeFile(card + "/a.kf", "key"));
    QVERIFY(writeCardTable({QJsonObject{{"root", card}, {"label", label}, {"uuid", "1A2B-3C4D"}}}));
    const auto unprinted = [](const QString &text) {
        for (const QChar c : text) {
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line)
                return QString();
        }
        return platform::decodeMountField(text);
    };

    const Result check = runStandin("chkdsk", {card, "/F"});
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    QStringList lines = check.output.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QRegularExpression volume("^Volume (.*): 1 files in 0 folders, 3 bytes$");
    QCOMPARE(unprinted(volume.match(lines.at(0)).captured(1)), card + "/");
    QCOMPARE(lines.at(1), QString("No problems found."));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMOR_DISKPREP_AWAY_MS", "0");
    const Result format = runStandin("format", {card, "/q", "/v:" + label}, "\n", {}, env);
    QVERIFY2(format.exitCode == 0, qPrintable(format.output));
    lines = format.output.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith("Press ENTER to format "), qPrintable(lines.at(0)));
    QCOMPARE(unprinted(lines.at(0).mid(QString("Press ENTER to format ").size())), card + "/");
    const QRegularExpressionMatch done =
        QRegularExpression("^Quick format of (.*) complete, file system FAT32, label \"(.*)\", volume id (.*)$")
            .match(lines.at(1));
    QVERIFY2(done.hasMatch(), qPrintable(lines.at(1)));
    QCOMPARE(unprinted(done.captured(1)), card + "/");
    QCOMPARE(unprinted(done.captured(2)), label);
    QCOMPARE(done.captured(3), readCardTable().at(0).toObject().value("uuid").toString());
}

// The removal of a formatted card's entries takes nothing but a folder of its
// own name beside the card, and never follows a link.
void TestDiskPrep::removalOfFormattedEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asLink");
    QTest::addColumn<bool>("removed");
    QTest::newRow("a formatted card's folder") << ".card.formatted-a1B2c3" << false << true;
    QTest::newRow("a plain folder") << "card" << false << false;
    QTest::newRow("a name not ending in the pattern") << ".card.formatted-a1B2c3x" << false << false;
    QTest::newRow("a visible name") << "card.formatted-a1B2c3" << false << false;
    QTest::newRow("a link of that name") << ".card.formatted-a1B2c3" << true << false;
}

void TestDiskPrep::removalOfFormattedEntries()
{
    QFETCH(QString, name);
    QFETCH(bool, asLink);
    QFETCH(bool, removed);
    QTemporaryDir tmp;
    const QString target = tmp.filePath("target");
    QVERIFY(writeFile(target + "/Map/a.kf", "key"));
    QVERIFY(writeFile(target + "/.hidden", "h"));
    const QString path = tmp.filePath(name);
    if (asLink)
        QVERIFY(QFile::link(target, path));
    else
        QVERIFY(QDir().rename(target, path));
    const QStringList before = listTree(tmp.path());

    QProcess remover;
    remover.start(QStringLiteral(VELMOR_BIN_DIR "/standins/diskprep"), {"--remove-formatted", path});
    QVERIFY(remover.waitForFinished(60000));
    QCOMPARE(remover.exitCode(), removed ? 0 : 4);
    if (removed)
        QCOMPARE(listTree(tmp.path()), QStringList());
    else
        QCOMPARE(listTree(tmp.path()), before);
}

void TestDiskPrep::checkWalksASimulatedCard()
{
    QTemporaryDir tmp;
    const QString card = tmp.filePath("card");
    QVERIFY(writeFile(card + "/Map/a.kf", "12345"));
    QVERIFY(writeFile(card + "/.hidden/b", "67"));
    QVERIFY(writeFile(tmp.filePath("outside/big"), QByteArray(1000, 'x')));
    QVERIFY(QFile::link(tmp.filePath("outside"), card + "/link"));
    QVERIFY(writeCardTable({QJsonObject{{"root", card}}}));
    const QStringList before = listTree(card);

    for (const QStringList &switches : {QStringList{"/F"}, QStringList{"/f", "/x"}}) {
        const Result result = runStandin("chkdsk", QStringList{card} + switches);
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        // The link is not followed into the folder it leads to.
        QVERIFY2(result.output.contains("2 files in 2 folders, 7 bytes"), qPrintable(result.output));
        QVERIFY(result.output.contains("No problems found."));
    }
    QCOMPARE(listTree(card), before);
}

void TestDiskPrep::checkOfADeviceImage_data()
{
    QTest::addColumn<QString>("image"); // clean, damaged, locked, missing
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("clean") << "clean" << 0 << "No problems found.";
    QTest::newRow("FATs differ") << "damaged" << 1 << "Errors found; nothing was changed.";
    // Nothing looked at is no clean card: refused, nothing changed.
    QTest::newRow("no access to the device") << "locked" << 3 << "not checked: no access to the device";
    QTest::newRow("no device") << "missing" << 4 << "cannot open the device";
}

void TestDiskPrep::checkOfADeviceImage()
{
    QFETCH(QString, image);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    const QString mkfs = systemProgram("mkfs.fat");
    QVERIFY2(!mkfs.isEmpty(), "mkfs.fat (dosfstools) is missing");

    QTemporaryDir tmp;
    const QString card = tmp.filePath("card"), device = tmp.filePath("card.img");
    QVERIFY(QDir().mkpath(card));
    if (image != "missing") {
        QProcess make;
        make.start(mkfs, {"-C", device, "1024"});
        QVERIFY(make.waitForFinished(30000));
        QCOMPARE(make.exitCode(), 0);
    }
    if (image == "damaged") {
        // The second copy of the allocation table no longer matches the first.
        QFile file(device);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(512));
        QVERIFY(file.write(QByteArray("\0\0\0\0\x12\x34", 6)) == 6);
    }
    QVERIFY(writeCardTable({QJsonObject{{"root", card}, {"device", device}}}));
    const QByteArray imageBefore = readFile(device);

    QStringList wrapper;
    if (image == "locked") {
        QVERIFY(QFile::setPermissions(device, QFile::ReadOwner | QFile::WriteOwner));
        if (::geteuid() == 0) {
            // Root reads any file: check as an unprivileged user, who may
            // reach the card but not read its device.
            QVERIFY(QFile::setPermissions(tmp.path(), QFile::permissions(tmp.path()) | QFile::ExeOther
                                                          | QFile::ReadOther));
            if (!reachableByOthers(system32 + "chkdsk") || !reachableByOthers(card)
                || !reachableByOthers(qEnvironmentVariable("VELMOR_CARDS")))
                QSKIP("the build or test folder is closed to other users");
            QFile::setPermissions(qEnvironmentVariable("VELMOR_CARDS"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
            const QString setpriv = systemProgram("setpriv");
            QVERIFY2(!setpriv.isEmpty(), "setpriv (util-linux) is missing");
            wrapper = QStringList{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
        } else {
            QVERIFY(QFile::setPermissions(device, QFileDevice::Permissions()));
        }
    }
    const Result result = runStandin("chkdsk", {card, "/F"}, "\n", wrapper);
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.output));
    QVERIFY2(result.output.contains(says), qPrintable(result.output));
    // Clean is said only of a card that was checked and found so.
    QVERIFY2(result.output.contains("No problems found.") == (exitCode == 0), qPrintable(result.output));
    // The check only reads.
    QFile::setPermissions(device, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(readFile(device), imageBefore);
}

QTEST_GUILESS_MAIN(TestDiskPrep)
// The action the disk service asks for a device and this caller, by its
// own rule: the action itself for a device the caller set up through the
// service (a loop device and its partitions), on any seat and whatever the
// service counts it as; otherwise the system's form for a system device,
// the other seat's where logind runs and the caller is not active on the
// drive's seat, or the device has no drive.
void TestDiskPrep::actionAskedForADevice_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("setUp");
    QTest::addColumn<bool>("system");
    QTest::addColumn<bool>("logind");
    QTest::addColumn<QString>("seat");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("asked");

    const QString modify = QStringLiteral("org.freedesktop.udisks2.modify-device");
    const QString mount = QStringLiteral("org.freedesktop.udisks2.filesystem-mount");
    QTest::newRow("active on the drive's seat") << "modify-device" << false << false << true << "seat0" << true
                                                << modify;
    QTest::newRow("no logind") << "modify-device" << false << false << false << "" << false << modify;
    QTest::newRow("another seat") << "modify-device" << false << false << true << "seat1" << false
                                  << modify + "-other-seat";
    QTest::newRow("a device without a drive") << "filesystem-mount" << false << false << true << "" << false
                                              << mount + "-other-seat";
    QTest::newRow("mounting on another seat") << "filesystem-mount" << false << false << true << "seat1" << false
                                              << mount + "-other-seat";
    QTest::newRow("a system device, active") << "modify-device" << false << true << true << "seat0" << true
                                             << modify + "-system";
    QTest::newRow("a system device, no logind") << "filesystem-mount" << false << true << false << "" << false
                                                << mount + "-system";
    QTest::newRow("set up by the caller, no drive") << "modify-device" << true << false << true << "" << false
                                                    << modify;
    QTest::newRow("set up by the caller, mounting without a drive")
        << "filesystem-mount" << true << false << true << "" << false << mount;
    QTest::newRow("set up by the caller, on another seat") << "modify-device" << true << false << true << "seat1"
                                                           << false << modify;
    QTest::newRow("set up by the caller, a system device") << "filesystem-mount" << true << true << true << ""
                                                           << false << mount;
}

void TestDiskPrep::actionAskedForADevice()
{
    QFETCH(QString, action);
    QFETCH(bool, setUp);
    QFETCH(bool, system);
    QFETCH(bool, logind);
    QFETCH(QString, seat);
    QFETCH(bool, active);
    QFETCH(QString, asked);
    diskprep::DeviceSeat where;
    where.setUpByCaller = setUp;
    where.system = system;
    where.logind = logind;
    where.seat = seat;
    where.userActiveOnSeat = active;
    QCOMPARE(diskprep::udisksAction(action, where), asked);
}

// Only the disk service's refusals before it wipes the card, and a call
// that never reached it, prove the card untouched; a failure of the same
// name after the wipe does not.
void TestDiskPrep::formatRepliesThatProveNothingChanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("untouched");

    const QString service = QStringLiteral("org.freedesktop.UDisks2.Error.");
    QTest::newRow("not authorised") << service + "NotAuthorized" << "Not authorized to perform operation" << true;
    QTest::newRow("dismissed") << service + "NotAuthorizedDismissed" << "The authentication dialog was dismissed"
                               << true;
    QTest::newRow("can obtain") << service + "NotAuthorizedCanObtain" << "Not authorized to perform operation"
                                << true;
    QTest::newRow("no such object") << "org.freedesktop.DBus.Error.UnknownObject" << "No such object" << true;
    QTest::newRow("no service") << "org.freedesktop.DBus.Error.ServiceUnknown" << "not activatable" << true;
    QTest::newRow("a partition holding a table")
        << service + "NotSupported"
        << "This partition cannot be modified because it contains a partition table; please reinitialize layout of "
           "the whole device."
        << true;
    QTest::newRow("no such file system") << service + "NotSupported"
                                         << "Creation of file system type vfat is not supported" << true;
    QTest::newRow("polkit failed") << service + "Failed" << "Error checking authorization: GDBus.Error (polkit, 0)"
                                   << true;
    QTest::newRow("the wipe failed") << service + "Failed" << "Error wiping device: busy" << false;
    QTest::newRow("udev late after the wipe")
        << service + "Failed" << "Error synchronizing after initial wipe: Timed out waiting for object" << false;
    QTest::newRow("mkfs failed") << service + "Failed" << "Error creating file system: failing on purpose" << false;
    QTest::newRow("no label after the wipe")
        << service + "NotSupported" << "File system type vfat does not support labels" << false;
    QTest::newRow("no reply") << "org.freedesktop.DBus.Error.NoReply" << "Did not receive a reply" << false;
    QTest::newRow("the service left") << "org.freedesktop.DBus.Error.Disconnected" << "" << false;
}

void TestDiskPrep::formatRepliesThatProveNothingChanged()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(bool, untouched);
    QCOMPARE(diskprep::refusedBeforeAnyChange(name, message), untouched);
}

using MountPoints = QSet<QString>;
Q_DECLARE_METATYPE(std::optional<MountPoints>)

// What an unmount that went through left of the card, told as it is: where
// it is still mounted, or that the disk service sees no file system on it
// any more (the card pulled right after the unmount), never a bare "still
// mounted:".
void TestDiskPrep::unmountLeftBehind_data()
{
    QTest::addColumn<std::optional<MountPoints>>("servicePoints");
    QTest::addColumn<MountPoints>("systemMounts");
    QTest::addColumn<QString>("why");
    const QString device = QStringLiteral("/dev/sdb1");
    QTest::newRow("unmounted everywhere") << std::optional<MountPoints>(MountPoints{}) << MountPoints{} << "";
    QTest::newRow("the card pulled after the unmount")
        << std::optional<MountPoints>() << MountPoints{}
        << device + " was unmounted, then the disk service saw no file system on it: the card left the slot, or "
                    "its file system is gone";
    QTest::newRow("still mounted for the service")
        << std::optional<MountPoints>(MountPoints{"/media/owner/NAVI"}) << MountPoints{}
        << device + " is still mounted: /media/owner/NAVI";
    QTest::newRow("still in the system's mount table, the service gone")
        << std::optional<MountPoints>() << MountPoints{"/mnt/b", "/mnt/a"} << device + " is still mounted: /mnt/a, /mnt/b";
}

void TestDiskPrep::unmountLeftBehind()
{
    QFETCH(std::optional<MountPoints>, servicePoints);
    QFETCH(MountPoints, systemMounts);
    QFETCH(QString, why);
    QCOMPARE(diskprep::stillMountedRefusal(QStringLiteral("/dev/sdb1"), servicePoints, systemMounts), why);
}

// What proves a card's file system to a user who may not read its device:
// udev's entry of the device written by an event that began after the
// request, udev having had nothing at work then. An entry that an event
// begun earlier writes meanwhile (its probe may be older), and a request
// that completes without udev's word (the disk service's Rescan does, after
// its wait), prove nothing.
void TestDiskPrep::cardProbedAfterTheRequest_data()
{
    QTest::addColumn<QString>("queue");    // udev's queue: "", "an earlier event", "throughout"
    QTest::addColumn<QString>("request");  // what comes of it: "a probe", "a probe finding none", "nothing", "refused"
    QTest::addColumn<bool>("probed");
    QTest::addColumn<QString>("type");     // what the probe found

    QTest::newRow("probed after the request") << "" << "a probe" << true << "vfat";
    QTest::newRow("probed after the request, no file system") << "" << "a probe finding none" << true << "";
    QTest::newRow("the request completes without udev's word") << "" << "nothing" << false << "";
    QTest::newRow("an earlier event's entry during the request") << "an earlier event" << "nothing" << false << "";
    QTest::newRow("an earlier event, then the request's probe") << "an earlier event" << "a probe finding none"
                                                                << true << "";
    QTest::newRow("udev at work past the bound") << "throughout" << "a probe" << false << "";
    QTest::newRow("the request refused") << "" << "refused" << false << "";
}

void TestDiskPrep::cardProbedAfterTheRequest()
{
    QFETCH(QString, queue);
    QFETCH(QString, request);
    QFETCH(bool, probed);
    QFETCH(QString, type);
    QTemporaryDir run;
    QVERIFY(QDir().mkpath(run.filePath("data")));
    const quint64 device = makedev(259, 1);
    const QString entry = run.filePath("data/b259:1");
    // As udev writes it: anew, in one step.
    const auto writeEntry = [&entry](const QByteArray &fileSystem) {
        QFile out(entry + ".new");
        return out.open(QIODevice::WriteOnly) && out.write("I:1\nE:ID_FS_UUID=1111-1111\n" + fileSystem) >= 0
               && (out.close(), ::rename(QFile::encodeName(out.fileName()).constData(),
                                         QFile::encodeName(entry).constData()) == 0);
    };
    const QByteArray asKept = "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\n";
    QVERIFY(writeEntry(asKept));
    const QString queued = run.filePath("queue");
    std::thread earlier;
    if (!queue.isEmpty()) {
        QVERIFY(writeFile(queued, ""));
        // An event at work before the request: its entry comes a moment
        // later, from a probe made before, and the queue empties after it.
        if (queue == "an earlier event")
            earlier = std::thread([&] {
                QThread::msleep(300);
                writeEntry(asKept);
                QFile::remove(queued);
            });
    }
    bool asked = false;
    const diskprep::CardProbe probe = diskprep::probeAfter(device, [&] {
        asked = true;
        if (request == "refused")
            return QStringLiteral("not authorised");
        if (request != "nothing")
            writeEntry(request == "a probe" ? asKept : QByteArray());
        return QString();
    }, queue == "throughout" ? 500 : 3000, run.path());
    if (earlier.joinable())
        earlier.join();
    QCOMPARE(probe.probed, probed);
    QCOMPARE(probe.found.type, probed ? type : QString());
    QCOMPARE(asked, queue != "throughout");
    QVERIFY(probed || !probe.why.isEmpty());
}

#include "tst_diskprep.moc"
