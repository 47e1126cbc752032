// A device's start judged as blkid's low-level probe (blkid -p, util-linux
// 2.38, which udev runs) judges it, for the file systems a card comes with:
// a simulated card's image must read as the real card's device would.
#include "platform/cardfilesystem.h"

#include <QIODevice>

namespace platform {

namespace {

// Reads of the device as blkid makes them: all of a range, or nothing.
class DeviceBytes {
public:
    explicit DeviceBytes(QIODevice &device) : device_(device), size_(quint64(qMax<qint64>(device.size(), 0))) {}

    quint64 size() const { return size_; }
    bool holds(quint64 at, quint64 length) const { return at <= size_ && length <= size_ - at; }
    QByteArray read(quint64 at, int length) const
    {
        if (!holds(at, quint64(length)) || !device_.seek(qint64(at)))
            return {};
        QByteArray bytes = device_.read(length);
        return bytes.size() == length ? bytes : QByteArray();
    }

private:
    QIODevice &device_;
    quint64 size_;
};

// One sector's fields, little-endian as FAT, exFAT and NTFS keep them.
class Fields {
public:
    explicit Fields(const QByteArray &bytes) : bytes_(bytes) {}

    quint32 u8(int at) const { return quint8(bytes_.at(at)); }
    quint32 le16(int at) const { return u8(at) | u8(at + 1) << 8; }
    quint32 le32(int at) const { return le16(at) | le16(at + 2) << 16; }
    quint64 le64(int at) const { return le32(at) | quint64(le32(at + 4)) << 32; }
    bool holds(int at, const char *text) const { return bytes_.mid(at, int(qstrlen(text))) == text; }

private:
    const QByteArray &bytes_;
};

constexpr int bootSectorSize = 512;

bool powerOfTwo(quint32 n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

ShownFileSystem notShown(const QString &type, const QString &why)
{
    ShownFileSystem none;
    none.type = type;
    none.why = why;
    return none;
}

ShownFileSystem noFat(const QString &why)
{
    return notShown(QString(), QStringLiteral("no FAT file system: ") + why);
}

// blkid's NTFS probe: the parameter block of NTFS (whose FAT fields are
// zero, so that no sector is both) and the first and the volume's records
// of its master file table where the block puts them.
bool isNtfs(const Fields &boot, const DeviceBytes &device)
{
    if (!boot.holds(3, "NTFS    "))
        return false;
    const quint32 sectorSize = boot.le16(0x0B), sectorsPerCluster = boot.u8(0x0D);
    if (sectorSize < 256 || sectorSize > 4096 || !powerOfTwo(sectorsPerCluster)
        || sectorSize * sectorsPerCluster > 64 * 1024)
        return false;
    if (boot.le16(0x0E) || boot.le16(0x11) || boot.le16(0x13) || boot.le16(0x16) || boot.le32(0x20) || boot.u8(0x10))
        return false;
    // Clusters per record, or (negative) the record's size as a power of two.
    const qint8 perRecord = qint8(boot.u8(0x40));
    const bool sizeShift = perRecord >= -31 && perRecord <= -9;
    if (!sizeShift && !(perRecord > 0 && perRecord <= 64 && powerOfTwo(quint32(perRecord))))
        return false;
    const quint64 recordSize =
        perRecord > 0 ? quint64(perRecord) * sectorsPerCluster * sectorSize : quint64(1) << -perRecord;
    const quint64 clusters = boot.le64(0x28) / sectorsPerCluster;
    if (boot.le64(0x30) > clusters || boot.le64(0x38) > clusters)
        return false;
    const quint64 table = boot.le64(0x30) * sectorSize * sectorsPerCluster;
    for (const quint64 record : {table, table + 3 * recordSize}) {
        if (!device.holds(record, recordSize) || device.read(record, 4) != "FILE")
            return false;
    }
    return true;
}

// The serial as udev writes it: "1234-ABCD".
QString serialText(quint32 serial)
{
    return QStringLiteral("%1-%2")
        .arg(serial >> 16, 4, 16, QLatin1Char('0'))
        .arg(serial & 0xFFFF, 4, 16, QLatin1Char('0'))
        .toUpper();
}

// blkid's vfat probe.
ShownFileSystem fatOf(const Fields &boot, const DeviceBytes &device)
{
    // A type string tells FAT on its own (whatever else the sector holds):
    // blkid looks for these first, and the first found decides.
    const bool typeString = boot.holds(0x52, "MSWIN") || boot.holds(0x52, "FAT32   ") || boot.holds(0x36, "MSDOS")
                            || boot.holds(0x36, "FAT16   ") || boot.holds(0x36, "FAT12   ")
                            || boot.holds(0x36, "FAT     ");
    const bool bootSignature = boot.u8(510) == 0x55 && boot.u8(511) == 0xAA;
    if (!typeString) {
        // The jump instruction is a sign of FAT to blkid too, but it then
        // asks for the boot signature all the same: the jump decides nothing.
        if (!bootSignature) {
            const bool jump = boot.u8(0) == 0xEB || boot.u8(0) == 0xE9;
            return noFat(jump ? QStringLiteral("no type string, and no boot signature 0x55AA")
                              : QStringLiteral("no type string, jump instruction or boot signature 0x55AA"));
        }
        // Other systems' boot sectors that copy FAT's parameter block.
        if (boot.holds(0x36, "JFS     "))
            return noFat(QStringLiteral("the boot sector of JFS"));
        if (boot.holds(0x36, "HPFS    "))
            return noFat(QStringLiteral("the boot sector of HPFS"));
    }
    const quint32 fats = boot.u8(0x10), reserved = boot.le16(0x0E), media = boot.u8(0x15),
                  sectorsPerCluster = boot.u8(0x0D), sectorSize = boot.le16(0x0B);
    if (fats == 0)
        return noFat(QStringLiteral("0 FATs"));
    if (reserved == 0)
        return noFat(QStringLiteral("0 reserved sectors"));
    if (media < 0xF8 && media != 0xF0)
        return noFat(QStringLiteral("media byte 0x%1").arg(media, 2, 16, QLatin1Char('0')));
    if (!powerOfTwo(sectorsPerCluster))
        return noFat(QStringLiteral("%1 sectors per cluster").arg(sectorsPerCluster));
    if (!powerOfTwo(sectorSize) || sectorSize < 512 || sectorSize > 4096)
        return noFat(QStringLiteral("%1 bytes per sector").arg(sectorSize));

    // FAT32 by its parameter block: no 16-bit FAT length, a 32-bit one.
    const quint32 fat16Length = boot.le16(0x16), fat32Length = boot.le32(0x24);
    const bool fat32 = fat16Length == 0 && fat32Length != 0;
    const quint32 sectors = boot.le16(0x13) ? boot.le16(0x13) : boot.le32(0x20);
    const quint32 fatSectors = (fat16Length ? fat16Length : fat32Length) * fats;
    const quint32 rootSectors = (boot.le16(0x11) * 32 + sectorSize - 1) / sectorSize;
    // Counted in 32 bits that wrap, as blkid counts them: a count below zero
    // comes out large, and passes where blkid lets it pass.
    const quint32 clusters = (sectors - (reserved + fatSectors + rootSectors)) / sectorsPerCluster;
    const quint32 maxClusters = fat32 ? 0x0FFFFFF6 : 0xFFF4;
    if (clusters > maxClusters)
        return noFat(QStringLiteral("%1 clusters, more than FAT%2 holds").arg(clusters).arg(fat32 ? 32 : 16));

    ShownFileSystem shown;
    shown.shown = true;
    shown.type = QStringLiteral("vfat");
    if (fat16Length != 0) {
        // FAT12/16 hold a serial only in an extended parameter block.
        const quint32 extended = boot.u8(0x26);
        if (extended == 0x28 || extended == 0x29)
            shown.uuid = serialText(boot.le32(0x27));
    } else if (fat32) {
        // Its FSInfo sector, where it names one, holds FSInfo's signatures
        // or none at all (some tools leave it zero).
        const quint32 fsInfoSector = boot.le16(0x30);
        if (fsInfoSector != 0) {
            const QByteArray fsInfo = device.read(quint64(fsInfoSector) * sectorSize, bootSectorSize);
            if (fsInfo.isEmpty())
                return noFat(QStringLiteral("its FSInfo sector %1 lies past the device's end").arg(fsInfoSector));
            const QByteArray lead = fsInfo.left(4), trail = fsInfo.mid(484, 4), zero(4, '\0');
            if ((lead != "RRaA" && lead != "RRdA" && lead != zero) || (trail != "rrAa" && trail != zero))
                return noFat(QStringLiteral("no FSInfo signature in its FSInfo sector %1").arg(fsInfoSector));
        }
        shown.uuid = serialText(boot.le32(0x43));
    }
    return shown;
}

} // namespace

ShownFileSystem fatOfBootSector(QIODevice &device)
{
    const DeviceBytes bytes(device);
    // blkid probes nothing this small (an extended partition's stub).
    if (bytes.size() <= 1024)
        return noFat(QStringLiteral("the device holds only %1 bytes").arg(bytes.size()));
    const QByteArray sector = bytes.read(0, bootSectorSize);
    if (sector.isEmpty())
        return noFat(QStringLiteral("its boot sector cannot be read"));
    const Fields boot(sector);
    // blkid finds exFAT by its name and little more (a sector that is FAT
    // as well, it calls neither): no sector with it is shown as FAT.
    if (boot.holds(3, "EXFAT   "))
        return notShown(QStringLiteral("exfat"), QStringLiteral("exFAT, not FAT"));
    if (isNtfs(boot, bytes))
        return notShown(QStringLiteral("ntfs"), QStringLiteral("NTFS, not FAT"));
    return fatOf(boot, bytes);
}

} // namespace platform
