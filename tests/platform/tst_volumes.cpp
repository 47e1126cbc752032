// Volume listing: recorded mountinfo over a fake sysfs tree, and the
// simulated card table; what proves a card's file system.
#include "fixtures/cards/cardimage.h"
#include "platform/cardfilesystem.h"
#include "platform/volumes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/sysmacros.h>

using namespace platform;

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QString describe(const Volume &v)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(v.root, v.label, v.removable ? "removable" : "fixed", v.readOnly ? "ro" : "rw",
             v.ready ? "ready" : "not-ready", v.device);
}

QStringList describe(const QList<Volume> &volumes)
{
    QStringList out;
    for (const Volume &v : volumes)
        out << describe(v);
    return out;
}

} // namespace

class TestVolumes : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_sys;

    // A block device under devices/<bus>/block/<disk>[/<part>], reachable as
    // dev/block/<majmin>; a partition numbered number, from sector start.
    void addBlock(const QString &bus, const QString &disk, const QString &part,
                  const QString &majMin, const QByteArray &removable, const QByteArray &number = "1",
                  const QByteArray &start = "2048")
    {
        const QString diskDir = m_sys + "/devices/" + bus + "/block/" + disk;
        QVERIFY(writeFile(diskDir + "/removable", removable + "\n"));
        QString target = diskDir;
        if (!part.isEmpty()) {
            target = diskDir + "/" + part;
            QVERIFY(writeFile(target + "/partition", number + "\n"));
            if (!start.isEmpty())
                QVERIFY(writeFile(target + "/start", start + "\n"));
        }
        QDir().mkpath(m_sys + "/dev/block");
        QVERIFY(QFile::link(target, m_sys + "/dev/block/" + majMin));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_sys = m_tmp.filePath("sys");
        addBlock("pci0/ata1", "sda", "sda1", "8:1", "0");        // fixed disk
        addBlock("pci0/usb1", "sdb", "sdb1", "8:17", "1");       // USB stick
        addBlock("pci0/usb2", "sdd", "sdd1", "8:49", "1");       // camera card
        addBlock("pci0/mmc0", "mmcblk0", "mmcblk0p1", "179:1", "0"); // SD reader
        addBlock("pci0/ata2", "sr0", "", "11:0", "1");           // optical drive
        addBlock("pci0/usb1", "sdb", "sdb2", "8:18", "1", "2", "1050624"); // the stick's second partition
        addBlock("pci0/usb3", "sde", "", "8:64", "1");           // a stick without a partition table
        addBlock("pci0/usb4", "sdf", "sdf1", "8:81", "1", "1", ""); // its place unknown
        addBlock("pci0/usb5", "sdg", "sdg1", "8:97", "1");       // a card whose file system is asked
    }

    void mountInfo()
    {
        const QString recorded = QStringLiteral(
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
            "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
            "24 22 0:22 / /tmp rw,nosuid shared:13 - tmpfs tmpfs rw,size=4096k\n"
            "25 22 0:23 / /sys/fs/cgroup rw shared:9 - cgroup2 cgroup2 rw\n"
            "29 22 8:49 /DCIM /mnt/photos rw,relatime shared:20 - vfat /dev/sdd1 rw\n"
            "30 22 179:1 / /media/u/NO\\040NAME rw,nosuid,nodev shared:5 - vfat /dev/mmcblk0p1 rw,fmask=0022\n"
            "31 22 8:17 / /media/u/STICK rw,nosuid,nodev shared:6 - vfat /dev/sdb1 rw\n"
            "32 22 11:0 / /media/u/CDROM ro,nosuid,nodev shared:7 - iso9660 /dev/sr0 ro\n"
            "33 22 8:17 / /mnt/bind rw,relatime shared:6 - vfat /dev/sdb1 rw\n"
            "34 22 8:1 /home/u/share /srv/share rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "35 22 0:40 / /mnt/nas rw,relatime shared:30 - nfs4 server:/export rw,addr=10.0.0.2\n"
            "36 22 8:49 / /media/u/CAM rw,nosuid shared:21 optional:1 - vfat /dev/sdd1 ro\n"
            "garbage line\n");
        const QHash<QString, QString> labels{{"/dev/sdb1", "MY STICK"}};

        const QStringList expected{
            "/||fixed|rw|ready|/dev/sda1",
            // Only a volume's own label: none is made up from the mount folder.
            "/media/u/CAM/||removable|ro|ready|/dev/sdd1",
            "/media/u/CDROM/||fixed|ro|ready|/dev/sr0",
            "/media/u/NO NAME/||removable|rw|ready|/dev/mmcblk0p1",
            "/media/u/STICK/|MY STICK|removable|rw|ready|/dev/sdb1",
            "/mnt/nas/||fixed|rw|ready|server:/export",
        };
        QCOMPARE(describe(parseMountInfo(recorded, m_sys, labels)), expected);
    }

    // A FAT card mounted through FUSE is FAT, and every volume carries its
    // file system's identity, found through the device or a link to it.
    void fuseFatAndIdentity()
    {
        addBlock("virtual/loop", "loop0", "loop0p1", "259:0", "1");
        const QString recorded = QStringLiteral(
            "40 22 259:0 / /media/root/NAVI rw,nosuid,nodev,relatime shared:8 - fuseblk.vfat /dev/loop0p1 "
            "rw,user_id=0,group_id=0,allow_other,blksize=512\n"
            "41 22 8:17 / /media/u/STICK rw,nosuid,nodev shared:6 - vfat /dev/sdb1 rw\n"
            "42 22 0:50 / /media/u/SSH rw shared:9 - fuse.sshfs u@host:/ rw\n");
        const QList<Volume> volumes =
            parseMountInfo(recorded, m_sys, {{"/dev/loop0p1", "NAVI"}},
                           {{"/dev/loop0p1", "1A2B-3C4D"}, {"/dev/sdb1", "0E0F-1011"}});
        QCOMPARE(volumes.size(), 3);
        QCOMPARE(volumes.at(0).root, QStringLiteral("/media/root/NAVI/"));
        QCOMPARE(volumes.at(0).fileSystem, QStringLiteral("vfat"));
        QVERIFY(volumes.at(0).removable);
        QCOMPARE(volumes.at(0).label, QStringLiteral("NAVI"));
        QCOMPARE(volumes.at(0).uuid, QStringLiteral("1A2B-3C4D"));
        QCOMPARE(volumes.at(1).fileSystem, QStringLiteral("fuse.sshfs"));
        QVERIFY(!volumes.at(1).removable);
        QCOMPARE(volumes.at(2).uuid, QStringLiteral("0E0F-1011"));
        QCOMPARE(volumes.at(2).fileSystem, QStringLiteral("vfat"));
    }

    void removableDevice_data()
    {
        QTest::addColumn<QString>("majMin");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removable");
        QTest::newRow("partition of removable disk") << "8:17" << "sdb1" << true;
        QTest::newRow("partition of fixed disk") << "8:1" << "sda1" << false;
        QTest::newRow("mmc partition") << "179:1" << "mmcblk0p1" << true;
        QTest::newRow("optical drive") << "11:0" << "sr0" << false;
        QTest::newRow("unknown device") << "7:0" << "loop0" << false;
        QTest::newRow("found by name when the number is unknown") << "" << "mmcblk1p2" << true;
    }

    void removableDevice()
    {
        QFETCH(QString, majMin);
        QFETCH(QString, name);
        QFETCH(bool, removable);
        QCOMPARE(isRemovableBlockDevice(m_sys, majMin, name), removable);
    }

    void decodeField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("blank") << "/media/u/NO\\040NAME" << "/media/u/NO NAME";
        QTest::newRow("tab and backslash") << "a\\011b\\134c" << "a\tb\\c";
        QTest::newRow("utf-8 bytes") << "/media/\\303\\251t\\303\\251" << QString::fromUtf8("/media/été");
        QTest::newRow("short escape kept") << "end\\04" << "end\\04";
        QTest::newRow("non-octal kept") << "a\\089" << "a\\089";
        QTest::newRow("plain") << "/mnt/x" << "/mnt/x";
    }

    void decodeField()
    {
        QFETCH(QString, field);
        QFETCH(QString, decoded);
        QCOMPARE(decodeMountField(field), decoded);
    }

    void diskLabels()
    {
        const QString dev = m_tmp.filePath("dev");
        QVERIFY(writeFile(dev + "/sdb1", ""));
        QVERIFY(writeFile(dev + "/mmcblk0p1", ""));
        QDir().mkpath(dev + "/disk/by-label");
        QVERIFY(QFile::link("../../sdb1", dev + "/disk/by-label/NO\\x20NAME"));
        QVERIFY(QFile::link("../../mmcblk0p1", dev + "/disk/by-label/NAVI"));
        QVERIFY(QFile::link("../../gone", dev + "/disk/by-label/DANGLING"));
        // A name the toolkit would take for a resource path.
        QVERIFY(writeFile(dev + "/sdd1", ""));
        QVERIFY(QFile::link("../../sdd1", dev + "/disk/by-label/:NAVI"));

        const QHash<QString, QString> labels = readDiskLabels(dev + "/disk/by-label");
        const QString canonicalDev = QFileInfo(dev).canonicalFilePath();
        QCOMPARE(labels.size(), 3);
        QCOMPARE(labels.value(canonicalDev + "/sdb1"), QStringLiteral("NO NAME"));
        QCOMPARE(labels.value(canonicalDev + "/mmcblk0p1"), QStringLiteral("NAVI"));
        QCOMPARE(labels.value(canonicalDev + "/sdd1"), QStringLiteral(":NAVI"));
    }

    // udev writes "\x" and exactly two hexadecimal digits; anything else
    // in a label is the label's own text.
    void udevLabelEscapes_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QString>("label");
        QTest::newRow("a blank") << QByteArray("NO\\x20NAME") << QStringLiteral("NO NAME");
        QTest::newRow("upper and lower case digits") << QByteArray("\\x4A\\x4b") << QStringLiteral("JK");
        QTest::newRow("UTF-8 bytes") << QByteArray("\\xd8\\xa8") << QStringLiteral("\u0628");
        QTest::newRow("a minus") << QByteArray("A\\x-1") << QStringLiteral("A\\x-1");
        QTest::newRow("a plus") << QByteArray("\\x+fB") << QStringLiteral("\\x+fB");
        QTest::newRow("a blank first") << QByteArray("\\x 9B") << QStringLiteral("\\x 9B");
        QTest::newRow("a blank second") << QByteArray("\\x9 B") << QStringLiteral("\\x9 B");
        QTest::newRow("not hexadecimal") << QByteArray("\\xzz") << QStringLiteral("\\xzz");
        QTest::newRow("one digit at the end") << QByteArray("NAVI\\x4") << QStringLiteral("NAVI\\x4");
    }

    void udevLabelEscapes()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(QString, label);
        QTemporaryDir data;
        QVERIFY(writeFile(data.filePath("b8:33"), "E:ID_FS_LABEL_ENC=" + encoded + "\nE:ID_FS_UUID=1111-1111\n"));
        const UdevIds ids = readUdevIds(data.path(), makedev(8, 33));
        QVERIFY(ids.found);
        QCOMPARE(ids.label, label);
    }

    // Each device's own entry in udev's database: two cards with the same
    // label each keep it, where a folder of links names one of them.
    void udevIdsOfEachDevice()
    {
        const QString data = m_tmp.filePath("udev-data");
        QVERIFY(writeFile(data + "/b259:0", "S:disk/by-label/NAVI\nE:ID_FS_LABEL=NAVI\nE:ID_FS_LABEL_ENC=NAVI\n"
                                             "E:ID_FS_UUID=1111-1111\nE:ID_SERIAL=Reader_1-0:0\n"
                                             "E:ID_SERIAL_SHORT=000000001\n"));
        QVERIFY(writeFile(data + "/b259:1", "E:ID_FS_LABEL_ENC=NAVI\nE:ID_FS_UUID=2222-2222\n"));
        QVERIFY(writeFile(data + "/b8:17",
                          "E:ID_FS_LABEL=NO_NAME\nE:ID_FS_LABEL_ENC=NO\\x20NAME\nE:ID_SERIAL=USB_1\n"));
        const UdevIds first = readUdevIds(data, makedev(259, 0));
        const UdevIds second = readUdevIds(data, makedev(259, 1));
        const UdevIds third = readUdevIds(data, makedev(8, 17));
        QVERIFY(first.found && second.found && third.found);
        QCOMPARE(QStringList({first.label, first.uuid, first.serial}), QStringList({"NAVI", "1111-1111", "000000001"}));
        QCOMPARE(QStringList({second.label, second.uuid, second.serial}), QStringList({"NAVI", "2222-2222", ""}));
        QCOMPARE(QStringList({third.label, third.uuid, third.serial}), QStringList({"NO NAME", "", "USB_1"}));
        QVERIFY(!readUdevIds(data, makedev(8, 18)).found);
    }

    // The kernel's number of a disk's medium, with this boot's identity: a
    // partition's is its disk's.
    void mediumOfEachDisk()
    {
        const QString boot = m_tmp.filePath("boot_id");
        QVERIFY(writeFile(boot, "5b0c3f1e-0000-4000-8000-000000000001\n"));
        QVERIFY(writeFile(m_sys + "/devices/pci0/usb1/block/sdb/diskseq", "42\n"));
        // Each partition at its own place on its disk's medium: two cards.
        QCOMPARE(mediumOfDevice(makedev(8, 17), m_sys, boot),
                 QStringLiteral("5b0c3f1e-0000-4000-8000-000000000001:42:1@2048"));
        QCOMPARE(mediumOfDevice(makedev(8, 18), m_sys, boot),
                 QStringLiteral("5b0c3f1e-0000-4000-8000-000000000001:42:2@1050624"));
        QVERIFY(writeFile(m_sys + "/devices/pci0/mmc0/block/mmcblk0/diskseq", "7\n"));
        QCOMPARE(mediumOfDevice(makedev(179, 1), m_sys, boot),
                 QStringLiteral("5b0c3f1e-0000-4000-8000-000000000001:7:1@2048"));
        // A file system on the whole disk has no place on it.
        QVERIFY(writeFile(m_sys + "/devices/pci0/usb3/block/sde/diskseq", "9\n"));
        QCOMPARE(mediumOfDevice(makedev(8, 64), m_sys, boot), QStringLiteral("5b0c3f1e-0000-4000-8000-000000000001:9"));
        // A partition whose place the kernel does not tell has no medium.
        QVERIFY(writeFile(m_sys + "/devices/pci0/usb4/block/sdf/diskseq", "11\n"));
        QCOMPARE(mediumOfDevice(makedev(8, 81), m_sys, boot), QString());
        // No number from the kernel, none from a missing device or a boot
        // without its identity.
        QCOMPARE(mediumOfDevice(makedev(8, 1), m_sys, boot), QString());
        QCOMPARE(mediumOfDevice(makedev(8, 99), m_sys, boot), QString());
        QCOMPARE(mediumOfDevice(makedev(8, 17), m_sys, m_tmp.filePath("no-boot-id")), QString());
        QVERIFY(writeFile(m_sys + "/devices/pci0/usb2/block/sdd/diskseq", "not a number\n"));
        QCOMPARE(mediumOfDevice(makedev(8, 49), m_sys, boot), QString());
    }

    // The one rule that tells cards apart: the medium; across media, an
    // identity known of the card with its size; nothing else.
    void cardIdentity_data()
    {
        QTest::addColumn<QString>("medium");  // the card's, against the known "m1"
        QTest::addColumn<QString>("uuid");    // against the known 1111-1111 and 2222-2222
        QTest::addColumn<qint64>("size");     // against the known 4000000000
        QTest::addColumn<bool>("onMedium");
        QTest::addColumn<bool>("known");
        QTest::newRow("the same medium") << "m1" << "1111-1111" << qint64(4000000000) << true << true;
        QTest::newRow("the same medium, a new identity") << "m1" << "3333-3333" << qint64(4000000000) << true << true;
        QTest::newRow("another medium, its identity") << "m2" << "1111-1111" << qint64(4000000000) << false << true;
        QTest::newRow("another medium, the format's identity, lower case")
            << "m2" << "2222-2222" << qint64(4000000000) << false << true;
        QTest::newRow("another medium, its identity, another size")
            << "m2" << "1111-1111" << qint64(2000000000) << false << false;
        QTest::newRow("another medium, its identity, size unknown") << "m2" << "1111-1111" << qint64(0) << false << true;
        QTest::newRow("another medium, a new identity") << "m2" << "3333-3333" << qint64(4000000000) << false << false;
        QTest::newRow("another medium, no identity") << "m2" << "" << qint64(4000000000) << false << false;
        QTest::newRow("medium unknown, its identity") << "" << "1111-1111" << qint64(4000000000) << true << true;
        QTest::newRow("medium unknown, a new identity") << "" << "3333-3333" << qint64(4000000000) << false << false;
        // Two places of one medium are two cards, whatever identity they
        // show: a partition copied onto the other keeps its serial and size.
        QTest::newRow("another place of its medium, its identity")
            << "m1:2@8192" << "1111-1111" << qint64(4000000000) << false << false;
        QTest::newRow("another place of its medium, the format's identity")
            << "m1:1@2048" << "2222-2222" << qint64(4000000000) << false << false;
        QTest::newRow("a medium whose name begins as its, its identity")
            << "m10:1@2048" << "1111-1111" << qint64(4000000000) << false << true;
    }
    void cardIdentity()
    {
        QFETCH(QString, medium);
        QFETCH(QString, uuid);
        QFETCH(qint64, size);
        QFETCH(bool, onMedium);
        QFETCH(bool, known);
        const CardIdentity card{"m1", {"1111-1111", "2222-2222"}, 4000000000};
        Volume volume;
        volume.root = "/media/u/NAVI/";
        volume.label = "NAVI";
        volume.device = "/dev/sdb1";
        volume.medium = medium;
        volume.uuid = QString(QTest::currentDataTag()).contains("lower case") ? uuid.toLower() : uuid;
        volume.size = size;
        QCOMPARE(onMediumOf(card, volume), onMedium);
        QCOMPARE(isKnownCard(card, volume), known);
        QVERIFY(onMediumOf(identityOf(volume), volume) || volume.medium.isEmpty());
    }

    void cardTable()
    {
        QTemporaryDir dir;
        const QString table = dir.filePath("cards.json");
        const QString card = dir.filePath("card");
        const QString other = dir.filePath("card2");
        QVERIFY(QDir().mkpath(card));
        QVERIFY(QDir().mkpath(other));
        qputenv("VELMOR_CARDS", table.toUtf8());

        // Missing file: no volumes, quietly.
        QVERIFY(listVolumes().isEmpty());

        // Bad JSON: no volumes and a warning.
        QVERIFY(writeFile(table, "[{\"root\": "));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Card table .* not valid"));
        QVERIFY(listVolumes().isEmpty());
        QVERIFY(writeFile(table, "{\"root\": \"/x\"}"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Card table .* not valid"));
        QVERIFY(listVolumes().isEmpty());

        const QByteArray first = QStringLiteral(
            "[{\"root\": \"%1\", \"label\": \"NAVI\", \"readOnly\": false, \"ready\": true},"
            " {\"root\": \"%2/\"},"
            " {\"label\": \"NO ROOT\"},"
            " {\"root\": \"%3\", \"label\": \"OFF\", \"ready\": false}]")
            .arg(other, card, dir.filePath("missing")).toUtf8();
        QVERIFY(writeFile(table, first));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("entry 2 has no root"));
        QCOMPARE(describe(listVolumes()), (QStringList{
            card + "/||removable|rw|ready|",
            other + "/|NAVI|removable|rw|ready|",
            dir.filePath("missing") + "/|OFF|removable|rw|not-ready|",
        }));

        // Between two listings the card turns read-only and the other one's
        // folder vanishes.
        const QByteArray second = QStringLiteral(
            "[{\"root\": \"%1\", \"label\": \"NAVI\", \"readOnly\": false},"
            " {\"root\": \"%2\", \"readOnly\": true}]")
            .arg(other, card).toUtf8();
        QVERIFY(writeFile(table, second));
        QVERIFY(QDir(other).removeRecursively());
        QCOMPARE(describe(listVolumes()), (QStringList{
            card + "/||removable|ro|ready|",
            other + "/|NAVI|removable|rw|not-ready|",
        }));

        // Longest root that prefixes the path; a sibling with a longer name
        // is not a prefix.
        QVERIFY(writeFile(table, QStringLiteral("[{\"root\": \"%1\"}, {\"root\": \"%1/inner\"}, {\"root\": \"%1x\"}]")
                                     .arg(card).toUtf8()));
        QCOMPARE(volumeForPath(card + "/Map/a.kf")->root, card + "/");
        QCOMPARE(volumeForPath(card + "/inner/b")->root, card + "/inner/");
        QCOMPARE(volumeForPath(card)->root, card + "/");
        QCOMPARE(volumeForPath(card + "x/file")->root, card + "x/");
        QVERIFY(!volumeForPath(dir.filePath("elsewhere/file")));
        QVERIFY(volumeAtRoot(card + "/inner"));
        QVERIFY(!volumeAtRoot(card + "/Map"));

        qputenv("VELMOR_CARDS", QByteArray());
    }

    void cardTableOptionalKeys()
    {
        QTemporaryDir dir;
        const QString table = dir.filePath("cards.json");
        const QString card = dir.filePath("card"), fixed = dir.filePath("fixed"), later = dir.filePath("later"),
                      past = dir.filePath("past");
        for (const QString &folder : {card, fixed, later, past})
            QVERIFY(QDir().mkpath(folder));
        qputenv("VELMOR_CARDS", table.toUtf8());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(writeFile(table, QStringLiteral(
            "[{\"root\": \"%1\", \"device\": \"%1.img\", \"uuid\": \"1A2B-3C4D\"},"
            " {\"root\": \"%2\", \"removable\": false},"
            " {\"root\": \"%3\", \"notReadyUntil\": %5},"
            " {\"root\": \"%4\", \"notReadyUntil\": %6}]")
            .arg(card, fixed, later, past).arg(now + 3600000).arg(now - 1000).toUtf8()));
        QCOMPARE(describe(listVolumes()), (QStringList{
            card + "/||removable|rw|ready|" + card + ".img",
            fixed + "/||fixed|rw|ready|",
            later + "/||removable|rw|not-ready|",
            past + "/||removable|rw|ready|",
        }));
        // A card's medium is its entry's root unless the entry names one;
        // the card is found by its medium or, on any other, by its
        // identity in either letter case, and by nothing less.
        QCOMPARE(volumeAtRoot(card)->medium, "card:" + card + "/");
        QCOMPARE(volumeOfCard({"card:" + card + "/", {}, 0})->root, card + "/");
        QCOMPARE(volumeOfCard({"elsewhere", {"1a2b-3c4d"}, 0})->root, card + "/");
        QVERIFY(!volumeOfCard({"elsewhere", {"1A2B-0000"}, 0}));
        QVERIFY(!volumeOfCard({"elsewhere", {}, 0}));
        // Not ready, not found.
        QVERIFY(!volumeOfCard({"card:" + later + "/", {}, 0}));
        QVERIFY(writeFile(table, QStringLiteral("[{\"root\": \"%1\", \"medium\": \"m7\", \"size\": 4000000000}]")
                                     .arg(card).toUtf8()));
        QCOMPARE(volumeAtRoot(card)->medium, QStringLiteral("m7"));
        QCOMPARE(volumeAtRoot(card)->size, 4000000000LL);
        qputenv("VELMOR_CARDS", QByteArray());
    }

    // Two partitions of one card, and copies of a card (an image written
    // to another card keeps the file system's identity and size): the card
    // on its medium and place is the card; across media, an identity that
    // two ready cards share tells neither.
    void cardAmongItsCopies()
    {
        QTemporaryDir dir;
        const QString table = dir.filePath("cards.json");
        const QString navi = dir.filePath("navi"), data = dir.filePath("data"), copy = dir.filePath("copy");
        for (const QString &folder : {navi, data, copy})
            QVERIFY(QDir().mkpath(folder));
        qputenv("VELMOR_CARDS", table.toUtf8());
        const auto cards = [&](bool withCopy) {
            QString entries = QStringLiteral(
                "[{\"root\": \"%1\", \"medium\": \"b:5:1@2048\", \"uuid\": \"1111-1111\", \"size\": 4000},"
                " {\"root\": \"%2\", \"medium\": \"b:5:2@8192\", \"uuid\": \"2222-2222\", \"size\": 4000}")
                                  .arg(navi, data);
            if (withCopy)
                entries += QStringLiteral(", {\"root\": \"%1\", \"medium\": \"b:6:1@2048\", \"uuid\": \"1111-1111\","
                                          " \"size\": 4000}")
                               .arg(copy);
            return writeFile(table, (entries + "]").toUtf8());
        };
        QVERIFY(cards(false));
        const CardIdentity owners{"b:5:1@2048", {"1111-1111"}, 4000};
        // The other partition of the same medium is another card, whatever
        // is ready first.
        QVERIFY(!onMediumOf(owners, *volumeAtRoot(data)));
        QVERIFY(!isKnownCard(owners, *volumeAtRoot(data)));
        QCOMPARE(volumeOfCard(owners)->root, navi + "/");
        const CardIdentity away{"b:4:1@2048", {"1111-1111"}, 4000};
        int matches = 0;
        QCOMPARE(volumeOfCard(away, &matches)->root, navi + "/");
        QCOMPARE(matches, 1);
        QVERIFY(cards(true));
        // Its copy beside it: the card on its medium is still the card...
        QCOMPARE(volumeOfCard(owners, &matches)->root, navi + "/");
        QCOMPARE(matches, 2);
        // ...but where neither is on the medium known, neither is told.
        QVERIFY(!volumeOfCard(away, &matches));
        QCOMPARE(matches, 2);
        // The other partition copied from the card's (its serial and size),
        // the card's own not ready: neither is the card, nor its copy on
        // another medium, which two ready cards would share.
        QVERIFY(writeFile(table, QStringLiteral("[{\"root\": \"%1\", \"medium\": \"b:5:1@2048\", \"uuid\":"
                                                " \"1111-1111\", \"size\": 4000, \"ready\": false},"
                                                " {\"root\": \"%2\", \"medium\": \"b:5:2@8192\", \"uuid\":"
                                                " \"1111-1111\", \"size\": 4000}]")
                                     .arg(navi, data)
                                     .toUtf8()));
        QVERIFY(!isKnownCard(owners, *volumeAtRoot(data)));
        QVERIFY(!volumeOfCard(owners, &matches));
        QCOMPARE(matches, 0);
        qputenv("VELMOR_CARDS", QByteArray());
    }

    void cardTableTimesBeyond64Bits_data()
    {
        QTest::addColumn<QString>("until");
        QTest::addColumn<bool>("listed");
        QTest::newRow("1e19") << "1e19" << false;
        QTest::newRow("-1e19") << "-1e19" << false;
        QTest::newRow("2^63") << "9223372036854775808" << false;
        QTest::newRow("1e308") << "1e308" << false;
        QTest::newRow("a fraction") << "1.5" << false;
        QTest::newRow("a text") << "\"soon\"" << false;
        QTest::newRow("the past") << "0" << true;
        QTest::newRow("long ago, in range") << "-9e18" << true;
    }

    void cardTableTimesBeyond64Bits()
    {
        // Such a time would be cast from a double that does not fit: the
        // entry is malformed, the other card is kept.
        QFETCH(QString, until);
        QFETCH(bool, listed);
        QTemporaryDir dir;
        const QString card = dir.filePath("card"), other = dir.filePath("other");
        QVERIFY(QDir().mkpath(card));
        QVERIFY(QDir().mkpath(other));
        QString error;
        const QList<Volume> cards = parseCardTable(
            QStringLiteral("[{\"root\": \"%1\", \"notReadyUntil\": %2}, {\"root\": \"%3\"}]")
                .arg(card, until, other)
                .toUtf8(),
            &error);
        QStringList expected{other + "/||removable|rw|ready|"};
        if (listed)
            expected.prepend(card + "/||removable|rw|ready|");
        QCOMPARE(describe(cards), expected);
        QCOMPARE(error, listed ? QString() : QString("entry 0 has an unreadable notReadyUntil"));
    }

    void volumeHoldingResolvesLinks()
    {
        QTemporaryDir dir;
        const QString table = dir.filePath("cards.json");
        const QString card = dir.filePath("card");
        QVERIFY(QDir().mkpath(card + "/Map"));
        QVERIFY(QDir().mkpath(dir.filePath("home")));
        QVERIFY(QFile::link(card + "/Map", dir.filePath("home/onCard")));
        QVERIFY(QFile::link(card, dir.filePath("cardLink")));
        qputenv("VELMOR_CARDS", table.toUtf8());
        // The card is listed through a link to it.
        QVERIFY(writeFile(table, QStringLiteral("[{\"root\": \"%1\"}]").arg(dir.filePath("cardLink")).toUtf8()));
        const QString listed = dir.filePath("cardLink") + "/";

        QCOMPARE(volumeHolding(card + "/Map/new/b.7z")->root, listed);
        QCOMPARE(volumeHolding(dir.filePath("home/onCard/b.7z"))->root, listed);
        QCOMPARE(volumeHolding(dir.filePath("cardLink/x.7z"))->root, listed);
        QVERIFY(!volumeHolding(dir.filePath("home/b.7z")));
        QVERIFY(!volumeHolding(card + "x/b.7z"));
        QVERIFY(!volumeHolding(QString()));
        qputenv("VELMOR_CARDS", QByteArray());
    }

    // A simulated card is judged by its image as blkid's low-level probe
    // (blkid -p, which udev runs) judges a real card's device: each row is
    // an image that mkfs.fat, mkfs.exfat or the row makes, then spoils, with
    // the verdict blkid gives on it, which blkid is asked for again here (so
    // that a row cannot pass on a blkid that finds nothing). FAT's type
    // string is for information only: a sector without it is FAT where the
    // rest says so. Without an image the card is a folder, which cannot lose
    // its file system and keep its files.
    void simulatedCardShows_data()
    {
        QTest::addColumn<QString>("device");     // "mkfs.fat OPTIONS", "mkfs.exfat", "zeros" (the image's maker);
                                                 // "no device", "missing", "folder"
        QTest::addColumn<int>("kib");            // the image's size
        QTest::addColumn<QStringList>("spoil");  // in turn: "wipefs", "first N" bytes kept, "zero AT+LENGTH",
                                                 // "AT=HEX" or "AT='TEXT'" written
        QTest::addColumn<QString>("type");       // blkid's TYPE: shown only for "vfat"
        QTest::addColumn<QString>("uuid");       // blkid's UUID of a FAT
        QTest::addColumn<QString>("why");        // a part of why not
        const QString fat32 = "mkfs.fat -F 32 -i 1234ABCD", fat16 = "mkfs.fat -F 16 -s 1 -i 0BAD1DEA",
                      fat12 = "mkfs.fat -F 12 -i 00C0FFEE";
        const auto row = [](const char *name, const QString &device, int kib, const QStringList &spoil,
                            const QString &type, const QString &uuid, const QString &why) {
            QTest::newRow(name) << device << kib << spoil << type << uuid << why;
        };
        // As mkfs.fat makes them.
        row("FAT32", fat32, 1024, {}, "vfat", "1234-ABCD", "");
        row("FAT16", fat16, 4096, {}, "vfat", "0BAD-1DEA", "");
        row("FAT12, leading zeros", fat12, 1024, {}, "vfat", "00C0-FFEE", "");
        row("FAT32 of 4 GiB", "mkfs.fat -F 32 -i 4444AAAA", 4 << 20, {}, "vfat", "4444-AAAA", "");
        row("FAT16 of 1 GiB", "mkfs.fat -F 16 -i 1616BBBB", 1 << 20, {}, "vfat", "1616-BBBB", "");
        row("FAT32, 4096 bytes a sector", "mkfs.fat -F 32 -S 4096 -i 4096CAFE", 65536, {}, "vfat", "4096-CAFE", "");
        // The type string: any, or none.
        row("FAT32 typed \"FAT     \"", fat32, 1024, {"0x52='FAT     '"}, "vfat", "1234-ABCD", "");
        row("FAT32 typed \"MSDOS   \"", fat32, 1024, {"0x52='MSDOS   '"}, "vfat", "1234-ABCD", "");
        row("FAT32 typed in blanks", fat32, 1024, {"0x52='        '"}, "vfat", "1234-ABCD", "");
        row("FAT32 without its type string", fat32, 1024, {"zero 0x52+8"}, "vfat", "1234-ABCD", "");
        row("FAT16 typed \"FAT     \"", fat16, 4096, {"0x36='FAT     '"}, "vfat", "0BAD-1DEA", "");
        row("FAT16 typed \"MSDOS   \"", fat16, 4096, {"0x36='MSDOS   '"}, "vfat", "0BAD-1DEA", "");
        row("FAT16 without its type string", fat16, 4096, {"zero 0x36+8"}, "vfat", "0BAD-1DEA", "");
        row("FAT12 typed in blanks", fat12, 1024, {"0x36='        '"}, "vfat", "00C0-FFEE", "");
        // The jump instruction and the boot signature: either with a type
        // string, the signature without.
        row("FAT32 without its jump byte", fat32, 1024, {"0=00"}, "vfat", "1234-ABCD", "");
        row("FAT32 with neither jump byte nor type string", fat32, 1024, {"0=00", "zero 0x52+8"}, "vfat", "1234-ABCD",
            "");
        row("FAT16 jumping with 0xE9, no type string", fat16, 4096, {"0=e9", "zero 0x36+8"}, "vfat", "0BAD-1DEA", "");
        row("FAT32 without its boot signature", fat32, 1024, {"zero 0x1fe+2"}, "vfat", "1234-ABCD", "");
        row("FAT16 with neither boot signature nor type string", fat16, 4096, {"zero 0x1fe+2", "zero 0x36+8"}, "", "",
            "no boot signature 0x55AA");
        // The parameter block.
        row("0 bytes per sector", fat32, 1024, {"0x0b=0000"}, "", "", "0 bytes per sector");
        row("1000 bytes per sector", fat32, 1024, {"0x0b=e803"}, "", "", "1000 bytes per sector");
        row("8192 bytes per sector", fat16, 4096, {"0x0b=0020"}, "", "", "8192 bytes per sector");
        row("0 sectors per cluster", fat32, 1024, {"0x0d=00"}, "", "", "0 sectors per cluster");
        row("3 sectors per cluster", fat16, 4096, {"0x0d=03"}, "", "", "3 sectors per cluster");
        row("0 reserved sectors", fat32, 1024, {"0x0e=0000"}, "", "", "0 reserved sectors");
        row("0 FATs", fat16, 4096, {"0x10=00"}, "", "", "0 FATs");
        row("media byte 0x00", fat32, 1024, {"0x15=00"}, "", "", "media byte 0x00");
        row("media byte 0xF0", fat32, 1024, {"0x15=f0"}, "vfat", "1234-ABCD", "");
        row("FAT16 with more clusters than FAT16 holds", fat16, 4096, {"0x13=0000", "0x20=00000080"}, "", "",
            "more than FAT16");
        row("FAT12 with no FAT length", fat12, 1024, {"0x16=0000", "0x24=00000000"}, "vfat", "", "");
        row("FAT16 without an extended parameter block", fat16, 4096, {"0x26=00"}, "vfat", "", "");
        row("FAT32 with its FSInfo spoilt", fat32, 1024, {"0x200=00000001"}, "", "", "no FSInfo signature");
        row("FAT32 with its FSInfo zeroed", fat32, 1024, {"zero 0x200+512"}, "vfat", "1234-ABCD", "");
        row("FAT32 whose FSInfo lies past its end", fat32, 1024, {"first 1536", "0x30=0300"}, "", "",
            "FSInfo sector 3 lies past");
        row("JFS's boot sector like FAT's", fat16, 4096, {"0x36='JFS     '"}, "", "", "JFS");
        // Wiped, cut short.
        row("FAT32 wiped", fat32, 1024, {"wipefs"}, "", "", "no type string, jump instruction or boot signature");
        row("FAT16 wiped", fat16, 4096, {"wipefs"}, "", "", "no type string, jump instruction or boot signature");
        row("boot sector zeroed", fat16, 4096, {"zero 0+512"}, "", "", "no type string");
        row("empty image", fat32, 1024, {"first 0"}, "", "", "the device holds only 0 bytes");
        row("image cut inside its boot sector", fat32, 1024, {"first 511"}, "", "", "only 511 bytes");
        row("image of 1024 bytes", fat32, 1024, {"first 1024"}, "", "", "only 1024 bytes");
        // Other file systems, named.
        row("exFAT", "mkfs.exfat", 8192, {}, "exfat", "", "exFAT, not FAT");
        // 512 bytes a sector, 8 a cluster, 2048 sectors; its file table at
        // cluster 4 (its mirror at 8), records of 2^10 bytes (0xF6).
        const QStringList ntfs{"0=eb5290", "3='NTFS    '", "0x0b=0002", "0x0d=08", "0x15=f8",
                               "0x28=0008000000000000", "0x30=0400000000000000", "0x38=0800000000000000",
                               "0x40=f6", "0x48=efcdab8967452301", "0x1fe=55aa", "0x4000='FILE'"};
        row("NTFS", "zeros", 1024, ntfs + QStringList{"0x4c00='FILE'"}, "ntfs", "", "NTFS, not FAT");
        row("NTFS without its volume's file record", "zeros", 1024, ntfs, "", "", "0 FATs");
        row("FAT16 named NTFS", fat16, 4096, {"3='NTFS    '"}, "vfat", "0BAD-1DEA", "");
        // No image.
        row("no device", "no device", 0, {}, "vfat", "5E5E-0001", "");
        row("a device that is no file here", "missing", 0, {}, "vfat", "5E5E-0001", "");
        row("a folder for its device", "folder", 0, {}, "vfat", "5E5E-0001", "");
    }
    void simulatedCardShows()
    {
        QFETCH(QString, device);
        QFETCH(int, kib);
        QFETCH(QStringList, spoil);
        QFETCH(QString, type);
        QFETCH(QString, uuid);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString card = dir.filePath("card"), table = dir.filePath("cards.json");
        QVERIFY(QDir().mkpath(card));
        QString image = dir.filePath("card.img");
        if (device == "no device") {
            image.clear();
        } else if (device == "missing") {
            image = dir.filePath("dev/fake1");
        } else if (device == "folder") {
            QVERIFY(QDir().mkpath(image));
        } else {
            QString made;
            if (device.startsWith("mkfs.fat "))
                made = cardtree::makeFatImage(image, kib, device.mid(9).split(' '));
            else if (device == "mkfs.exfat")
                made = cardtree::makeExfatImage(image, kib);
            else
                QVERIFY(writeFile(image, QByteArray(kib * 1024, '\0')));
            QVERIFY2(made.isEmpty(), qPrintable(made));
        }
        for (const QString &step : spoil) {
            if (step == "wipefs") {
                const QString wiped = cardtree::wipeImage(image);
                QVERIFY2(wiped.isEmpty(), qPrintable(wiped));
                continue;
            }
            QFile file(image);
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (step.startsWith("first ")) {
                QVERIFY(file.resize(step.mid(6).toInt()));
                continue;
            }
            bool ok = false;
            QByteArray bytes;
            if (step.startsWith("zero ")) {
                QVERIFY(file.seek(step.section(' ', 1).section('+', 0, 0).toInt(&ok, 0)));
                bytes = QByteArray(step.section('+', 1).toInt(), '\0');
            } else {
                QVERIFY(file.seek(step.section('=', 0, 0).toInt(&ok, 0)));
                const QString value = step.section('=', 1);
                bytes = value.startsWith('\'') ? value.mid(1, value.size() - 2).toLatin1()
                                               : QByteArray::fromHex(value.toLatin1());
            }
            QVERIFY2(ok && !bytes.isEmpty(), qPrintable(step));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }

        if (QFileInfo(image).isFile()) {
            const cardtree::Probed probed = cardtree::probeImage(image);
            QVERIFY2(probed.error.isEmpty(), qPrintable(probed.error));
            QCOMPARE(probed.type, type);
            if (type == "vfat")
                QCOMPARE(probed.uuid, uuid);
            QFile file(image);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const ShownFileSystem read = fatOfBootSector(file);
            QCOMPARE(read.type, probed.type);
            QCOMPARE(read.shown, type == "vfat");
            QCOMPARE(read.uuid, uuid);
            QVERIFY2(why.isEmpty() ? read.why.isEmpty() : read.why.contains(why), qPrintable(read.why));
        }
        // Through the card table, as the program lists the card.
        qputenv("VELMOR_CARDS", table.toUtf8());
        QJsonObject entry{{"root", card}, {"uuid", "5E5E-0001"}};
        if (!image.isEmpty())
            entry.insert("device", image);
        QVERIFY(writeFile(table, QJsonDocument(QJsonArray{entry}).toJson()));
        const std::optional<Volume> listed = volumeAtRoot(card);
        qputenv("VELMOR_CARDS", QByteArray());
        QVERIFY(listed && listed->simulated);
        const ShownFileSystem shown = shownFileSystem(*listed);
        QCOMPARE(shown.shown, type == "vfat");
        QCOMPARE(shown.type, type);
        QCOMPARE(shown.uuid, uuid);
        QVERIFY2(why.isEmpty() ? shown.why.isEmpty() : shown.why.contains(image) && shown.why.contains(why),
                 qPrintable(shown.why));
    }

    // A real card shows its file system only in udev's entry of its
    // device read while udev is idle, on the medium it was listed on: an
    // entry that a busy udev may be about to write anew proves nothing.
    void udevShows_data()
    {
        QTest::addColumn<QByteArray>("entry"); // "-": none
        QTest::addColumn<bool>("queued");      // udev busy past the bound
        QTest::addColumn<QString>("medium");   // the card's listed medium ("SEQ" for this one)
        QTest::addColumn<QString>("type");     // the type shown, FAT or not
        QTest::addColumn<QString>("uuid");     // shown; "" : not shown
        QTest::addColumn<QString>("why");
        const QByteArray fat = "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\nE:ID_FS_UUID=1234-ABCD\n";
        QTest::newRow("FAT") << fat << false << "SEQ" << "vfat" << "1234-ABCD" << "";
        QTest::newRow("FAT, the card's medium not listed") << fat << false << "" << "vfat" << "1234-ABCD" << "";
        QTest::newRow("FAT, udev busy") << fat << true << "SEQ" << "" << ""
                                       << "udev had events queued or at work for 0 s";
        QTest::newRow("FAT, another card in the slot") << fat << false << "SEQ:other" << "" << ""
                                                       << "another card, or none, is in the card's slot now";
        QTest::newRow("no file system") << QByteArray("E:ID_SERIAL=Reader_1\n") << false << "SEQ" << "" << ""
                                        << "udev finds no file system on the card";
        QTest::newRow("another file system") << QByteArray("E:ID_FS_TYPE=exfat\nE:ID_FS_UUID=1234-ABCD\n") << false
                                             << "SEQ" << "exfat" << "" << "udev finds exfat on the card, not FAT";
        QTest::newRow("no entry") << QByteArray("-") << false << "SEQ" << "" << ""
                                  << "udev has no entry of the card's device";
    }
    void udevShows()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, queued);
        QFETCH(QString, medium);
        QFETCH(QString, type);
        QFETCH(QString, uuid);
        QFETCH(QString, why);
        QTemporaryDir run;
        const QString boot = run.filePath("boot_id");
        QVERIFY(writeFile(boot, "5b0c3f1e-0000-4000-8000-000000000002\n"));
        QVERIFY(writeFile(m_sys + "/devices/pci0/usb5/block/sdg/diskseq", "21\n"));
        const QString seq = mediumOfDevice(makedev(8, 97), m_sys, boot);
        QCOMPARE(seq, QStringLiteral("5b0c3f1e-0000-4000-8000-000000000002:21:1@2048"));
        if (entry != "-")
            QVERIFY(writeFile(run.filePath("data/b8:97"), entry));
        if (queued)
            QVERIFY(writeFile(run.filePath("queue"), ""));
        const ShownFileSystem shown =
            shownByUdev(makedev(8, 97), medium.replace("SEQ", seq), 0, run.path(), m_sys, boot);
        QCOMPARE(shown.shown, type == "vfat");
        QCOMPARE(shown.type, type);
        QCOMPARE(shown.uuid, uuid);
        QCOMPARE(shown.why, why);
    }
};

QTEST_GUILESS_MAIN(TestVolumes)
#include "tst_volumes.moc"
