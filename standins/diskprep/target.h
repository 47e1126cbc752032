// Which card a command-line volume names: exactly the root of a simulated
// card, exactly the mount point of a removable FAT device (for the format
// also one that holds exFAT or NTFS, which it makes FAT32), or nothing the
// stand-in will touch.
#pragma once

#include "platform/volumes.h"

#include <QByteArray>
#include <QString>

namespace diskprep {

// Exit codes of both commands.
enum Exit {
    Done = 0,
    ErrorsFound = 1,  // the disk check found errors
    Usage = 2,        // unknown name or switch, no volume
    Refused = 3,      // not a card's root, not ready, write protected
    Failed = 4,       // could not finish
};

struct Target {
    enum Kind { None, Simulated, Real };
    Kind kind = None;
    platform::Volume volume;
    QString refusal;  // why, when kind is None
};

enum class Command { Check, Format };

// Anything but an absolute, plain path (no ".", "..", doubled "/") that is
// exactly a listed card's root is refused; so is a card root that is itself
// a link, and a volume that is not removable. A real card: realTarget.
Target resolveTarget(const QString &argument, Command command);

// What a real volume at the root asked for is to command: a removable
// device's mount alone, and of a file system that the command can serve.
// The disk check reads FAT alone. The format makes any card FAT32, so it
// also takes one that holds exFAT or NTFS, as a new card may come: mounted
// by the kernel's exfat, ntfs3 or ntfs, or through FUSE ("fuseblk", as
// ntfs-3g and exfat-fuse mount) where udev's probe of the device itself,
// udevType (its ID_FS_TYPE), names exfat or ntfs; a FUSE mount whose file
// system nothing names is no card's.
Target realTarget(const platform::Volume &volume, Command command, const QString &udevType);

// path for the calls that must not follow a link in its last place
// (O_NOFOLLOW, nftw's FTW_PHYS): without its trailing "/", with which the
// kernel follows one there all the same. A card's root always ends in one.
QByteArray noFollowPath(const QString &path);

} // namespace diskprep
