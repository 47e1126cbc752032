#include "operations/tempfolder.h"

#include "core/utility.h"
#include "operations/keptfiles.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

void RemoveTempFolder(QTemporaryDir *folder)
{
    if (!folder->remove())
        qInfo().noquote() << QStringLiteral("failed to remove temp dir ") + folder->path();
}

int RemoveLeftoverTempFolders()
{
    int removed = 0;
    for (const QString &folder : Utility::OwnTempFolders()) {
        if (keptfiles::isPending(folder))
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
