// Removing a worker's temporary folder now: a folder that will not go is
// only logged.
#pragma once

class QTemporaryDir;

void RemoveTempFolder(QTemporaryDir *folder);
