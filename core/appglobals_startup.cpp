// Start-with-the-desktop entries: the "startup" copy of the program and its
// autostart entry.
#include "core/appglobals.h"
#include "core/logger.h"
#include "core/programarguments.h"
#include "core/startupentry.h"
#include "core/utility.h"
#include "platform/autostart.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {
const char entryName[] = "VelmorRENEW";

// programName: the program's own file in the top folder; empty in a
// sub-folder, where every executable is one of the program's tools.
bool isProgramFile(const QFileInfo &info, const QString &programName)
{
    static const QStringList suffixes = {QStringLiteral("exe"), QStringLiteral("dll"), QStringLiteral("jpg"),
                                         QStringLiteral("ico"), QStringLiteral("so")};
    if (suffixes.contains(info.suffix(), Qt::CaseInsensitive))
        return true;
    // Versioned shared libraries (libx.so.5).
    if (info.fileName().contains(QLatin1String(".so."), Qt::CaseInsensitive))
        return true;
    if (programName.isEmpty())
        return info.isExecutable();
    // The manifest carries the installation's titles and agent id: without
    // it the copy started at log-in would show and fetch another brand's.
    if (info.fileName() == programName + QStringLiteral(".mnf"))
        return true;
    // Executables without a suffix beside the program (a build folder's
    // other programs and tests) are not the program's files.
    return info.fileName() == programName && info.isExecutable();
}

void copyFolder(const QString &source, const QString &destination, const QString &programName)
{
    const QDir from(source);
    if (!from.exists())
        return;
    const QFileInfoList folders = from.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    const QString destinationPath = QDir::cleanPath(QDir(destination).absolutePath()) + QLatin1Char('/');
    for (const QFileInfo &folder : folders) {
        const QString target = destination + QLatin1Char('/') + folder.fileName();
        // The data folder may lie inside the program folder: the copy must
        // not copy itself into itself without end.
        if (destinationPath.startsWith(QDir::cleanPath(folder.absoluteFilePath()) + QLatin1Char('/')))
            continue;
        if (folder.isSymLink()) {
            QFile::link(folder.symLinkTarget(), target);
            continue;
        }
        QDir().mkpath(target);
        copyFolder(folder.filePath(), target, QString());
    }
    const QFileInfoList files = from.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo &file : files) {
        const QString target = destination + QLatin1Char('/') + file.fileName();
        if (!isProgramFile(file, programName) || QFileInfo(target).exists() || QFileInfo(target).isSymLink())
            continue;
        // A link (the tools beside the program) stays a link.
        if (file.isSymLink())
            QFile::link(file.symLinkTarget(), target);
        else
            QFile::copy(file.filePath(), target);
    }
}

bool usableFolder(const QString &folder)
{
    return !folder.isEmpty() && QDir::isAbsolutePath(folder);
}

bool failSetting()
{
    LogConsoleOnly(QStringLiteral("Error setting startup"), 0);
    return false;
}
} // namespace

StartupEntry::Places StartupEntry::programPlaces()
{
    Places places;
    places.programFile = QCoreApplication::applicationFilePath();
    places.dataPath = Utility::DataPath();
    places.autostartFolder = platform::autostartFolder();
    return places;
}

QString StartupEntry::startupFolder(const Places &places)
{
    if (!usableFolder(places.dataPath))
        return QString();
    return places.dataPath + QStringLiteral("/startup");
}

QString StartupEntry::launcherPath(const Places &places)
{
    const QString folder = startupFolder(places);
    if (folder.isEmpty())
        return QString();
    // The copy keeps the program's name and is itself started with "resident".
    return folder + QLatin1Char('/') + QFileInfo(places.programFile).fileName();
}

QString StartupEntry::shortcutPath(const QString &autostartFolder)
{
    return autostartFolder + QLatin1Char('/') + QLatin1String(entryName) + QStringLiteral(".desktop");
}

QString StartupEntry::batchFilePath(const QString &autostartFolder)
{
    return autostartFolder + QStringLiteral("/start-velmor-updater.bat");
}

void StartupEntry::copyProgramFiles(const QString &source, const QString &destination, const QString &programName)
{
    copyFolder(source, destination, programName);
}

bool StartupEntry::add(const Places &places, bool resident)
{
    const QString folder = startupFolder(places);
    if (folder.isEmpty() || !usableFolder(places.autostartFolder)) {
        qCritical() << "no data folder or autostart folder for the startup entry";
        return failSetting();
    }

    const QString programDir = QFileInfo(places.programFile).absolutePath();
    if (!resident && QDir::cleanPath(programDir).toLower() != QDir::cleanPath(folder).toLower()) {
        if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
            const bool removed = places.removeTree ? places.removeTree(folder) : QDir(folder).removeRecursively();
            // Old and new program files must never mix.
            if (!removed || QFileInfo::exists(folder)) {
                qCritical() << "cannot remove the old startup copy " << folder;
                return failSetting();
            }
        }
        QDir().mkpath(folder);
        copyProgramFiles(programDir, folder, QFileInfo(places.programFile).fileName());
    }

    const QString launcher = launcherPath(places);
    if (!QFileInfo::exists(launcher)) {
        qCritical() << "silent luncher file " << launcher << " not exists";
        return failSetting();
    }

    const QString shortcut = shortcutPath(places.autostartFolder);
    if (QFileInfo::exists(shortcut))
        QFile::remove(shortcut);
    if (!platform::writeDesktopEntry(shortcut, QLatin1String(entryName), launcher, {QStringLiteral("resident")})) {
        qCritical() << "cannot create shortcut file to " << launcher << " in " << shortcut;
        return failSetting();
    }
    return true;
}

bool StartupEntry::remove(const QString &autostartFolder)
{
    if (!usableFolder(autostartFolder)) {
        LogConsoleOnly(QStringLiteral("Error removing startup"), 0);
        return false;
    }
    for (const QString &path : {batchFilePath(autostartFolder), shortcutPath(autostartFolder)}) {
        if (!platform::removeEntry(path)) {
            LogConsoleOnly(QStringLiteral("Error removing startup"), 0);
            return false;
        }
    }
    return true;
}

void AppGlobals::CopyProgramFiles(QString source, QString destination)
{
    StartupEntry::copyProgramFiles(source, destination,
                                   QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

bool AppGlobals::AddToStartup()
{
    return StartupEntry::add(StartupEntry::programPlaces(), hasProgramArgument(QStringLiteral("resident")));
}

bool AppGlobals::RemoveFromStartup()
{
    return StartupEntry::remove(platform::autostartFolder());
}
