// Whether an archive lies on the card it is made from or restored onto.
#pragma once

#include <QString>

// True when archivePath is on the volume that holds cardRoot, as the volume
// layer tells it (links resolved, letter case as on disk); for a card the
// volume layer does not list, when it lies below cardRoot's folder.
bool ArchiveLiesOnCard(const QString &archivePath, const QString &cardRoot);
