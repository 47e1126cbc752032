/*
 * Decides whether a card shows a FAT file system now, and gives its type and identity or the
 * reason nothing proves it. A simulated card is judged by its image file or, without one, taken at
 * its listed identity. A real card goes through udev: settle which medium is expected, wait for an
 * idle udev, read the entry, then look at the medium again. The order matters, since the last look
 * is what ties the entry to that medium.
 */
#include "platform/cardfilesystem.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace platform {

namespace {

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
    ShownFileSystem shown = fatOfBootSector(file);
    // Both texts go in with one arg call, so a "%2" in the image's path is not taken for a
    // placeholder.
    if (!shown.shown)
        shown.why = QStringLiteral("the card's image %1 shows %2").arg(image, shown.why);
    return shown;
}

} // namespace

int probeBoundMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariable("VELMOR_DISKPREP_PROBE_MS").toInt(&ok);
    // An unset, non-numeric, zero or negative value falls back to 60000.
    return ok && ms > 0 ? ms : 60000;
}

bool awaitUdevIdle(const QElapsedTimer &clock, int boundMs, const QString &udevRunDir)
{
    // The queue is looked at before the clock, so an idle udev gives true even with a bound of 0;
    // the sleep can carry the wait a little past the bound.
    while (udevEventsQueued(udevRunDir)) {
        if (clock.elapsed() >= boundMs)
            return false;
        QThread::msleep(100);
    }
    return true;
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
    // Checked before the entry is judged, so that a changed medium is reported as such and not as
    // a missing or foreign file system.
    if (mediumOfDevice(deviceNumber, sysfsRoot, bootIdFile) != before)
        return notShown(QStringLiteral("another card, or none, is in the card's slot now"));
    if (!ids.found)
        return notShown(QStringLiteral("udev has no entry of the card's device"));
    if (ids.type.isEmpty())
        return notShown(QStringLiteral("udev finds no file system on the card"));
    if (ids.type != QLatin1String("vfat")) {
        ShownFileSystem other = notShown(QStringLiteral("udev finds %1 on the card, not FAT").arg(ids.type));
        // The type is kept although shown stays false, so a caller can tell another file system
        // from none.
        other.type = ids.type;
        return other;
    }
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
