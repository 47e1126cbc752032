// The workers' temporary folders: removing one now, and removing what
// killed runs left.
#pragma once

#include "platform/folderhold.h"

#include <QString>

class HeldTempDir;

// A folder that will not go is only logged.
void RemoveTempFolder(HeldTempDir *folder);

// The hold of a folder below the temporary folders' base for a clean-up of
// what earlier runs left: not held when the folder is gone, or when a
// running copy of the program holds it, which is logged (once per call).
platform::FolderHold holdLeftover(const QString &folder);

// Removes the temporary folders of earlier runs of this program below the
// temporary folders' base. The single-instance guard lets a second copy run
// beside a busy one in some cases, so a folder goes only when its hold could
// be taken: a running copy holds each of its own. Only folders named as ours
// go (links and other entries stay), and never one that still holds kept
// files not yet back on their card. Returns how many went.
int RemoveLeftoverTempFolders();

// What a copy that may run does first with what earlier runs left: the kept
// files of a format cut short go back onto their card (their folder stays
// while the card is away); then the rest of the leftovers go.
void CleanUpAfterEarlierRuns();
