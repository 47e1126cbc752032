/*
 * Ties a mounted volume to the disk service's block object for it and supplies the steps around a
 * format or repair of that card. findCard matches root, device node and service object by one
 * device number and yields the Card that the other steps take. unmount and mountAgain change its
 * mount, while anotherCard and mediumChanged compare what is in the slot with the MeantCard that
 * meantCard built. jobsOn and cancelJobs share one text form for a job, and probeAfter goes by
 * udev's database entry. No function here keeps state between calls; failures come back as text or
 * as an empty result.
 */
#include "standins/diskprep/udisksinternal.h"

#include "platform/cardfilesystem.h"
#include "standins/diskprep/printed.h"
#include "standins/diskprep/target.h"
#include "standins/diskprep/udisks.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace diskprep {

// Options for the service's calls: with auth.no_user_interaction false, polkit may prompt the
// owner instead of refusing at once.
QVariantMap interactive()
{
    return {{QStringLiteral("auth.no_user_interaction"), false}};
}

// A service that is not running yet but that the bus can start counts as present, since the first
// call to it starts it. A connection without a bus interface counts as not having it.
bool serviceOnBus(const QDBusConnection &bus, const QString &name)
{
    QDBusConnectionInterface *names = bus.interface();
    return names
           && (names->isServiceRegistered(name).value() || names->activatableServiceNames().value().contains(name));
}

QString errorText(const QDBusMessage &reply)
{
    return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

// Anything but a method's reply counts as a failure, so a QDBusMessage that was never filled in
// does too.
bool failed(const QDBusMessage &reply)
{
    return reply.type() != QDBusMessage::ReplyMessage;
}

namespace {

// Where the device numbered device is mounted in this process's view, from
// /proc/self/mountinfo itself: the volume list shows one mount per device.
QSet<QString> mountsOfDevice(dev_t device)
{
    QSet<QString> points;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    // An unreadable table gives an empty set, which findCard refuses because it differs from the
    // one root it expects.
    if (!file.open(QIODevice::ReadOnly))
        return points;
    const QString wanted = QStringLiteral("%1:%2").arg(major(device)).arg(minor(device));
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Field 2 is major:minor and field 4 the mount point: in "36 35 8:17 / /media/card rw"
        // they are "8:17" and "/media/card". The kernel escapes blanks in paths (a space as \040),
        // so splitting at spaces holds and the point is decoded afterwards. A device mounted twice
        // has two lines, and both points are kept.
        if (f.size() > 4 && f.at(2) == wanted)
            points.insert(platform::decodeMountField(f.at(4)));
    }
    return points;
}

// The device number of the file system at root, read without following a
// link there.
std::optional<dev_t> deviceAtRoot(const QString &root)
{
    struct stat info {};
    // lstat together with the directory test refuses a link put in place of the root, which would
    // otherwise give the number of whatever device it leads to.
    if (::lstat(noFollowPath(root).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return info.st_dev;
}

} // namespace

// Asks the service for the block object of a device path. An empty result with error filled means
// that the call failed; an empty result without it means that the service named no object, or
// several, so that none can be picked.
QString resolvedBlock(const QDBusConnection &bus, const QString &device, QString *error)
{
    QDBusMessage resolve = QDBusMessage::createMethodCall(service, managerPath, QStringLiteral("org.freedesktop.UDisks2.Manager"),
                                                          QStringLiteral("ResolveDevice"));
    resolve.setArguments({QVariantMap{{QStringLiteral("path"), device}}, QVariantMap()});
    const QDBusMessage resolved = bus.call(resolve, QDBus::Block, callMs);
    if (failed(resolved)) {
        if (error)
            *error = errorText(resolved);
        return QString();
    }
    QList<QDBusObjectPath> objects;
    if (!resolved.arguments().isEmpty())
        objects = qdbus_cast<QList<QDBusObjectPath>>(resolved.arguments().constFirst());
    return objects.size() == 1 ? objects.constFirst().path() : QString();
}

// Runs from the cheapest check to those that need the service, and stops at the first that fails
// with *why set. On success *why is left as it was, and callers that test it for emptiness rely on
// that. Nothing on the card is changed here.
std::optional<Card> findCard(const platform::Volume &volume, bool formatting, QString *why)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        *why = QStringLiteral("no system bus: ") + bus.lastError().message();
        return std::nullopt;
    }
    if (!serviceOnBus(bus, service)) {
        *why = QStringLiteral("the disk service (udisks2) is not on the system bus");
        return std::nullopt;
    }
    const std::optional<dev_t> atRoot = deviceAtRoot(volume.root);
    if (!atRoot) {
        *why = QStringLiteral("the card's root is no longer its folder: ") + volume.root;
        return std::nullopt;
    }
    struct stat node {};
    // The node's st_rdev (the device it stands for) is held against the st_dev of the file system
    // at the root. stat follows links, so a volume named by a link to its device node passes as
    // well.
    if (volume.device.isEmpty() || ::stat(QFile::encodeName(volume.device).constData(), &node) != 0
        || !S_ISBLK(node.st_mode) || node.st_rdev != *atRoot) {
        *why = QStringLiteral("the device at ") + volume.root + QStringLiteral(" is not ") + volume.device;
        return std::nullopt;
    }

    QString error;
    const QString object = resolvedBlock(bus, volume.device, &error);
    if (object.isEmpty()) {
        *why = QStringLiteral("the disk service does not know ") + volume.device
               + (error.isEmpty() ? QString() : QStringLiteral(" (") + error + QLatin1Char(')'));
        return std::nullopt;
    }
    Card card(bus, object, *atRoot);
    // The path was resolved by name, so the number is compared once more on the service's side. A
    // property without a value converts to 0 and is refused here too.
    if (card.property(blockInterface, QStringLiteral("DeviceNumber")).toULongLong() != quint64(*atRoot)) {
        *why = QStringLiteral("the disk service's ") + card.path() + QStringLiteral(" is not the device at ")
               + volume.root;
        return std::nullopt;
    }
    if (card.property(blockInterface, QStringLiteral("HintSystem")).toBool()) {
        *why = QStringLiteral("the disk service counts ") + volume.device + QStringLiteral(" as a system device");
        return std::nullopt;
    }
    if (card.property(blockInterface, QStringLiteral("ReadOnly")).toBool()) {
        *why = volume.device + QStringLiteral(" is read-only");
        return std::nullopt;
    }
    const std::optional<QSet<QString>> points = card.mountPoints();
    // No value means that the service shows no file system on the block; an empty set means a file
    // system that is not mounted, which the next comparison refuses.
    if (!points) {
        *why = QStringLiteral("the disk service sees no file system on ") + volume.device;
        return std::nullopt;
    }
    const QSet<QString> here{QFile::decodeName(noFollowPath(volume.root))};
    // Both views must hold exactly the one root. With the card at /media/card and bound at /srv/x
    // too, the set from mountinfo has two entries and the card is refused, as unmounting the root
    // alone would leave it in use.
    if (*points != here || mountsOfDevice(*atRoot) != here) {
        *why = volume.device + QStringLiteral(" is mounted elsewhere as well: ")
               + (mountsOfDevice(*atRoot) | *points).values().join(QStringLiteral(", "));
        return std::nullopt;
    }
    if (formatting) {
        const qint64 size = qint64(card.property(blockInterface, QStringLiteral("Size")).toULongLong());
        // The limit itself passes: 536870912 bytes is accepted, one byte less is refused.
        if (size < SmallestFat32Card) {
            *why = QStringLiteral("the card holds %1 bytes: below 512 MiB the format would not be FAT32").arg(size);
            return std::nullopt;
        }
    }
    return card;
}

// Returns true also when the desktop was quicker and the card is mounted already, since what
// counts is that it is mounted. Callers that must read the card afterwards pass a longer
// timeoutMs, because Mount may wait behind a Format still at work.
bool mountAgain(const Card &card, QTextStream &out, int timeoutMs)
{
    const QDBusMessage reply = card.call(filesystemInterface, QStringLiteral("Mount"), {interactive()}, timeoutMs);
    if (!failed(reply)) {
        out << "mounted at " << printed(reply.arguments().value(0).toString()) << "\n";
        return true;
    }
    if (reply.errorName() == alreadyMounted) {
        out << "mounted by the desktop already\n";
        return true;
    }
    out << "not mounted again (" << printed(errorText(reply)) << "); the desktop mounts it when it comes back\n";
    return false;
}

// True needs both a good reply and no mount left in the service's view or this process's. On
// false, *why says what stood in the way, and the card is mounted back where the service shows no
// mount point.
bool unmount(const Card &card, const platform::Volume &volume, QTextStream &out, QString *why)
{
    out << "Unmounting " << printed(volume.root) << " (" << printed(volume.device) << ")\n";
    out.flush();
    const QDBusMessage reply = card.call(filesystemInterface, QStringLiteral("Unmount"), {interactive()});
    if (failed(reply))
        *why = QStringLiteral("the card could not be unmounted: ") + errorText(reply);
    // Read after a failed call as well, because a call that timed out may still have unmounted the
    // card; the points then decide whether it is mounted back.
    const std::optional<QSet<QString>> points = card.mountPoints();
    const QSet<QString> mounts = mountsOfDevice(card.device());
    if (!failed(reply)) {
        *why = stillMountedRefusal(volume.device, points, mounts);
        if (why->isEmpty())
            return true;
    }
    // A missing value counts as unmounted here, so mounting is tried then too. A point still
    // listed means there is nothing to restore.
    if (points.value_or(QSet<QString>()).isEmpty())
        mountAgain(card, out);
    return false;
}

QString stillMountedRefusal(const QString &device, const std::optional<QSet<QString>> &servicePoints,
                            const QSet<QString> &systemMounts)
{
    const QSet<QString> points = systemMounts | servicePoints.value_or(QSet<QString>());
    // Mounts are reported before a missing file system: with no value from the service but
    // /media/card still in mountinfo, the answer is "is still mounted". Sorting keeps the message
    // the same from run to run, as a QSet has no fixed order.
    if (!points.isEmpty()) {
        QStringList sorted = points.values();
        sorted.sort();
        return device + QStringLiteral(" is still mounted: ") + sorted.join(QStringLiteral(", "));
    }
    if (!servicePoints)
        return device + QStringLiteral(" was unmounted, then the disk service saw no file system on it: the card "
                                       "left the slot, or its file system is gone");
    return QString();
}

// Reads the service's properties every 200 ms until a type shows up, as they follow udev and may
// lag behind a format. After about 10 s it returns what it has, so callers must expect an empty
// type.
Identity identityOf(const Card &card)
{
    Identity id;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        id.type = card.property(blockInterface, QStringLiteral("IdType")).toString();
        id.version = card.property(blockInterface, QStringLiteral("IdVersion")).toString();
        id.label = card.property(blockInterface, QStringLiteral("IdLabel")).toString();
        id.uuid = card.property(blockInterface, QStringLiteral("IdUUID")).toString();
        if (!id.type.isEmpty() || clock.elapsed() > 10000)
            return id;
        QThread::msleep(200);
    }
}

// The card as listed, with each part replaced by its environment variable where that is set. Set
// but empty counts as set: an empty VELMOR_CARD_MEDIUM clears the medium, and mediumChanged then
// reports no change.
MeantCard meantCard(const platform::Volume &listed)
{
    MeantCard meant{listed.medium, listed.uuid, listed.label};
    if (qEnvironmentVariableIsSet("VELMOR_CARD_MEDIUM"))
        meant.medium = qEnvironmentVariable("VELMOR_CARD_MEDIUM");
    if (qEnvironmentVariableIsSet("VELMOR_CARD_UUID"))
        meant.uuid = qEnvironmentVariable("VELMOR_CARD_UUID");
    if (qEnvironmentVariableIsSet("VELMOR_CARD_LABEL"))
        meant.label = qEnvironmentVariable("VELMOR_CARD_LABEL");
    return meant;
}

// Gives "" when the card in the slot is the one meant, else the reason. The medium is read afresh
// from the device; an empty meant identity is left out of the known ones, and the label serves the
// message alone.
QString anotherCard(const Card &card, const MeantCard &meant)
{
    platform::Volume now;
    now.medium = platform::mediumOfDevice(quint64(card.device()));
    now.uuid = card.property(blockInterface, QStringLiteral("IdUUID")).toString();
    platform::CardIdentity known;
    known.medium = meant.medium;
    if (!meant.uuid.isEmpty())
        known.uuids << meant.uuid;
    if (platform::onMediumOf(known, now))
        return QString();
    return QStringLiteral("another card is in the slot (medium ") + now.medium + QStringLiteral(", identity ")
           + now.uuid + QStringLiteral(") than the one meant (medium ") + meant.medium + QStringLiteral(", identity ")
           + meant.uuid + QStringLiteral(", label \"") + meant.label + QStringLiteral("\")");
}

// Goes by the medium alone, because a format gives the card a new UUID and anotherCard's identity
// would no longer fit. Where no medium is known, no change can be told and the answer is false.
bool mediumChanged(const Card &card, const MeantCard &meant)
{
    return !meant.medium.isEmpty() && platform::mediumOfDevice(quint64(card.device())) != meant.medium;
}

// Lists the service's jobs whose Objects include this card, each as "path operation".
// *serviceThere separates "no jobs" from "no answer", both of which give an empty list;
// formatFollowed stops following when it is false.
QStringList jobsOn(const Card &card, bool *serviceThere)
{
    QStringList jobs;
    QDBusMessage list = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/UDisks2"),
                                                       QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                       QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = card.bus().call(list, QDBus::Block, callMs);
    *serviceThere = !failed(reply) && !reply.arguments().isEmpty();
    if (!*serviceThere)
        return jobs;
    // The reply nests three maps: object path to interfaces, interface to properties, property to
    // value. Every begin needs its matching end in this order, or the reading of the next entry
    // goes astray.
    const QDBusArgument objects = reply.arguments().constFirst().value<QDBusArgument>();
    objects.beginMap();
    while (!objects.atEnd()) {
        QDBusObjectPath path;
        objects.beginMapEntry();
        objects >> path;
        objects.beginMap();
        while (!objects.atEnd()) {
            QString interface;
            QVariantMap properties;
            objects.beginMapEntry();
            objects >> interface >> properties;
            objects.endMapEntry();
            // Skipped only after endMapEntry, so that the cursor already stands at the next
            // interface.
            if (interface != jobInterface)
                continue;
            const QVariant on = properties.value(QStringLiteral("Objects"));
            // An array of paths inside a variant usually arrives still packed as a QDBusArgument,
            // which a plain value() would turn into an empty list.
            const QList<QDBusObjectPath> paths = on.canConvert<QDBusArgument>()
                                                     ? qdbus_cast<QList<QDBusObjectPath>>(on.value<QDBusArgument>())
                                                     : on.value<QList<QDBusObjectPath>>();
            for (const QDBusObjectPath &object : paths) {
                if (object.path() == card.path())
                    jobs << path.path() + QLatin1Char(' ') + properties.value(QStringLiteral("Operation")).toString();
            }
        }
        objects.endMap();
        objects.endMapEntry();
    }
    objects.endMap();
    return jobs;
}

CardProbe probeAfter(quint64 device, const std::function<QString()> &request, int boundMs, const QString &udevRunDir)
{
    CardProbe probe;
    const QString data = udevRunDir + QStringLiteral("/data");
    QElapsedTimer clock;
    // One clock covers both waits: with boundMs 30000 and 12 s spent until udev is idle, 18 s are
    // left for the request and the new entry.
    clock.start();
    if (!platform::awaitUdevIdle(clock, boundMs, udevRunDir)) {
        probe.why = QStringLiteral("udev had events at work for %1 s").arg(boundMs / 1000.0);
        return probe;
    }
    // No event is at work now: whatever writes the entry from here on
    // began later, and probed the device then.
    const platform::UdevEntryStamp before = platform::udevEntryStamp(data, device);
    // The stamp is taken before the request; taken after it, a quick write by udev would already
    // be in it and the loop would wait for a change that had happened.
    probe.why = request();
    if (!probe.why.isEmpty())
        return probe;
    for (;;) {
        // Looked at before the bound, so an entry written while the request itself used up the
        // time still counts.
        if (platform::udevEntryStamp(data, device) != before) {
            probe.found = platform::readUdevIds(data, device);
            // Says that the entry could be read, not that a file system was found: a wiped card is
            // probed with an empty type.
            probe.probed = probe.found.found;
            if (!probe.probed)
                probe.why = QStringLiteral("udev's entry of the device went away");
            return probe;
        }
        if (clock.elapsed() >= boundMs) {
            probe.why = QStringLiteral("udev did not probe the device again within %1 s").arg(boundMs / 1000.0);
            return probe;
        }
        QThread::msleep(100);
    }
}

// A FAT32 card gives "probed after the format: vfat FAT32 1234-ABCD", one without a file system
// "probed after the format: none none none".
QString probedLine(const platform::UdevIds &found)
{
    const auto word = [](const QString &value) { return value.isEmpty() ? QStringLiteral("none") : printed(value); };
    return QStringLiteral("probed after the format: ") + word(found.type) + QLatin1Char(' ') + word(found.version)
           + QLatin1Char(' ') + word(found.uuid);
}

// Asks for each job's end without waiting for it; one that cannot be cancelled is reported and the
// rest are still tried. formatFollowed lists the jobs again on its next round and calls this for
// those still there.
void cancelJobs(const Card &card, const QStringList &jobs, QTextStream &out)
{
    for (const QString &job : jobs) {
        // Undoes the form made by jobsOn: an object path holds no space, so the first word is the
        // path even when the operation is empty.
        const QString path = job.section(QLatin1Char(' '), 0, 0);
        QDBusMessage cancel = QDBusMessage::createMethodCall(service, path, jobInterface, QStringLiteral("Cancel"));
        cancel.setArguments({QVariantMap()});
        const QDBusMessage reply = card.bus().call(cancel, QDBus::Block, callMs);
        out << "job " << printed(job)
            << (failed(reply) ? " not cancelled: " + printed(errorText(reply)) : QStringLiteral(" cancelled")) << "\n";
    }
    out.flush();
}

} // namespace diskprep
