// Where the external tools lie: "external tools" beside the program; the
// system's own programs (disk check, format) in system32 of "windir".
#pragma once

#include <QString>

// The program folder, "external tools", the tool's sub-folder and file,
// in native separators.
QString ExternalToolPath(const QString &subFolder, const QString &file);

QString SevenZipPath();  // external tools/7z/7z
QString WgetPath();      // external tools/wget/wget
QString CopyToolPath();  // external tools/ifileop copy/copy

// The folder that "windir" names; without it the stand-ins folder beside
// the program.
QString SystemFolder();
// SystemFolder()/system32/file, in native separators.
QString SystemProgramPath(const QString &file);
