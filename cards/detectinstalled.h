// Which installations of the navigation software a card holds.
#pragma once

#include "cards/installedinfo.h"

#include <QList>
#include <QString>
#include <QStringList>

// One new object per recognised layout, in probe order; the caller owns and
// frees them. Empty for an empty root, a missing root or a card without a
// recognised layout.
QList<BaseVelmorInstalledInfo *> DetectInstalled(QString root);

// True when folder holds at least one key file, and also when it is missing.
bool HasKeyFiles(const QString &folder);

// The key folder's name of an installation of kind ("carinfo", else "Map").
QString KeyFolderName(const QString &kind);

// What the recognition tests of the installation info: its key files, and
// "package.lst" or the programs beside it; a format keeps them whatever
// their size, so that an erased card still reads as the release it held.
QStringList RecognitionFiles(BaseVelmorInstalledInfo &info);
