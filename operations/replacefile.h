// Giving a finished file (a download, a new archive) its final name.
#pragma once

#include <QString>

// Renames source to target in one step, replacing a file that target names:
// at every moment target is either the old file or the new one. False (and
// *error set) when the rename fails; source is then left where it was.
bool ReplaceFile(const QString &source, const QString &target, QString *error = nullptr);
