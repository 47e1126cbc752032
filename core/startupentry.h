// Start with the desktop session: a copy of the program files in the data
// folder's "startup" folder and an autostart entry that starts that copy with
// "resident". AppGlobals' start-up statics run these on the program's own
// places; tests pass places of their own.
#pragma once

#include <QString>
#include <functional>

namespace StartupEntry {

struct Places {
    QString programFile;     // the running program's file
    QString dataPath;        // the data folder; "" when it could not be made
    QString autostartFolder; // where the entry goes
    // Removes the old startup copy; true when nothing is left of it.
    std::function<bool(const QString &folder)> removeTree;
};

// The places of the running program.
Places programPlaces();

QString startupFolder(const Places &places);  // dataPath + "/startup"; "" without data path
QString launcherPath(const Places &places);   // the startup copy of the program file
QString shortcutPath(const QString &autostartFolder);
QString batchFilePath(const QString &autostartFolder);

// Copies the sub-folders recursively and, in each folder, the program's
// kind of files: *.exe, *.dll, *.jpg, *.ico (any letter case) and shared
// libraries; executables of the sub-folders (the external tools); in source
// itself, of the executables only programName and its branding manifest
// (programName + ".mnf"), since other programs may lie beside it. Links are
// copied as links. Existing files stay.
void copyProgramFiles(const QString &source, const QString &destination, const QString &programName);

// Refreshes the startup copy (unless resident, or running from it), then
// writes the entry. False, with a critical message and a console log line,
// when a step fails; with no data folder nothing is touched.
bool add(const Places &places, bool resident);

// True when neither the entry nor the old batch file remains.
bool remove(const QString &autostartFolder);

} // namespace StartupEntry
