#include "operations/tempfolder.h"

#include "core/heldtempdir.h"
#include "core/utility.h"
#include "operations/keptfiles.h"

#include <QDebug>
#include <QDir>

void RemoveTempFolder(HeldTempDir *folder)
{
    if (!folder->remove())
        qInfo().noquote() << QStringLiteral("failed to remove temp dir ") + folder->path();
}

platform::FolderHold holdLeftover(const QString &folder)
{
    platform::FolderHold::Outcome outcome;
    platform::FolderHold hold = platform::FolderHold::take(folder, &outcome);
    if (outcome == platform::FolderHold::Outcome::Busy)
        qInfo().noquote() << QStringLiteral("temporary folder in use by a running copy, left alone: ") + folder;
    return hold;
}

int RemoveLeftoverTempFolders()
{
    int removed = 0;
    for (const QString &folder : Utility::OwnTempFolders()) {
        if (keptfiles::isPending(folder))
            continue;
        const platform::FolderHold hold = holdLeftover(folder);
        // Marked by its run right before that run ended: kept.
        if (!hold.isHeld() || keptfiles::isPending(folder))
            continue;
        // removeRecursively removes links inside without following them.
        if (QDir(folder).removeRecursively())
            ++removed;
        else
            qInfo().noquote() << QStringLiteral("failed to remove temp dir ") + folder;
    }
    if (removed > 0)
        qInfo().noquote() << QStringLiteral("removed %1 temporary folders of earlier runs").arg(removed);
    return removed;
}

void CleanUpAfterEarlierRuns()
{
    keptfiles::putBackPending(QString());
    RemoveLeftoverTempFolders();
}
