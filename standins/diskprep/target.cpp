/*
 * Decides whether a command-line path names a card that a command may work on. resolveTarget
 * normalizes the path and looks for a listed volume with exactly that root. With VELMOR_CARDS
 * non-empty the match becomes a simulated card; otherwise realTarget judges it by removability,
 * file system and command. A refusal is a Target whose kind stays None and whose refusal text
 * holds the reason, so kind has to be tested before volume is used.
 */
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

// The kernel's drivers of the other file systems a card may come with.
bool isOtherCardFileSystem(const QString &type)
{
    return type == QLatin1String("exfat") || type == QLatin1String("ntfs3") || type == QLatin1String("ntfs");
}

// A FUSE mount names no file system of its own: udev's probe of the
// device tells what it holds.
bool isOtherCardFileSystemThroughFuse(const QString &type, const QString &udevType)
{
    return type == QLatin1String("fuseblk")
           && (udevType == QLatin1String("exfat") || udevType == QLatin1String("ntfs"));
}

} // namespace

Target realTarget(const platform::Volume &volume, Command command, const QString &udevType)
{
    if (!volume.removable)
        return refuse(QStringLiteral("not a removable volume: ") + volume.root);
    // An ntfs3 mount passes for Format but not for Check; fuseblk passes only for Format, with
    // udevType exfat or ntfs.
    const bool served = isFatFileSystem(volume.fileSystem)
                        || (command == Command::Format
                            && (isOtherCardFileSystem(volume.fileSystem)
                                || isOtherCardFileSystemThroughFuse(volume.fileSystem, udevType)));
    if (!served)
        return refuse(QStringLiteral("not a FAT volume: ") + volume.root + QStringLiteral(" (") + volume.fileSystem
                      + QLatin1Char(')'));
    Target t;
    t.kind = Target::Real;
    t.volume = volume;
    return t;
}

Target resolveTarget(const QString &argument, Command command)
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
        if (!simulated) {
            // udev is asked only about a fuseblk mount with a nonzero device number. Otherwise the
            // type stays empty, which makes realTarget refuse a fuseblk volume.
            const QString udevType = v.fileSystem == QLatin1String("fuseblk") && v.deviceNumber != 0
                                         ? platform::readUdevIds(QStringLiteral("/run/udev/data"), v.deviceNumber).type
                                         : QString();
            return realTarget(v, command, udevType);
        }
        if (!v.removable)
            return refuse(QStringLiteral("not a removable volume: ") + root);
        // The root's trailing slash is cut off first: with it the link would be followed, and the
        // folder behind it examined instead.
        if (QFileInfo(root.left(root.size() - 1)).isSymLink())
            return refuse(QStringLiteral("the card's root is a link: ") + root);
        Target t;
        t.volume = v;
        t.kind = Target::Simulated;
        return t;
    }
    return refuse(QStringLiteral("not a memory card's root: ") + argument);
}

QByteArray noFollowPath(const QString &path)
{
    return platform::withoutTrailingSlashes(QFile::encodeName(path));
}

} // namespace diskprep
