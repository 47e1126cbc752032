// The workers' temporary folders: removing one now, and removing what
// killed runs left.
#pragma once

#include "platform/folderhold.h"

#include <QString>

class HeldTempDir;

// A folder that will not go is only logged.
void RemoveTempFolder(HeldTempDir *folder);

// The hold of a folder below the temporary folders' base for a clean-up of
// what earlier runs left: not held when the folder is gone, when a running
// copy of the program holds it (logged, once per call), when its hold could
// not be made, or where no hold can be had at all (outcome tells which).
platform::FolderHold holdLeftover(const QString &folder, platform::FolderHold::Outcome *outcome = nullptr);

// Whether a clean-up may touch a folder after holdLeftover: held by it, or
// where no one can hold a folder (as before folders were held).
bool mayTidy(platform::FolderHold::Outcome outcome);

// Removes the temporary folders of earlier runs of this program below the
// temporary folders' base. The single-instance guard lets a second copy run
// beside a busy one in some cases, so a folder goes only when its hold could
// be taken (a running copy holds each of its own), or where no hold of any
// kind can be had. Only folders named as ours go (links and other entries
// stay), and never one that still holds kept files not yet back on their
// card. Returns how many went.
int RemoveLeftoverTempFolders();

// What a copy that may run does first with what earlier runs left: the kept
// files of a format cut short go back onto their card (their folder stays
// while the card is away); then the rest of the leftovers go.
void CleanUpAfterEarlierRuns();
