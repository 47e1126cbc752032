// What proves a card's file system now: neither a mount (the kernel's vfat
// mounts a card whose signatures were wiped, and reads every file) nor the
// disk service's cached properties (they follow udev's word, which may come
// late) do.
#pragma once

#include "platform/volumes.h"

#include <QElapsedTimer>
#include <QString>

class QIODevice;

namespace platform {

struct ShownFileSystem {
    bool shown = false;  // the card's own device shows a FAT file system now
    QString type;        // the file system the device shows, FAT or not, as udev names it
                         // ("vfat", "exfat", "ntfs"...; "" for none or unknown)
    QString uuid;        // the FAT file system's identity, where shown and it holds one
    QString why;         // why nothing proves it, when !shown (for the log / error detail)
};

// What proves card's file system now, to a user who may not read its device.
// A real card: udev's entry of its device, read once udev has no event
// queued or at work (within probeBoundMs()) and its medium is still the
// one listed; shown only for ID_FS_TYPE "vfat". A simulated card with an
// image file for its device: that image's boot sector. A simulated card
// without one: it is a folder, which cannot lose its file system and keep
// its files, so reading as before proves it (its listed uuid).
ShownFileSystem shownFileSystem(const Volume &card);

// How long udev's word on a card is awaited, in ms: VELMOR_DISKPREP_PROBE_MS,
// else 60 s.
int probeBoundMs();

// Waits until udev has no event queued or at work (udevEventsQueued),
// looking every 100 ms, for as long as clock has not run boundMs: false
// where udev was still busy then.
bool awaitUdevIdle(const QElapsedTimer &clock, int boundMs,
                   const QString &udevRunDir = QStringLiteral("/run/udev"));

// --- Pure pieces, for tests ---

// The file system that a device shows at its start, judged as blkid's
// low-level probe (blkid -p, which udev runs) judges it: FAT is shown where
// blkid finds vfat; exFAT ("EXFAT   " at 3) and NTFS (its name at 3, its
// parameter block, its file table's records) are named in type, not shown.
// FAT needs a type string ("FAT32   " or "MSWIN" at 0x52; "FAT12   ",
// "FAT16   ", "FAT     " or "MSDOS" at 0x36), else the boot signature
// 0x55AA at 510 (a jump instruction is neither needed nor enough: FAT keeps
// the string for information only, so its absence is no proof); then a
// sane parameter block: bytes per sector a power of two from 512 to 4096,
// sectors per cluster a power of two, reserved sectors, FATs, a media byte
// of 0xF0 or 0xF8 up, and no more clusters than FAT12/16, or FAT32 (no
// 16-bit FAT length, a 32-bit one), holds; and FAT32's FSInfo sector, where
// it names one, with FSInfo's signatures or zeros. uuid: the volume serial
// as udev writes it ("1234-ABCD"), where the parameter block holds one
// (FAT12/16: an extended one). A wipe of the signatures leaves no FAT; a
// device of 1024 bytes or fewer shows nothing (blkid probes none so small).
// device: open for reading, seekable, as long as the device it stands for
// (an image file; a QBuffer for bytes in memory).
ShownFileSystem fatOfBootSector(QIODevice &device);

// What udev shows of the block device numbered deviceNumber (its ID_FS_TYPE
// in type, whatever it is) once it has no event queued or at work, awaited
// up to boundMs (udevRunDir stands for /run/udev, its entries in "data"
// below it), where the device's medium is still medium (mediumOfDevice
// below sysfsRoot; where medium is "", the one read before the wait).
ShownFileSystem shownByUdev(quint64 deviceNumber, const QString &medium, int boundMs,
                            const QString &udevRunDir = QStringLiteral("/run/udev"),
                            const QString &sysfsRoot = QStringLiteral("/sys"),
                            const QString &bootIdFile = QStringLiteral("/proc/sys/kernel/random/boot_id"));

} // namespace platform
