// The workers' temporary folders: removing one now, and removing what
// killed runs left.
#pragma once

class QTemporaryDir;

// A folder that will not go is only logged.
void RemoveTempFolder(QTemporaryDir *folder);

// Removes the temporary folders of earlier runs of this program below the
// temporary folders' base; called once the single-instance guard says this
// copy runs alone, so none of them belongs to a running copy. Only folders
// named as ours go (links and other entries stay), and never one that still
// holds kept files not yet back on their card. Returns how many went.
int RemoveLeftoverTempFolders();
