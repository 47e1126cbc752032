#include "operations/freespace.h"

#include "operations/basefilecopier.h"
#include "platform/driveroot.h"
#include "platform/fileop/folderlisting.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStorageInfo>

namespace {

QMutex probeLock;
std::function<qint64(const QString &)> probe;

} // namespace

qint64 FreeSpace(const QString &folder)
{
    {
        QMutexLocker locker(&probeLock);
        if (probe)
            return probe(folder);
    }
    // Asked of a folder, never of a card's name: a temporary folder's file
    // system encloses it, and a card's root is the mount point itself.
    return QStorageInfo(folder).bytesAvailable();
}

qint64 CopySize(const QString &root, bool withHidden, FileSelector *selector)
{
    // One listing per folder, with the files' sizes, as the copies read it.
    QVector<fileop::FolderEntry> entries;
    if (fileop::FAILED(fileop::listFolder(QFile::encodeName(root), &entries, true)))
        return 0;
    qint64 total = 0;
    for (const fileop::FolderEntry &entry : qAsConst(entries)) {
        if (!withHidden && platform::isHiddenName(entry.name))
            continue;
        const QString path = platform::joinPath(root, entry.name);
        switch (entry.kind) {
        case fileop::EntryKind::Folder: total += CopySize(path, withHidden, selector); break;
        case fileop::EntryKind::File:
            if (!selector || selector->Select(path))
                total += entry.size;
            break;
        default: break;
        }
    }
    return total;
}

QString FreeSpaceShortage(const QString &folder, qint64 bytes)
{
    const qint64 available = FreeSpace(folder);
    if (available >= bytes)
        return QString();
    return QStringLiteral("not enough free space in ") + folder + QStringLiteral(": ") + QString::number(bytes)
           + QStringLiteral(" bytes needed, ") + QString::number(available) + QStringLiteral(" available");
}

QString FreeSpaceMessage()
{
    return QStringLiteral("عدم وجود حافظه ی کافی بروی دستگاه");
}

void SetFreeSpaceProbe(std::function<qint64(const QString &)> newProbe)
{
    QMutexLocker locker(&probeLock);
    probe = std::move(newProbe);
}
