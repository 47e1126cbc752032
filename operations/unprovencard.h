// What an owner reads where nothing proves a card's file system, and where
// kept files stay: a card whose signatures a format wiped still mounts and
// reads as before, and only the owner can get it out of its slot.
#pragma once

#include "platform/cardfilesystem.h"

#include <QString>

// The way out: the card taken out and put in again (its file system is
// probed anew), and where it then does not appear, formatted with the
// desktop's disk tool.
QString UnprovenCardMessage();

// Why a card that shows no FAT file system is not worked on, and the way
// forward: another file system (exFAT, NTFS) is told by name; none at all
// is the way out of the slot (UnprovenCardMessage).
enum class NotShownFor {
    UpdateStart,  // the update's own format makes the card FAT32
    UpdateEnd,    // the update wrote a card that shows no FAT at its end
    Restore,      // the disk tool makes it FAT32, or the update first
};
QString NotShownMessage(const platform::ShownFileSystem &shown, NotShownFor purpose);
// Whether shown names a file system other than FAT (one of its own the
// card has, which the owner can be told by name).
bool ShowsOtherFileSystem(const platform::ShownFileSystem &shown);

// The line that says where kept files are.
QString KeptFilesLine(const QString &archive);
// The same for a set that may be the card's though nothing tells it (the
// card taken out and put in, or given a new file system by the disk tool):
// the archive holds the navigation's key files too, and the restore button
// puts them on this card.
QString KeptFilesRestoreLine(const QString &archive);
