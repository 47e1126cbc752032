// A real card's format and disk check through the desktop's disk service
// (udisks2 over the system D-Bus), as a desktop user formats a removable
// card without a password: never mkfs or fsck on a device of our own.
#pragma once

#include "platform/volumes.h"

#include <QSet>
#include <QString>

#include <optional>
#include <functional>

class QTextStream;

namespace diskprep {

// Quick-formats the card as FAT32 with label (none when empty), whatever file
// system it held (FAT, or exFAT or NTFS: realTarget); what it held is asked
// only to tell whether a format ended unanswered changed it. Everything that
// could make the format fail is checked first, and each of those ends in
// Refused with the card untouched and mounted: the disk service not on the bus,
// a system or read-only device, another device at the root, another card than
// the one meant (told by its medium: VELMOR_CARD_MEDIUM, else the card as
// listed before the ENTER), a card below 512 MiB, a label the format cannot
// write, the card mounted elsewhere too, polkit not granting what the format
// needs (each action as the service will ask it for this device and caller,
// udisksAction; each challenged one asked before the unmount, the owner's
// prompt answered within PromptBoundMs; a grant polkit does not keep refused,
// "grant not kept: ACTION"), an unmount that fails, and a Format call that the
// service refused before it changed anything (refusedBeforeAnyChange). Past the
// unmount, another card in the slot (its job cancelled, nothing more done on
// it), a format that fails, whose job on the card does not end, or is cut off
// is Failed: the card in the reader may be erased. The Format call is awaited
// within its bound, then ended, and the service followed until it lets the
// block go (at least as long as its own waits for udev), its job on the card
// waited for however long the card takes; the card is then mounted back, which
// the service serves only once its Format has ended, and judged from what a
// probe of udev's made after that finds on it (probeAfter, asked through the
// service's Rescan): a FAT32 card with the label is formatted, anything else,
// the card as it was included ("probed after the format: ..." says what was
// found), may be erased, as is a card that cannot be mounted back or whose
// file system nothing proves. On success the output names the card's new
// identity ("volume id XXXX-XXXX") and where it is mounted again.
int formatThroughUdisks(const platform::Volume &card, const QString &label, QTextStream &out);

// How long the owner's answer to a password prompt is awaited, before the
// card is unmounted, until it counts as a refusal (the card untouched).
constexpr int PromptBoundMs = 90000;

enum class RepairOutcome {
    Repaired,    // unmounted, repaired, mounted again (or left to the desktop)
    Failed,      // unmounted, the repair failed; mounted again all the same
    NotServed,   // the service cannot serve, polkit does not let it, or the
                 // card cannot be unmounted: nothing changed or checked (the
                 // card mounted back), the caller checks read-only
    AnotherCard, // another card than the one meant is in the slot:
                 // untouched and not read, nor mounted by this program
    CardChanged, // another card came into the slot while the service
                 // repaired or checked: its verdict is not the card's, the
                 // repair may have written to the card now in the slot,
                 // which this program does not mount
};

// The disk check's repair: polkit asked as for a format, unmount (never
// forced), Filesystem.Repair, mount back, on the card meant alone (as the
// format asks). The service's repair and check run on the device, whatever
// card is in it: the card is read again after each. A card whose label the
// repair would remove (one that fatLabelRefusal refuses) is not served.
RepairOutcome repairThroughUdisks(const platform::Volume &card, QTextStream &out);

// Why mkfs.fat could not write label as a FAT volume label ("" when it
// can): at most 11 characters of printable ASCII, none of those FAT
// forbids. A label read from a card labelled in another code page (shown
// with replacement characters) is refused.
QString fatLabelRefusal(const QString &label);

// The smallest card that a vfat format of the disk service makes FAT32.
constexpr qint64 SmallestFat32Card = 512LL * 1024 * 1024;

// Where a device stands for the disk service's polkit checks.
struct DeviceSeat {
    // The caller set the device up through the service: a loop device it
    // attached (the loop's SetupByUID), or a partition of one.
    bool setUpByCaller = false;
    bool system = false;            // the service counts it as a system device
    bool logind = false;            // logind runs (its seats folder is there)
    QString seat;                   // its drive's seat; "" without a drive
    bool userActiveOnSeat = false;  // the caller has an active session on seat
};

// The polkit action that the disk service asks for action (modify-device,
// filesystem-mount, without their prefix) on a device standing where: the
// action itself for a device the caller set up, on any seat and even where
// the service counts it as a system device; otherwise its "-system" form
// for a system device, its "-other-seat" form where logind runs and the
// caller has no active session on the drive's seat (a device without a
// drive has none), else the action itself. Fully named.
QString udisksAction(const QString &action, const DeviceSeat &where);

// Whether the Format call's error reply proves that the service changed
// nothing on the card: its refusals that come before it wipes the card
// (its polkit check, a file system or partition it does not format, an
// authorisation it could not check) and a call that never reached it.
// Any other reply may come after the wipe.
bool refusedBeforeAnyChange(const QString &errorName, const QString &errorMessage);

// Why device is not unmounted everywhere after an unmount that went through
// ("" when it is): the service's mount points of its file system (none when
// the service sees no file system on it any more) and the system's.
QString stillMountedRefusal(const QString &device, const std::optional<QSet<QString>> &servicePoints,
                            const QSet<QString> &systemMounts);
// What proves a card's file system to a user who may not read its device:
// a probe of udev's (it reads the device as root) that is known to have been
// made after a moment, read from udev's database entry of the device. Neither
// a mount (the kernel's vfat mounts a card whose signatures were wiped) nor
// the disk service's properties (they follow udev's word on an event, which
// may come late) prove it.
struct CardProbe {
    bool probed = false;        // udev probed the device after the request
    QString why;                // where it did not, what stood in the way
    platform::UdevIds found;    // what that probe found; type "" for none
};

// Has udev probe the device numbered device again and waits, within
// boundMs, for its word: first until udev has no event queued or at work
// (an event begun earlier may have probed the device before and write its
// entry after), then request() (the disk service's Block.Rescan, which
// triggers a change event of the device; "" when it was made, else why not),
// then until the device's entry is written anew. That write ends an event
// begun after udev had none at work: its probe was made then or later. A
// request that completes without udev's word (Rescan does, after 20 s)
// proves nothing: probed is false. udevRunDir stands for /run/udev.
CardProbe probeAfter(quint64 device, const std::function<QString()> &request, int boundMs,
                     const QString &udevRunDir = QStringLiteral("/run/udev"));

// The line of the format program's output that says what a probe of udev's
// made after the format found on the card, in the medium meant: "probed
// after the format: TYPE VERSION UUID" ("none" for each that is not there,
// each as printed() writes it).
QString probedLine(const platform::UdevIds &found);

} // namespace diskprep
