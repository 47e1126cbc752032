// Mounted volumes of a Linux machine, from mountinfo and sysfs.
#include "platform/volumes.h"

#include "platform/driveroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// Turns what the kernel and udev tell of block devices into Volume entries. linuxVolumes drives
// it: parseMountInfo picks one mount per device from the mountinfo text, then each device node is
// looked up by number for its size, medium, label, UUID and serial. The number is the key to both
// sysfs and udev's database; the links by label and UUID are read where the database has no entry.
// Functions that take a folder as argument read below it, so they also work on a made-up tree.
// Nothing is cached between calls, and a value that cannot be read stays empty or 0.
bool isNetworkFileSystem(const QString &type)
{
    // The whole type is compared, so a network file system mounted through FUSE needs its own
    // entry with the "fuse." prefix.
    static const QSet<QString> types = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph",
        "glusterfs", "fuse.sshfs", "sshfs", "fuse.davfs2", "davfs", "fuse.rclone",
        "fuse.s3fs", "fuse.glusterfs", "fuse.cephfs",
    };
    return types.contains(type);
}

// Sysfs values end in a newline; trimming lets "1\n" compare equal to "1". An unreadable file
// gives an empty value, which equals no flag and fails to parse as a number.
QByteArray readSysfsValue(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll().trimmed();
}

// A parsed line with the two fields that parseMountInfo needs to choose among mounts of one
// device, and that Volume does not carry.
struct Mount {
    QString majorMinor;
    QString fsRoot;
    Volume volume;
};

// Whole options are compared: "errors=remount-ro" does not count as "ro".
bool hasOption(const QString &options, const QString &option)
{
    return options.split(',').contains(option);
}

} // namespace

QString decodeMountField(const QString &field)
{
    if (!field.contains('\\'))
        return field;
    // Works on bytes and decodes UTF-8 at the end, since one character may be spread over several
    // escapes.
    const QByteArray in = field.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        // An escape takes four bytes, so i + 3 must still be inside the text. A backslash too near
        // the end, or without three octal digits behind it, is kept as it is.
        if (in[i] == '\\' && i + 3 < in.size()) {
            const QByteArray digits = in.mid(i + 1, 3);
            bool ok = digits.size() == 3
                && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; });
            if (ok) {
                // "\040" is 4 * 8 = 32, a blank. The loop's own step passes the backslash, the 3
                // added below pass the digits.
                out.append(char(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

bool isRemovableBlockDevice(const QString &sysfsRoot, const QString &majorMinor,
                            const QString &deviceName)
{
    QString canonical;
    // The link below /sys/dev/block leads to the device's own folder, where a partition's folder
    // lies inside that of its disk. The number is tried first, as the node name in the mount may
    // be that of a link.
    if (!majorMinor.isEmpty())
        canonical = QFileInfo(sysfsRoot + "/dev/block/" + majorMinor).canonicalFilePath();
    if (canonical.isEmpty() && !deviceName.isEmpty())
        canonical = QFileInfo(sysfsRoot + "/class/block/" + deviceName).canonicalFilePath();
    // Without a sysfs folder the given name stands in, so the two name rules below still work.
    const QString name = canonical.isEmpty() ? deviceName : lastSegment(canonical);

    // Optical drives report removable media but are never cards.
    if (name.startsWith("sr"))
        return false;
    // SD/MMC readers on their own bus report removable = 0.
    if (name.startsWith("mmcblk"))
        return true;
    if (canonical.isEmpty())
        return false;
    if (readSysfsValue(canonical + "/removable") == "1")
        return true;
    // A partition has no removable flag of its own; its disk has it. For ".../block/sdb/sdb1" the
    // flag is read from ".../block/sdb".
    if (QFileInfo::exists(canonical + "/partition")) {
        const QString disk = QFileInfo(canonical).absolutePath();
        if (lastSegment(disk).startsWith("sr"))
            return false;
        if (lastSegment(disk).startsWith("mmcblk"))
            return true;
        return readSysfsValue(disk + "/removable") == "1";
    }
    return false;
}

namespace {

// The value that a map from device paths holds for source, also when the
// volume was mounted through a link such as /dev/disk/by-uuid/...
QString valueForDevice(const QHash<QString, QString> &map, const QString &source)
{
    QString value = map.value(source);
    if (value.isEmpty() && !map.isEmpty()) {
        // Asked only when the plain path found nothing: the maps are keyed by the real node, such
        // as "/dev/sdb1". A source that does not exist gives an empty path and no value.
        const QString node = QFileInfo(source).canonicalFilePath();
        if (!node.isEmpty())
            value = map.value(node);
    }
    return value;
}

} // namespace

QList<Volume> parseMountInfo(const QString &mountInfo, const QString &sysfsRoot,
                             const QHash<QString, QString> &labels, const QHash<QString, QString> &uuids)
{
    QList<Mount> mounts;
    const QStringList lines = mountInfo.split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        // The number of optional fields varies, so the separator is searched for from the seventh
        // field on. The type and source must follow it, else the line is skipped.
        const int dash = f.indexOf("-", 6);
        if (f.size() < 6 || dash < 0 || dash + 2 >= f.size())
            continue;
        QString type = f[dash + 1];
        // A FAT card mounted through FUSE reads "fuseblk.vfat": it is FAT,
        // as it is for the disk service.
        if (type.startsWith(QLatin1String("fuseblk.")) && type.size() > 8)
            type = type.mid(8);
        const QString source = decodeMountField(f[dash + 2]);
        const QString superOptions = dash + 3 < f.size() ? f[dash + 3] : QString();
        const bool network = isNetworkFileSystem(type);
        if (!network && !source.startsWith("/dev/"))
            continue; // proc, tmpfs, cgroup and other pseudo file systems

        Mount m;
        m.majorMinor = f[2];
        m.fsRoot = decodeMountField(f[3]);
        Volume &v = m.volume;
        const QString mountPoint = decodeMountField(f[4]);
        // The escapes are undone before the path is normalized, so that a blank in a mount point
        // is a real one in root.
        v.root = normalizeRoot(mountPoint);
        v.device = source;
        v.fileSystem = type;
        v.ready = true;
        // The first options belong to this mount, the super options to the file system as a whole;
        // "ro" in either one stops writing.
        v.readOnly = hasOption(f[5], "ro") || hasOption(superOptions, "ro");
        v.removable = !network && isRemovableBlockDevice(sysfsRoot, m.majorMinor, lastSegment(source));
        v.label = valueForDevice(labels, source);
        v.uuid = valueForDevice(uuids, source);
        mounts.append(m);
    }

    // One entry per device: its mount of the whole file system when there is
    // one (a bind mount of a sub-folder is not the volume's root), else the
    // first mount.
    QList<Volume> volumes;
    QHash<QString, int> byDevice;
    QSet<QString> wholeMounted;
    for (const Mount &m : mounts) {
        // A device is told by its number, so two names of one node share a key. A network mount is
        // told by its source.
        const QString key = m.volume.device.startsWith("/dev/") ? m.majorMinor : m.volume.device;
        const bool whole = m.fsRoot == "/";
        auto it = byDevice.find(key);
        if (it == byDevice.end()) {
            // The value is the place in volumes, which is why sorting has to wait until the loop
            // is done.
            byDevice.insert(key, volumes.size());
            volumes.append(m.volume);
            if (whole)
                wholeMounted.insert(key);
        } else if (whole && !wholeMounted.contains(key)) {
            // Takes the place of a sub-folder's mount. If 8:17 is seen first with "/music" as its
            // root and then with "/", the second one stays; a further mount of "/" changes
            // nothing.
            volumes[it.value()] = m.volume;
            wholeMounted.insert(key);
        }
    }
    std::sort(volumes.begin(), volumes.end(),
              [](const Volume &a, const Volume &b) { return a.root < b.root; });
    return volumes;
}

namespace {

// The -1 lets decodeUdevText refuse a sign or a blank, which a general number parser might accept.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// udev writes unsafe bytes of a label as \xHH, in its links' names and in
// ID_FS_LABEL_ENC alike: exactly two hexadecimal digits. Anything else
// ("\x+f", "\x 9") stands as it is.
QString decodeUdevText(const QByteArray &raw)
{
    QByteArray label;
    for (int i = 0; i < raw.size(); ++i) {
        // An escape is four bytes long, so i + 3 is its last digit and must be inside the text.
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
            const int high = hexDigit(raw[i + 2]);
            const int low = hexDigit(raw[i + 3]);
            if (high >= 0 && low >= 0) {
                // "\x20" gives 2 * 16 + 0 = 32, a blank. Bytes are collected first and read as
                // UTF-8 at the end, so a character written as several escapes comes out whole.
                label.append(char(high * 16 + low));
                i += 3;
                continue;
            }
        }
        label.append(raw[i]);
    }
    return QString::fromUtf8(label);
}

// Device path -> the name of its link in a folder of udev's links.
QHash<QString, QString> readDiskLinks(const QString &folder)
{
    QHash<QString, QString> labels;
    // A label that starts with a dot makes a hidden link name, which is listed only because of the
    // Hidden flag.
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        // Joined as text: QDir takes a name such as ":NAVI" for a resource path.
        const QString target = QFileInfo(joinPath(folder, name)).canonicalFilePath();
        // A link that leads nowhere has no canonical path and names no device.
        if (target.isEmpty())
            continue;
        // Where two links lead to one node, the one listed last stays.
        labels.insert(target, decodeUdevText(name.toUtf8()));
    }
    return labels;
}

} // namespace

QHash<QString, QString> readDiskLabels(const QString &byLabelDir)
{
    return readDiskLinks(byLabelDir);
}

QHash<QString, QString> readDiskIds(const QString &byUuidDir)
{
    return readDiskLinks(byUuidDir);
}

namespace {

// The entry of block device 8:17 is "b8:17" in the database folder.
QString udevEntryPath(const QString &udevDataDir, quint64 deviceNumber)
{
    return udevDataDir + QStringLiteral("/b%1:%2").arg(major(dev_t(deviceNumber))).arg(minor(dev_t(deviceNumber)));
}

} // namespace

UdevIds readUdevIds(const QString &udevDataDir, quint64 deviceNumber)
{
    UdevIds ids;
    QFile file(udevEntryPath(udevDataDir, deviceNumber));
    if (!file.open(QIODevice::ReadOnly))
        return ids;
    // Set as soon as the entry opens, whatever it holds: linuxVolumes then takes an empty label as
    // the answer and does not turn to the links.
    ids.found = true;
    QString serialShort;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.startsWith("E:"))
            continue;
        // The first "=" parts key from value, so a value may hold more of them. In
        // "E:ID_FS_UUID=1234-ABCD" it stands at 12, and the key is the 10 characters from 2 on.
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.mid(2, eq - 2);
        const QByteArray value = line.mid(eq + 1);
        if (key == "ID_FS_LABEL_ENC")
            ids.label = decodeUdevText(value);
        else if (key == "ID_FS_UUID")
            ids.uuid = QString::fromUtf8(value);
        else if (key == "ID_SERIAL_SHORT")
            serialShort = QString::fromUtf8(value);
        else if (key == "ID_SERIAL" && ids.serial.isEmpty())
            ids.serial = QString::fromUtf8(value);
        else if (key == "ID_FS_TYPE")
            ids.type = QString::fromUtf8(value);
        else if (key == "ID_FS_VERSION")
            ids.version = QString::fromUtf8(value);
    }
    // Applied after the loop, so the short serial wins whichever of the two lines comes first.
    if (!serialShort.isEmpty())
        ids.serial = serialShort;
    return ids;
}

UdevEntryStamp udevEntryStamp(const QString &udevDataDir, quint64 deviceNumber)
{
    UdevEntryStamp stamp;
    struct stat info {};
    // lstat looks at the entry itself. Without one the stamp keeps its defaults, and two stamps of
    // a missing entry compare equal.
    if (::lstat(QFile::encodeName(udevEntryPath(udevDataDir, deviceNumber)).constData(), &info) != 0)
        return stamp;
    stamp.present = true;
    stamp.inode = quint64(info.st_ino);
    // The change time is taken to the nanosecond beside the inode because a file system may give a
    // freed inode number to the next file.
    stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

bool udevEventsQueued(const QString &udevRunDir)
{
    struct stat info {};
    // The file's presence alone is the answer; its content is not read.
    return ::lstat(QFile::encodeName(udevRunDir + QStringLiteral("/queue")).constData(), &info) == 0;
}

QString mediumOfDevice(quint64 deviceNumber, const QString &sysfsRoot, const QString &bootIdFile)
{
    const dev_t number = dev_t(deviceNumber);
    QString block = QFileInfo(sysfsRoot + QStringLiteral("/dev/block/%1:%2").arg(major(number)).arg(minor(number)))
                        .canonicalFilePath();
    if (block.isEmpty())
        return QString();
    // A partition lies on its disk's medium, at its own place there: its
    // number and its first sector. Two partitions of one card are two cards.
    QString place;
    // The partition's number and start must be read before block moves up to the disk's folder, as
    // the disk sequence number is read from there.
    if (QFileInfo::exists(block + QStringLiteral("/partition"))) {
        bool numberRead = false, startRead = false;
        const qulonglong number = readSysfsValue(block + QStringLiteral("/partition")).toULongLong(&numberRead);
        const qulonglong start = readSysfsValue(block + QStringLiteral("/start")).toULongLong(&startRead);
        // Half a place would be misleading: without it the partition would pass for a file system
        // on the whole disk.
        if (!numberRead || !startRead)
            return QString();
        place = QStringLiteral(":%1@%2").arg(number).arg(start);
        block = QFileInfo(block).absolutePath();
    }
    const QByteArray sequence = readSysfsValue(block + QStringLiteral("/diskseq"));
    const QByteArray boot = readSysfsValue(bootIdFile);
    bool numbered = false;
    // Only checks that the text is a number; the medium is built from the text itself.
    sequence.toULongLong(&numbered);
    if (!numbered || boot.isEmpty())
        return QString();
    // Boot "BOOT", sequence 7 and partition 1 from sector 2048 give "BOOT:7:1@2048". The boot's
    // identity keeps numbers that start anew after a restart from matching old ones.
    return QString::fromLatin1(boot) + QLatin1Char(':') + QString::fromLatin1(sequence) + place;
}

bool mediumInSlotBelow(const QString &medium, const QString &sysfsRoot, const QString &bootIdFile)
{
    if (medium.isEmpty())
        return false;
    const QDir block(sysfsRoot + QStringLiteral("/dev/block"));
    for (const QString &name : block.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        // Names read "8:17". A missing part comes out of value() as an empty string and fails to
        // parse, so an odd name is passed over.
        const QStringList numbers = name.split(QLatin1Char(':'));
        bool majorRead = false, minorRead = false;
        const uint majorNumber = numbers.value(0).toUInt(&majorRead);
        const uint minorNumber = numbers.value(1).toUInt(&minorRead);
        if (numbers.size() != 2 || !majorRead || !minorRead)
            continue;
        // The medium is composed anew for each device and compared whole, so a partition's medium
        // does not match that of its disk.
        if (mediumOfDevice(quint64(makedev(majorNumber, minorNumber)), sysfsRoot, bootIdFile) == medium)
            return true;
    }
    return false;
}

QList<Volume> linuxVolumes()
{
    QFile file("/proc/self/mountinfo");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    // No maps are passed, so labels and UUIDs are still empty here and are filled in below.
    QList<Volume> volumes = parseMountInfo(text, "/sys");
    // Each device's own label and identity: a folder of links names one
    // device per label, and two cards may carry the same one. The links
    // serve only where udev keeps no database.
    std::optional<QHash<QString, QString>> labels, uuids;
    for (Volume &v : volumes) {
        // A network mount has no device node and keeps size 0 and an empty medium.
        if (!v.device.startsWith(QLatin1String("/dev/")))
            continue;
        struct stat node {};
        // stat follows links, so a source such as /dev/disk/by-uuid/... still gives the node.
        // st_rdev is the number of the device the node stands for, not of the file system the node
        // lies on.
        if (::stat(QFile::encodeName(v.device).constData(), &node) == 0 && S_ISBLK(node.st_mode)) {
            v.deviceNumber = quint64(node.st_rdev);
            const QString sys =
                QStringLiteral("/sys/dev/block/%1:%2").arg(major(node.st_rdev)).arg(minor(node.st_rdev));
            bool ok = false;
            const qint64 sectors = readSysfsValue(sys + QStringLiteral("/size")).toLongLong(&ok);
            // Sysfs counts in units of 512 bytes whatever the device's own sector size: 2048 units
            // are 1048576 bytes.
            if (ok)
                v.size = sectors * 512;
            v.medium = mediumOfDevice(v.deviceNumber);
            const UdevIds ids = readUdevIds(QStringLiteral("/run/udev/data"), v.deviceNumber);
            if (ids.found) {
                v.label = ids.label;
                v.uuid = ids.uuid;
                v.serial = ids.serial;
                continue;
            }
        }
        if (!labels) {
            labels = readDiskLabels("/dev/disk/by-label");
            uuids = readDiskIds("/dev/disk/by-uuid");
        }
        v.label = valueForDevice(*labels, v.device);
        v.uuid = valueForDevice(*uuids, v.device);
    }
    // Still sorted by root, since the loop changes no root.
    return volumes;
}

} // namespace platform
