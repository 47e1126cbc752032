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
    const QString base = Utility::TempFolderBase();
    if (base.isEmpty())
        return 0;
    int removed = 0;
    const QFileInfoList entries = QDir(base).entryInfoList({Utility::TempFolderPrefix() + QLatin1Char('*')},
                                                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || keptfiles::isPending(entry.filePath()))
            continue;
        // removeRecursively removes links inside without following them.
        if (QDir(entry.filePath()).removeRecursively())
            ++removed;
        else
            qInfo().noquote() << QStringLiteral("failed to remove temp dir ") + entry.filePath();
    }
    if (removed > 0)
        qInfo().noquote() << QStringLiteral("removed %1 temporary folders of earlier runs").arg(removed);
    return removed;
}
