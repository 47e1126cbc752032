// Where the external tools lie: "external tools" beside the program.
#pragma once

#include <QString>

// The program folder, "external tools", the tool's sub-folder and file,
// in native separators.
QString ExternalToolPath(const QString &subFolder, const QString &file);

QString SevenZipPath();  // external tools/7z/7z
QString WgetPath();      // external tools/wget/wget
QString CopyToolPath();  // external tools/ifileop copy/copy
