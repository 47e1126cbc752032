#include "platform/cardfilesystem.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace platform {

namespace {

constexpr int sectorSize = 512;

quint32 littleEndian32(const QByteArray &bytes, int at)
{
    const auto byte = [&](int i) { return quint32(quint8(bytes.at(at + i))); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

ShownFileSystem notShown(const QString &why)
{
    ShownFileSystem none;
    none.why = why;
    return none;
}

// An image file that stands for a simulated card's device, judged as the
// device would be.
ShownFileSystem shownByImage(const QString &image)
{
    QFile file(image);
    if (!file.open(QIODevice::ReadOnly))
        return notShown(QStringLiteral("the card's image %1 cannot be read: %2").arg(image, file.errorString()));
    ShownFileSystem shown = fatOfBootSector(file.read(sectorSize));
    if (!shown.shown)
        shown.why = QStringLiteral("the card's image %1 shows %2").arg(image, shown.why);
    return shown;
}

} // namespace

int probeBoundMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariable("VELMOR_DISKPREP_PROBE_MS").toInt(&ok);
    return ok && ms > 0 ? ms : 60000;
}

bool awaitUdevIdle(const QElapsedTimer &clock, int boundMs, const QString &udevRunDir)
{
    while (udevEventsQueued(udevRunDir)) {
        if (clock.elapsed() >= boundMs)
            return false;
        QThread::msleep(100);
    }
    return true;
}

ShownFileSystem fatOfBootSector(const QByteArray &sector)
{
    if (sector.size() < sectorSize)
        return notShown(QStringLiteral("no boot sector (%1 bytes)").arg(sector.size()));
    const quint8 jump = quint8(sector.at(0));
    if (jump != 0xEB && jump != 0xE9)
        return notShown(QStringLiteral("no FAT file system: no jump instruction at its start"));
    if (quint8(sector.at(510)) != 0x55 || quint8(sector.at(511)) != 0xAA)
        return notShown(QStringLiteral("no FAT file system: no boot signature 0x55AA"));
    // FAT32 keeps its type string and serial further on than FAT12/16:
    // its boot sector holds the larger parameter block.
    int serialAt = -1;
    if (sector.mid(0x52, 8) == "FAT32   ")
        serialAt = 0x43;
    else if (sector.mid(0x36, 8) == "FAT16   " || sector.mid(0x36, 8) == "FAT12   ")
        serialAt = 0x27;
    if (serialAt < 0)
        return notShown(QStringLiteral("no FAT file system: no FAT type string"));
    const quint32 serial = littleEndian32(sector, serialAt);
    ShownFileSystem shown;
    shown.shown = true;
    shown.type = QStringLiteral("vfat");
    shown.uuid = QStringLiteral("%1-%2")
                     .arg(serial >> 16, 4, 16, QLatin1Char('0'))
                     .arg(serial & 0xFFFF, 4, 16, QLatin1Char('0'))
                     .toUpper();
    return shown;
}

ShownFileSystem shownByUdev(quint64 deviceNumber, const QString &medium, int boundMs, const QString &udevRunDir,
                            const QString &sysfsRoot, const QString &bootIdFile)
{
    const QString before = medium.isEmpty() ? mediumOfDevice(deviceNumber, sysfsRoot, bootIdFile) : medium;
    // An event at work may have probed the device before the change that
    // matters and write its entry after: only an idle udev's entry tells.
    QElapsedTimer clock;
    clock.start();
    if (!awaitUdevIdle(clock, boundMs, udevRunDir))
        return notShown(QStringLiteral("udev had events queued or at work for %1 s").arg(boundMs / 1000.0));
    const UdevIds ids = readUdevIds(udevRunDir + QStringLiteral("/data"), deviceNumber);
    if (mediumOfDevice(deviceNumber, sysfsRoot, bootIdFile) != before)
        return notShown(QStringLiteral("another card, or none, is in the card's slot now"));
    if (!ids.found)
        return notShown(QStringLiteral("udev has no entry of the card's device"));
    if (ids.type.isEmpty())
        return notShown(QStringLiteral("udev finds no file system on the card"));
    if (ids.type != QLatin1String("vfat"))
        return notShown(QStringLiteral("udev finds %1 on the card, not FAT").arg(ids.type));
    ShownFileSystem shown;
    shown.shown = true;
    shown.type = ids.type;
    shown.uuid = ids.uuid;
    return shown;
}

ShownFileSystem shownFileSystem(const Volume &card)
{
    if (card.simulated) {
        if (!card.device.isEmpty() && QFileInfo(card.device).isFile())
            return shownByImage(card.device);
        ShownFileSystem shown;
        shown.shown = true;
        shown.type = QStringLiteral("vfat");
        shown.uuid = card.uuid;
        return shown;
    }
    if (card.deviceNumber == 0)
        return notShown(QStringLiteral("the device of the card at %1 is not known").arg(card.root));
    return shownByUdev(card.deviceNumber, card.medium, probeBoundMs());
}

} // namespace platform
