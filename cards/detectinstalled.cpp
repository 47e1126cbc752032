/*
 * Recognises navigation software on a card by probing fixed folder layouts, and lists the files by
 * which a recognised one is known. The probes run in a fixed order and don't exclude one another
 * in general, so a card can yield several results, each with its own kind and folder. A match
 * needs a key folder with at least one key file, and most layouts also ask for a certain program
 * to be present or absent. The card's root is filled in after the last probe.
 */
#include "cards/detectinstalled.h"

#include "cards/keyfiles.h"
#include "core/appglobals.h"
#include "platform/driveroot.h"
#include "platform/listingcache.h"

#include <QDir>

namespace {

bool folderExists(const QString &path) { return platform::pathKind(path) == platform::PathKind::Folder; }

// As on the card's own system, a folder of that name counts as well.
bool fileExists(const QString &path) { return platform::pathKind(path) != platform::PathKind::Missing; }

using cards::cardPath;

// The "program folder" test of the Navngo-like and general probes.
bool programFolderMatches(const QString &folder, const QString &name)
{
    if (!folderExists(folder))
        return false;
    // HasKeyFiles answers true for a missing folder, so the folder test has to stand beside it
    // here and in the probes below. For "Navngo" a match needs Navngo/Map with a key file in it
    // and Navngo/Navngo.exe.
    const QString map = cardPath(folder, QStringLiteral("Map"));
    return folderExists(map) && fileExists(cardPath(folder, name + QStringLiteral(".exe")))
           && HasKeyFiles(map);
}

} // namespace

bool HasKeyFiles(const QString &folder)
{
    if (!folderExists(folder))
        return true;
    return !cards::keyFileNames(folder).isEmpty();
}

QList<BaseVelmorInstalledInfo *> DetectInstalled(QString root)
{
    QList<BaseVelmorInstalledInfo *> found;
    // An empty root would be probed as the current folder.
    if (root.isEmpty())
        return found;
    // Every folder below is listed once for all the probes.
    const platform::ListingCache listings;

    // One trailing separator goes: "/media/card/" becomes "/media/card", and "/" becomes empty.
    if (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    else if (root.endsWith(QLatin1Char('\\')))
        root.chop(1);
    const QString R = root;
    // For the root "/" the stripped R is empty, which is right for joining names to it but not for
    // listing it, so the listing and CardRoot use this form.
    const QString listable = R.isEmpty() ? QStringLiteral("/") : R;

    // 1. carinfo, in any letter case (the exact spelling first), not hidden.
    const QStringList subFolders = platform::visibleFolders(listable);
    QString carinfoName;
    // A variant spelling is taken only while nothing is chosen, but the exact one replaces it: of
    // "CARINFO", "CarInfo" and "carinfo" the last wins, and without it "CARINFO" stays.
    for (const QString &name : subFolders) {
        if (name == QLatin1String("carinfo")
            || (carinfoName.isEmpty()
                && name.compare(QLatin1String("carinfo"), Qt::CaseInsensitive) == 0))
            carinfoName = name;
    }
    if (!carinfoName.isEmpty()) {
        const QString carinfo = R + QDir::separator() + carinfoName;
        if (!cards::keyFileNames(carinfo).isEmpty()) {
            // This layout is described by the folder that holds carinfo, as an absolute path, and
            // not by carinfo itself.
            QDir parent(carinfo);
            parent.cdUp();
            found.append(new VelmorInstalledInfo2(parent.absolutePath()));
        }
    }

    // 2. Program folders.
    for (const char *name : {"Navngo", "MobileNavigator", "Litenav", "Polnav6"}) {
        const QString n = QLatin1String(name);
        const QString folder = cardPath(R, n);
        // The kind is the folder's name in lower case, so "MobileNavigator" is reported as
        // "mobilenavigator".
        if (programFolderMatches(folder, n))
            found.append(new VelmorInstalledInfo1(folder, n.toLower()));
    }

    // 3. Gps_byd/MIPS.
    {
        const QString folder = cardPath(R, QStringLiteral("Gps_byd/MIPS"));
        const QString map = cardPath(folder, QStringLiteral("Map"));
        if (folderExists(map) && fileExists(cardPath(folder, QStringLiteral("Startup.exe")))
            && HasKeyFiles(map))
            found.append(new VelmorInstalledInfo3(folder));
    }

    // 4. Velmor without its Windows program: the Android installation.
    {
        const QString folder = cardPath(R, QStringLiteral("Velmor"));
        const QString map = cardPath(folder, QStringLiteral("Map"));
        // Velmor.exe decides between this probe and the general one in step 7: both look at the
        // Velmor folder, but this one needs the program absent and that one needs it present, so
        // the folder is never reported twice.
        if (folderExists(map) && !fileExists(cardPath(folder, QStringLiteral("Velmor.exe")))
            && HasKeyFiles(map))
            found.append(new VelmorInstalledInfo1(folder, QStringLiteral("velmor_android")));
    }

    // 5. velmor_android_info without either program.
    {
        const QString folder = cardPath(R, QStringLiteral("velmor_android_info"));
        const QString map = cardPath(folder, QStringLiteral("Map"));
        if (folderExists(map)
            && !fileExists(cardPath(folder, QStringLiteral("velmor_android_info.exe")))
            && !fileExists(cardPath(folder, QStringLiteral("velmor.exe"))) && HasKeyFiles(map))
            found.append(new VelmorInstalledInfo1(folder, QStringLiteral("velmor_android")));
    }

    // 6. Map/Map with Navigator.exe.
    {
        // The outer Map is the installation's folder, the inner one holds the key files.
        const QString folder = cardPath(R, QStringLiteral("Map"));
        const QString map = cardPath(folder, QStringLiteral("Map"));
        if (folderExists(map) && fileExists(cardPath(folder, QStringLiteral("Navigator.exe")))
            && HasKeyFiles(map))
            found.append(new VelmorInstalledInfo1(folder, QStringLiteral("navigator")));
    }

    // 7. General program folders.
    for (const char *name : {"Velmor", "Zerezu", "Navitel"}) {
        const QString n = QLatin1String(name);
        const QString folder = cardPath(R, n);
        // Unlike step 2, the three folders share one kind, and only the path tells them apart.
        if (programFolderMatches(folder, n))
            found.append(new VelmorInstalledInfo1(folder, QStringLiteral("velmor_general")));
    }

    // The constructors above get the installation's folder and not the card's root as such, so it
    // is set here for every result.
    for (BaseVelmorInstalledInfo *info : qAsConst(found))
        info->CardRoot = listable;
    return found;
}

QString KeyFolderName(const QString &kind)
{
    return kind == QLatin1String("carinfo") ? QStringLiteral("carinfo") : QStringLiteral("Map");
}

QStringList RecognitionFiles(BaseVelmorInstalledInfo &info)
{
    const platform::ListingCache listings;
    const QString installPath = info.InstallPath();
    const QString keyFolder = cards::cardPath(installPath, KeyFolderName(info.Kind()));
    QStringList files = BaseVelmorInstalledInfo::ListKeyFiles(keyFolder);
    if (info.Kind() == QLatin1String("carinfo")) {
        // Added by name without a look at the card, so the path may have no file behind it.
        files << cards::cardPath(keyFolder, QStringLiteral("package.lst"));
    } else {
        for (const QString &name : platform::visibleFiles(installPath)) {
            // Takes every program in the folder, in any letter case, and not just the one its
            // probe asked for.
            if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
                files << platform::joinPath(installPath, name);
        }
    }
    return files;
}
