#include "operations/tempfolder.h"

#include <QDebug>
#include <QTemporaryDir>

void RemoveTempFolder(QTemporaryDir *folder)
{
    if (!folder->remove())
        qInfo().noquote() << QStringLiteral("failed to remove temp dir ") + folder->path();
}
