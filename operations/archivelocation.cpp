/*
 * Decides whether an archive sits on a given card by comparing the roots of the volumes that hold
 * them, with a link-resolved path prefix as the fallback.
 */
#include "operations/archivelocation.h"

#include "platform/driveroot.h"
#include "platform/volumes.h"

bool ArchiveLiesOnCard(const QString &archivePath, const QString &cardRoot)
{
    const std::optional<platform::Volume> card = platform::volumeHolding(cardRoot);
    if (card) {
        const std::optional<platform::Volume> archive = platform::volumeHolding(archivePath);
        return archive && archive->root == card->root;
    }
    return platform::resolveLinks(archivePath).startsWith(platform::resolveLinks(cardRoot));
}
