// Volumes as the program sees them: every question about a card goes here.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

struct Volume {
    QString root;        // absolute mount path with a trailing "/"
    QString label;       // the volume's own label; "" when it has none
    bool ready = false;
    bool readOnly = false;
    bool removable = false;
    QString device;      // "/dev/sdb1"; for a simulated card its optional image file
    QString fileSystem;  // "vfat" (also for FAT mounted through FUSE); empty for simulated cards
    // The file system's identity ("1234-ABCD" on FAT); a format gives a new
    // one. "" when unknown.
    QString uuid;
    // The block device's number and size in bytes, and its drive's serial
    // (an SD slot gives the card's own, a USB reader the reader's), where
    // known (0 or ""). None of them tells one card from another: a reader
    // keeps its node and number when its card is changed.
    quint64 deviceNumber = 0;
    qint64 size = 0;
    QString serial;
    // The medium in its slot and the volume's place on it: the kernel
    // numbers every medium a disk gets (a card put in a reader, an image
    // attached to a loop device), so a card changed in the slot, or taken
    // out and put in again, is on another; each partition of a medium is a
    // card of its own (mediumOfDevice). A simulated card's "medium" entry,
    // else its root. "" when unknown.
    QString medium;
    // Listed in the simulated card table (VELMOR_CARDS), not mounted here.
    bool simulated = false;
};

// What is known of one card: the medium it was seen on, its file system's
// identities (the one it had, the one a format gave it) and its size.
struct CardIdentity {
    QString medium;
    QStringList uuids;
    qint64 size = 0;
};
CardIdentity identityOf(const Volume &card);

// The one rule that tells cards apart.
// Whether card is on the medium that known was seen on: the card that has
// not left its slot since, as the card an update recognised must be at
// every step. Only where either medium is unknown do its file system's
// identity and size tell it.
bool onMediumOf(const CardIdentity &known, const Volume &card);
// Whether card is the card known wherever it is: on its medium, or on any
// other medium (put in again, in another reader or port) with one of its
// file system's identities and its size. Another place of its own medium
// (the other partition of the card) is never it, whatever identity it
// shows. Its label, node, serial or what it holds never tell it.
bool isKnownCard(const CardIdentity &known, const Volume &card);
// The medium a volume's medium lies on, without its place there: the disk
// of "BOOT:SEQ:NUMBER@START" is "BOOT:SEQ"; a medium without a place is
// its own disk.
QString diskOfMedium(const QString &medium);

// The simulated cards of VELMOR_CARDS when that names a file (re-read at
// every call), else the mounted volumes of this machine, sorted by root.
QList<Volume> listVolumes();

// The listed volume whose root is the longest prefix of path.
std::optional<Volume> volumeForPath(const QString &path);

// The listed volume whose root is exactly root (after normalizeRoot).
std::optional<Volume> volumeAtRoot(const QString &root);

// The ready listed volume that is the card known (isKnownCard), wherever it
// is mounted: the one on its medium, else the one card on another medium
// that its identity tells. Where two or more such cards are ready (a copy
// of the card keeps its file system's identity), none of them is: matches
// tells how many matched, when given.
std::optional<Volume> volumeOfCard(const CardIdentity &known, int *matches = nullptr);

// Whether a card is on medium now, mounted or not: a block device of this
// machine whose medium (mediumOfDevice) it is, or a simulated card of the
// table listed with it, ready or not. An empty medium is in no slot.
bool mediumInSlot(const QString &medium);
// The same over the block devices below sysfsRoot (for tests).
bool mediumInSlotBelow(const QString &medium, const QString &sysfsRoot, const QString &bootIdFile);
// The listed volume that holds path once the symbolic links in it (and in
// the volumes' roots) are resolved: a path that leads onto a card through a
// link is on that card.
std::optional<Volume> volumeHolding(const QString &path);

// --- Pure pieces, for tests ---

// Volumes from the text of /proc/self/mountinfo. sysfsRoot stands for /sys
// (removable flags are read below it); labels maps a device path
// ("/dev/sdb1") to its volume label, uuids to its file system's UUID.
QList<Volume> parseMountInfo(const QString &mountInfo, const QString &sysfsRoot,
                             const QHash<QString, QString> &labels = {},
                             const QHash<QString, QString> &uuids = {});

// Undoes the octal escapes of mountinfo fields ("\040" is a blank).
QString decodeMountField(const QString &field);

// Whether the block device major:minor (e.g. "8:17") or, failing that,
// the device node name ("sdb1") is removable media according to sysfs.
bool isRemovableBlockDevice(const QString &sysfsRoot, const QString &majorMinor,
                            const QString &deviceName);

// Device path -> label from a folder of links like /dev/disk/by-label; the
// same for UUIDs from /dev/disk/by-uuid.
QHash<QString, QString> readDiskLabels(const QString &byLabelDir);
QHash<QString, QString> readDiskIds(const QString &byUuidDir);

// What udev's database (a folder like /run/udev/data) holds of the block
// device numbered deviceNumber: its own file system's label
// (ID_FS_LABEL_ENC), identity (ID_FS_UUID), type and version (ID_FS_TYPE,
// ID_FS_VERSION: none where udev's probe found no file system), and its
// drive's serial (ID_SERIAL_SHORT, else ID_SERIAL). found: the device has
// an entry there. The entry is what udev's last probe of the device found,
// whenever that was: it tells the card's file system only where that probe
// is known to have been made after what it is asked about (udevEntryStamp).
struct UdevIds {
    bool found = false;
    QString label, uuid, serial;
    QString type, version;
};
UdevIds readUdevIds(const QString &udevDataDir, quint64 deviceNumber);

// Which write of udev's database entry of the device is there now: udev
// writes the entry anew (a new file in its place) at the end of every event
// of the device it handles, after its rules probed the device. Equal stamps:
// no event of the device ended in between. present: there is an entry.
struct UdevEntryStamp {
    bool present = false;
    quint64 inode = 0;
    qint64 changedNs = 0;
    bool operator==(const UdevEntryStamp &other) const
    {
        return present == other.present && inode == other.inode && changedNs == other.changedNs;
    }
    bool operator!=(const UdevEntryStamp &other) const { return !(*this == other); }
};
UdevEntryStamp udevEntryStamp(const QString &udevDataDir, quint64 deviceNumber);

// Whether udev has events queued or at work: its "queue" file in its
// runtime folder (udevRunDir, /run/udev) is there from before it queues an
// event until none is left (what "udevadm settle" waits for). Where none is,
// every entry written from then on comes of an event begun after.
bool udevEventsQueued(const QString &udevRunDir = QStringLiteral("/run/udev"));

// The medium of the block device numbered deviceNumber and its place on
// it: this boot's identity (bootIdFile) and the disk sequence number of its
// disk, below sysfsRoot, then for a partition its number and first sector
// ("BOOT:SEQ:NUMBER@START"; a file system on the whole disk has no place).
// "" when the kernel tells none.
QString mediumOfDevice(quint64 deviceNumber, const QString &sysfsRoot = QStringLiteral("/sys"),
                       const QString &bootIdFile = QStringLiteral("/proc/sys/kernel/random/boot_id"));

// The simulated card table: a JSON array of
// {"root": "/tmp/card", "label": "NAVI", "readOnly": false, "ready": true}
// with the optional keys "device" (an image file standing for the card's
// block device), "medium" (the medium in its slot; without it, the entry's
// root), "size" (bytes), "uuid" (the file system's identity, which a format
// renews), "removable" (false: a fixed disk; default true) and
// "notReadyUntil" (milliseconds since 1970 UTC before which the card is not
// ready, as after a format).
// A missing file gives no volumes; unreadable or malformed JSON gives no
// volumes and a warning; an entry without a root, or with a
// "notReadyUntil" that is not a whole 64-bit number, is left out with a
// warning. A root whose
// folder is missing is not ready.
QList<Volume> readCardTable(const QString &path);
QList<Volume> parseCardTable(const QByteArray &json, QString *error = nullptr);

} // namespace platform
