// The disk check command. A real card is repaired through the disk service
// (udisks.h); where it cannot be, and for a simulated card, it only reads: a
// simulated card's tree is walked, and a card with a device (a real one,
// or a simulated one with an image file) is checked with fsck.fat -n.
#pragma once

#include <QStringList>

class QTextStream;

namespace diskprep {

// arguments: the volume, then /F and /X in any letter case (a repair never
// forces the card's unmount).
int checkCommand(const QStringList &arguments, QTextStream &out);

// fsck.fat -n on device: Done when clean, ErrorsFound for errors it found,
// Refused when nothing was checked and nothing changed (the device may not
// be read: "not checked: no access to the device"; another medium came into
// the block device's slot during the check, whose verdict is then not the
// card's), Failed when the check could not run.
int checkDevice(const QString &device, QTextStream &out);

} // namespace diskprep
