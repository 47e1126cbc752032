/*
 * Removes temporary folders, both one a worker is done with and those left by earlier runs. For
 * leftovers, a folder is first held, the outcome decides whether it may be touched, and only then
 * is it deleted. Failures are logged and do not stop the rest.
 */
#include "operations/tempfolder.h"

#include "core/heldtempdir.h"
#include "core/utility.h"
#include "operations/keptfiles.h"
#include "operations/keptsets.h"

#include <QDebug>
#include <QDir>

void RemoveTempFolder(HeldTempDir *folder)
{
    if (!folder->remove())
        qInfo().noquote() << QStringLiteral("failed to remove temp dir ") + folder->path();
}

platform::FolderHold holdLeftover(const QString &folder, platform::FolderHold::Outcome *outcome)
{
    platform::FolderHold::Outcome got;
    platform::FolderHold hold = platform::FolderHold::take(folder, &got);
    // Only these two outcomes are logged; the others pass silently and reach the caller through
    // outcome.
    if (got == platform::FolderHold::Outcome::Busy)
        qInfo().noquote() << QStringLiteral("temporary folder in use by a running copy, left alone: ") + folder;
    else if (got == platform::FolderHold::Outcome::Failed)
        qInfo().noquote() << QStringLiteral("temporary folder cannot be held, left alone: ") + folder;
    if (outcome)
        *outcome = got;
    return hold;
}

bool mayTidy(platform::FolderHold::Outcome outcome)
{
    return outcome == platform::FolderHold::Outcome::Taken || outcome == platform::FolderHold::Outcome::NoLocks;
}

int RemoveLeftoverTempFolders()
{
    int removed = 0;
    for (const QString &folder : Utility::OwnTempFolders()) {
        // A first look before taking the hold, so folders with pending files are neither held nor
        // logged.
        if (keptfiles::isPending(folder))
            continue;
        platform::FolderHold::Outcome outcome;
        // Named so that it lives until the end of the loop body, past the removal below; a
        // discarded result would be destroyed at once.
        const platform::FolderHold hold = holdLeftover(folder, &outcome);
        // Marked by its run right before that run ended: kept.
        if (!mayTidy(outcome) || keptfiles::isPending(folder))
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
    // Has to come first: the removal skips folders still pending, so one whose files are back can
    // go in this same call.
    keptsets::putBackEverywhere();
    RemoveLeftoverTempFolders();
}
