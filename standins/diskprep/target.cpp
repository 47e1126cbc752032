#include "standins/diskprep/target.h"

#include "platform/descriptor.h"
#include "platform/driveroot.h"

#include <QFile>
#include <QFileInfo>

namespace diskprep {

namespace {

Target refuse(const QString &why)
{
    Target t;
    t.refusal = why;
    return t;
}

bool isFatFileSystem(const QString &type)
{
    return type == QLatin1String("vfat") || type == QLatin1String("msdos") || type == QLatin1String("fat");
}

} // namespace

Target resolveTarget(const QString &argument)
{
    if (argument.isEmpty())
        return refuse(QStringLiteral("no volume given"));
    if (!platform::isPlainAbsolutePath(argument))
        return refuse(QStringLiteral("not a plain absolute path: ") + argument);

    const QString root = platform::normalizeRoot(argument);
    const bool simulated = !qEnvironmentVariable("VELMOR_CARDS").isEmpty();
    for (const platform::Volume &v : platform::listVolumes()) {
        if (v.root != root)
            continue;
        if (!v.removable)
            return refuse(QStringLiteral("not a removable volume: ") + root);
        Target t;
        t.volume = v;
        if (simulated) {
            if (QFileInfo(root.left(root.size() - 1)).isSymLink())
                return refuse(QStringLiteral("the card's root is a link: ") + root);
            t.kind = Target::Simulated;
            return t;
        }
        if (!isFatFileSystem(v.fileSystem))
            return refuse(QStringLiteral("not a FAT volume: ") + root + QStringLiteral(" (") + v.fileSystem
                          + QLatin1Char(')'));
        t.kind = Target::Real;
        return t;
    }
    return refuse(QStringLiteral("not a memory card's root: ") + argument);
}

QByteArray noFollowPath(const QString &path)
{
    return platform::withoutTrailingSlashes(QFile::encodeName(path));
}

} // namespace diskprep
