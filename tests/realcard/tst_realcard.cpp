// The real-card environment, proven with udisks' own calls: a card made on a
// loop partition is a removable, non-system FAT block that udisks unmounts,
// formats, mounts through FUSE and repairs, and the faults the environment
// offers (a busy card, no udisksd, a failing mkfs) reach udisks' callers.
// Runs only inside tests/realcard/realcard run, which sets REALCARD.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

const QString Service = QStringLiteral("org.freedesktop.UDisks2");
const QString BlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString FilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString ManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
constexpr int CallTimeoutMs = 120000;

struct Run {
    int exitCode = -1;
    QByteArray output;
};

Run realcard(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(qEnvironmentVariable("REALCARD"), arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(CallTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput()};
}

// The one line a verb prints (a device, a mount point); "" when it failed.
QString realcardLine(const QStringList &arguments)
{
    const Run run = realcard(arguments);
    return run.exitCode == 0 ? QString::fromUtf8(run.output).trimmed() : QString();
}

// realcard info NAME as KEY=VALUE pairs; empty without a file system.
QMap<QString, QString> cardInfo(const QString &name)
{
    QMap<QString, QString> info;
    for (const QByteArray &line : realcard({"info", name}).output.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            info.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return info;
}

QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                  const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(Service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::systemBus().call(message, QDBus::Block, CallTimeoutMs);
}

QVariant udisksProperty(const QString &path, const QString &interface, const QString &name)
{
    const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QString stringProperty(const QString &path, const QString &name)
{
    return udisksProperty(path, BlockInterface, name).toString();
}

// The udisks object of a block device; "" when udisks has none.
QString blockObject(const QString &device)
{
    const QVariantMap spec{{QStringLiteral("path"), device}};
    const QDBusMessage reply = call(ManagerPath, QStringLiteral("org.freedesktop.UDisks2.Manager"),
                                    QStringLiteral("ResolveDevice"), {spec, QVariantMap()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
    return paths.size() == 1 ? paths.first().path() : QString();
}

QStringList mountPoints(const QString &object)
{
    QStringList points;
    const QVariant value = udisksProperty(object, FilesystemInterface, QStringLiteral("MountPoints"));
    for (QByteArray point : qdbus_cast<QList<QByteArray>>(value.value<QDBusArgument>())) {
        if (point.endsWith('\0'))
            point.chop(1);
        points << QString::fromUtf8(point);
    }
    return points;
}

struct Mount {
    QString point;
    QString type;
};

// Where this namespace has DEVICE mounted, from mountinfo.
QList<Mount> mountsOf(const QString &device)
{
    QList<Mount> mounts;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return mounts;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int dash = line.indexOf(" - ");
        if (dash < 0)
            continue;
        const QList<QByteArray> before = line.left(dash).split(' ');
        const QList<QByteArray> after = line.mid(dash + 3).split(' ');
        if (before.size() > 4 && after.size() > 1 && after.at(1) == device.toUtf8())
            mounts << Mount{QString::fromUtf8(before.at(4)).replace(QLatin1String("\\040"), QLatin1String(" ")),
                            QString::fromUtf8(after.at(0))};
    }
    return mounts;
}

QString errorName(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
}

// A Filesystem method without arguments but its options.
QDBusMessage filesystemCall(const QString &object, const QString &method)
{
    return call(object, FilesystemInterface, method, {QVariantMap()});
}

struct Card {
    QString name;
    QString device;
    QString object; // udisks' block object; "" when udisks has none
};

int nextCard = 0;

// A card of its own for each case (realcard card NAME ARGUMENTS...).
Card makeCard(const QStringList &arguments)
{
    Card card;
    card.name = QStringLiteral("card%1").arg(++nextCard);
    card.device = realcardLine(QStringList{"card", card.name} + arguments);
    if (!card.device.isEmpty())
        card.object = blockObject(card.device);
    return card;
}

} // namespace

class RealCard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("REALCARD"), "run through tests/realcard/realcard run");
        QVERIFY2(qEnvironmentVariableIsEmpty("VELMOR_CARDS"), "real cards only: no simulated card table");
        QVERIFY(QDBusConnection::systemBus().isConnected());
    }

    void cleanup()
    {
        // A case that stopped udisksd or gave it a failing mkfs leaves the usual one.
        if (QTest::currentTestFailed() || QByteArray(QTest::currentTestFunction()) == "udisksAbsentOrFailing") {
            realcard({"udisks", "stop"});
            QCOMPARE(realcard({"udisks", "start"}).exitCode, 0);
        }
    }

    // What udisks and the machine tell of each kind of card the environment makes.
    void cardAsUdisksSeesIt_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("label"); // as udev encodes it
        QTest::addColumn<bool>("belowFat32Limit");
        QTest::addColumn<bool>("checksClean"); // fsck.fat -n

        QTest::newRow("card") << QStringList{"600", "NAVI"} << false << false << "NAVI" << false << true;
        QTest::newRow("system device") << QStringList{"600", "NAVI", "--system"} << true << false << "NAVI" << false
                                       << true;
        QTest::newRow("read-only") << QStringList{"600", "NAVI", "--read-only"} << false << true << "NAVI" << false
                                   << true;
        QTest::newRow("small") << QStringList{"256", "SMALL"} << false << false << "SMALL" << true << true;
        // 0xE9, as a card labelled under code page 850 carries it. dosfstools
        // 4.2 compares label bytes as signed chars: fsck.fat calls every byte
        // from 0x80 on invalid (and mkfs.fat refuses it).
        QTest::newRow("code-page label") << QStringList{"600", "--raw-label", "4e415649e9"} << false << false
                                         << "NAVI\\xe9" << false << false;
    }
    void cardAsUdisksSeesIt()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, system);
        QFETCH(bool, readOnly);
        QFETCH(QString, label);
        QFETCH(bool, belowFat32Limit);
        QFETCH(bool, checksClean);

        const Card card = makeCard(arguments);
        QVERIFY2(!card.object.isEmpty(), qPrintable(card.device));

        QCOMPARE(udisksProperty(card.object, BlockInterface, "HintSystem").toBool(), system);
        QCOMPARE(udisksProperty(card.object, BlockInterface, "ReadOnly").toBool(), readOnly);
        QCOMPARE(stringProperty(card.object, "IdType"), QStringLiteral("vfat"));
        QCOMPARE(stringProperty(card.object, "IdVersion"), QStringLiteral("FAT32"));
        QVERIFY(mountPoints(card.object).isEmpty());
        QCOMPARE(cardInfo(card.name).value("LABEL"), label);
        const qulonglong size = udisksProperty(card.object, BlockInterface, "Size").toULongLong();
        QCOMPARE(size < 512ull * 1024 * 1024, belowFat32Limit);

        const QString loop = realcardLine({"loop", card.name});
        QFile removable(QStringLiteral("/sys/block/%1/removable").arg(loop.mid(5)));
        QVERIFY(removable.open(QIODevice::ReadOnly));
        QCOMPARE(removable.readAll().trimmed(), QByteArray("1"));
        QCOMPARE(realcard({"fsck", card.name}).exitCode, checksClean ? 0 : 1);
    }

    // The format's path: the desktop's mount, udisks' unmount, format and
    // mount (through the FUSE helper, at the label or the new UUID).
    void formatAndMountThroughUdisks_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("partitionType");
        QTest::newRow("labelled, letter case as given") << QStringLiteral("Navi") << QStringLiteral("c");
        QTest::newRow("unlabelled") << QString() << QStringLiteral("c");
        QTest::newRow("partition type updated") << QStringLiteral("NAVI") << QStringLiteral("83");
    }
    void formatAndMountThroughUdisks()
    {
        QFETCH(QString, label);
        QFETCH(QString, partitionType);

        const Card card = makeCard({"600", "OLD", "--type", partitionType});
        QVERIFY2(!card.object.isEmpty(), qPrintable(card.device));
        QCOMPARE(realcardLine({"mount", card.name}), QStringLiteral("/media/root/OLD"));
        QTRY_COMPARE(mountPoints(card.object), QStringList{"/media/root/OLD"});
        const QString oldUuid = stringProperty(card.object, "IdUUID");

        QCOMPARE(errorName(filesystemCall(card.object, "Unmount")), QString());
        QVERIFY(mountsOf(card.device).isEmpty());
        QVERIFY(mountPoints(card.object).isEmpty());

        QVariantMap options{{"update-partition-type", true}};
        if (!label.isEmpty())
            options.insert("label", label);
        const QDBusMessage format = call(card.object, BlockInterface, "Format", {QStringLiteral("vfat"), options});
        QCOMPARE(errorName(format), QString());
        // Read at once: the call returns once udisks shows the new file system.
        QCOMPARE(stringProperty(card.object, "IdType"), QStringLiteral("vfat"));
        QCOMPARE(stringProperty(card.object, "IdVersion"), QStringLiteral("FAT32"));
        QCOMPARE(stringProperty(card.object, "IdLabel"), label);
        const QString uuid = stringProperty(card.object, "IdUUID");
        QVERIFY(!uuid.isEmpty());
        QVERIFY(uuid != oldUuid);
        QCOMPARE(cardInfo(card.name).value("UUID"), uuid);
        QCOMPARE(udisksProperty(card.object, QStringLiteral("org.freedesktop.UDisks2.Partition"), "Type").toString(),
                 QStringLiteral("0x0c"));
        QCOMPARE(realcard({"fsck", card.name}).exitCode, 0);

        const QDBusMessage mount = filesystemCall(card.object, "Mount");
        QCOMPARE(errorName(mount), QString());
        const QString point = QStringLiteral("/media/root/") + (label.isEmpty() ? uuid : label);
        QCOMPARE(mount.arguments().value(0).toString(), point);
        const QList<Mount> mounts = mountsOf(card.device);
        QCOMPARE(mounts.size(), 1);
        QCOMPARE(mounts.first().point, point);
        QCOMPARE(mounts.first().type, QStringLiteral("fuseblk.vfat"));

        QCOMPARE(realcard({"put", card.name, "OWNER.TXT"}, "the owner's file\n").exitCode, 0);
        QFile written(point + QStringLiteral("/OWNER.TXT"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("the owner's file\n"));
        written.close();
        QCOMPARE(errorName(filesystemCall(card.object, "Unmount")), QString());
        QCOMPARE(realcard({"fsck", card.name}).exitCode, 0);
    }

    void unmountOfBusyCardFails()
    {
        const Card card = makeCard({"600", "NAVI"});
        QVERIFY2(!card.object.isEmpty(), qPrintable(card.device));
        const QDBusMessage mount = filesystemCall(card.object, "Mount");
        QCOMPARE(errorName(mount), QString());
        QCOMPARE(errorName(filesystemCall(card.object, "Mount")),
                 QStringLiteral("org.freedesktop.UDisks2.Error.AlreadyMounted"));
        const QString point = mount.arguments().value(0).toString();
        QCOMPARE(realcard({"put", card.name, "HELD.TXT"}, "held\n").exitCode, 0);

        QFile held(point + QStringLiteral("/HELD.TXT"));
        QVERIFY(held.open(QIODevice::ReadOnly));
        QCOMPARE(errorName(filesystemCall(card.object, "Unmount")),
                 QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"));
        QCOMPARE(mountsOf(card.device).size(), 1);
        held.close();
        QCOMPARE(errorName(filesystemCall(card.object, "Unmount")), QString());
        QVERIFY(mountsOf(card.device).isEmpty());
        QCOMPARE(errorName(filesystemCall(card.object, "Unmount")),
                 QStringLiteral("org.freedesktop.UDisks2.Error.NotMounted"));
    }

    void repairMendsBrokenFat()
    {
        const Card card = makeCard({"600", "NAVI"});
        QVERIFY2(!card.object.isEmpty(), qPrintable(card.device));
        const QDBusMessage mounted = filesystemCall(card.object, "Mount");
        QCOMPARE(errorName(mounted), QString());
        QCOMPARE(errorName(filesystemCall(card.object, "Repair")),
                 QStringLiteral("org.freedesktop.UDisks2.Error.NotSupported"));
        QCOMPARE(errorName(filesystemCall(card.object, "Unmount")), QString());

        QCOMPARE(realcard({"damage", card.name}).exitCode, 0);
        QCOMPARE(realcard({"fsck", card.name}).exitCode, 1);
        const QDBusMessage check = filesystemCall(card.object, "Check");
        QCOMPARE(check.arguments().value(0).toBool(), false);

        // fsck.fat -a exits 1 when it corrected errors, which udisks passes on
        // as a failure: the mend shows in the file system, and in a second run.
        const QDBusMessage repair = filesystemCall(card.object, "Repair");
        QCOMPARE(errorName(repair), QStringLiteral("org.freedesktop.UDisks2.Error.Failed"));
        QVERIFY2(repair.errorMessage().contains("Filesystem was changed"), qPrintable(repair.errorMessage()));
        QCOMPARE(realcard({"fsck", card.name}).exitCode, 0);
        const QDBusMessage again = filesystemCall(card.object, "Repair");
        QCOMPARE(errorName(again), QString());
        QCOMPARE(again.arguments().value(0).toBool(), true);
        QCOMPARE(filesystemCall(card.object, "Check").arguments().value(0).toBool(), true);
    }

    void udisksAbsentOrFailing()
    {
        const Card card = makeCard({"600", "NAVI"});
        QVERIFY2(!card.object.isEmpty(), qPrintable(card.device));

        QCOMPARE(realcard({"udisks", "stop"}).exitCode, 0);
        QCOMPARE(errorName(call(card.object, BlockInterface, "Format", {QStringLiteral("vfat"), QVariantMap()})),
                 QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
        QCOMPARE(cardInfo(card.name).value("LABEL"), QStringLiteral("NAVI"));

        // The mkfs fails after udisks wiped the card: no file system is left.
        QCOMPARE(realcard({"udisks", "start", "--failing-mkfs"}).exitCode, 0);
        QTRY_COMPARE(blockObject(card.device), card.object);
        const QVariantMap options{{"label", QStringLiteral("NAVI")}, {"update-partition-type", true}};
        const QDBusMessage format = call(card.object, BlockInterface, "Format", {QStringLiteral("vfat"), options});
        QCOMPARE(errorName(format), QStringLiteral("org.freedesktop.UDisks2.Error.Failed"));
        QVERIFY2(format.errorMessage().contains("failing on purpose"), qPrintable(format.errorMessage()));
        QCOMPARE(stringProperty(card.object, "IdType"), QString());
        QVERIFY(cardInfo(card.name).isEmpty());
    }
};

QTEST_GUILESS_MAIN(RealCard)
#include "tst_realcard.moc"
