// What proves a card's file system now: neither a mount (the kernel's vfat
// mounts a card whose signatures were wiped, and reads every file) nor the
// disk service's cached properties (they follow udev's word, which may come
// late) do.
#pragma once

#include "platform/volumes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

namespace platform {

struct ShownFileSystem {
    bool shown = false;  // the card's own device shows a FAT file system now
    QString type, uuid;  // what it shows ("" for none or unknown)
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

// The FAT file system that a device's first sector shows, as a probe that
// reads the device itself finds it: the jump instruction (0xEB or 0xE9) at
// its start, the boot signature 0x55 0xAA at 510, and the type string
// ("FAT32   " at 0x52, else "FAT16   " or "FAT12   " at 0x36); the uuid is
// the volume serial written as udev writes it ("1234-ABCD"). A wipe of the
// signatures leaves none of it.
ShownFileSystem fatOfBootSector(const QByteArray &sector);

// What udev shows of the block device numbered deviceNumber once it has no
// event queued or at work, awaited up to boundMs (udevRunDir stands for
// /run/udev, its entries in "data" below it), where the device's medium is
// still medium (mediumOfDevice below sysfsRoot; where medium is "", the one
// read before the wait).
ShownFileSystem shownByUdev(quint64 deviceNumber, const QString &medium, int boundMs,
                            const QString &udevRunDir = QStringLiteral("/run/udev"),
                            const QString &sysfsRoot = QStringLiteral("/sys"),
                            const QString &bootIdFile = QStringLiteral("/proc/sys/kernel/random/boot_id"));

} // namespace platform
