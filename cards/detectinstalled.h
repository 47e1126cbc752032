// Which installations of the navigation software a card holds.
#pragma once

#include "cards/installedinfo.h"

#include <QList>
#include <QString>

// One new object per recognised layout, in probe order; the caller owns and
// frees them. Empty for an empty root, a missing root or a card without a
// recognised layout.
QList<BaseVelmorInstalledInfo *> DetectInstalled(QString root);

// True when folder holds at least one key file, and also when it is missing.
bool HasKeyFiles(const QString &folder);
