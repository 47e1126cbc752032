/*
 * Answers questions about one recognised layout by going back to the card on each call; the
 * objects keep only paths and a kind, never a result. The layouts differ in which folder holds the
 * key files, where the version marker is read and which files count as the user's. Layouts 1 and 3
 * take the marker from the newest key file, layout 2 from its package list. CardRoot bounds the
 * reading of file text, so it must be set before the first question that reads a file.
 */
#include "cards/installedinfo.h"

#include "cards/keyfiles.h"
#include "platform/listingcache.h"

#include <QDir>

namespace {

QString mapFolder(const QString &layoutPath)
{
    return cards::cardPath(layoutPath, QStringLiteral("Map"));
}

QString carinfoFolder(const QString &layoutPath)
{
    return cards::cardPath(layoutPath, QStringLiteral("carinfo"));
}

// Plain, not hidden files of a folder matching the filters, as full paths.
QStringList plainFiles(const QString &folder, const QStringList &filters = {})
{
    const platform::NameFilter filter(filters);
    QStringList paths;
    for (const QString &name : platform::visibleFiles(folder, &filter))
        paths.append(folder + QDir::separator() + name);
    return paths;
}

// Key files come first, then the plain files of "User"; a missing folder name stays as written in
// the path.
QStringList userFilesOf(const QString &layoutPath, const QString &keyFolder)
{
    return BaseVelmorInstalledInfo::ListKeyFiles(keyFolder)
           + plainFiles(cards::cardPath(layoutPath, QStringLiteral("User")));
}

} // namespace

// --- Layout 1: a program folder holding "Map" ---

VelmorInstalledInfo1::VelmorInstalledInfo1(const QString &path, const QString &kind)
    : LayoutPath(path), LayoutKind(kind)
{
}

QString VelmorInstalledInfo1::RootPath() { return LayoutPath; }
QString VelmorInstalledInfo1::InstallPath() { return LayoutPath; }

QString VelmorInstalledInfo1::NewestKeyFile()
{
    // The folder is listed and its key files are read again on each call, so a changed card shows
    // at once.
    return SelectNewestKeyFile(ListKeyFiles(mapFolder(LayoutPath)), readingRoot(LayoutPath));
}

QString VelmorInstalledInfo1::Kind() { return LayoutKind; }

QString VelmorInstalledInfo1::InstalledVersion()
{
    // With no key file the path is "", and the version is then "" without any reading.
    return cards::versionMarkerOf(readingRoot(LayoutPath), NewestKeyFile(), cards::maxKeyFileBytes);
}

QStringList VelmorInstalledInfo1::UserFiles()
{
    // The layout folder is asked about twice below; one listing serves both.
    const platform::ListingCache listings;
    // Only this layout adds the program files lying directly in its folder.
    return userFilesOf(LayoutPath, mapFolder(LayoutPath))
           + plainFiles(LayoutPath, {QStringLiteral("*.exe")});
}

// --- Layout 2: "carinfo" in the card root ---

VelmorInstalledInfo2::VelmorInstalledInfo2(const QString &path)
{
    if (path.isEmpty())
        return;
    const QChar sep = QDir::separator();
    QString normal = path;
    normal.replace(QLatin1Char('/'), sep);
    normal.replace(QLatin1Char('\\'), sep);
    // Trimming must come before the separator test: with "/" as separator, "/media/card/ " becomes
    // "/media/card/" and then "/media/card". A bare "/" ends as "", which cardPath looks up as the
    // root.
    normal = normal.trimmed();
    if (normal.endsWith(sep))
        normal.chop(1);
    LayoutPath = normal;
}

QString VelmorInstalledInfo2::RootPath() { return LayoutPath; }
QString VelmorInstalledInfo2::InstallPath() { return LayoutPath; }

QString VelmorInstalledInfo2::NewestKeyFile()
{
    return SelectNewestKeyFile(ListKeyFiles(carinfoFolder(LayoutPath)), readingRoot(LayoutPath));
}

QString VelmorInstalledInfo2::Kind() { return QStringLiteral("carinfo"); }

QString VelmorInstalledInfo2::InstalledVersion()
{
    // The marker does not depend on the key files here, and the package list has the larger size
    // limit.
    return cards::versionMarkerOf(readingRoot(LayoutPath),
                                  cards::cardPath(carinfoFolder(LayoutPath), QStringLiteral("package.lst")),
                                  cards::maxPackageListBytes);
}

QStringList VelmorInstalledInfo2::UserFiles()
{
    // No filter is given, so key files in this folder are part of the result too.
    return plainFiles(carinfoFolder(LayoutPath));
}

// --- Layout 3: "Gps_byd/MIPS" ---

VelmorInstalledInfo3::VelmorInstalledInfo3(const QString &path) : LayoutPath(path) {}

QString VelmorInstalledInfo3::RootPath() { return LayoutPath; }
QString VelmorInstalledInfo3::InstallPath() { return LayoutPath; }

QString VelmorInstalledInfo3::NewestKeyFile()
{
    return SelectNewestKeyFile(ListKeyFiles(mapFolder(LayoutPath)), readingRoot(LayoutPath));
}

QString VelmorInstalledInfo3::Kind() { return QStringLiteral("byd"); }

QString VelmorInstalledInfo3::InstalledVersion()
{
    return cards::versionMarkerOf(readingRoot(LayoutPath), NewestKeyFile(), cards::maxKeyFileBytes);
}

QStringList VelmorInstalledInfo3::UserFiles()
{
    // "Map" and "User" are both looked up in the layout folder, so one listing can serve both.
    const platform::ListingCache listings;
    return userFilesOf(LayoutPath, mapFolder(LayoutPath));
}
