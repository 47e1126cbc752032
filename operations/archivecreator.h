// Packing a folder's contents into an archive, apart from the tool.
#pragma once

#include "core/baseasyncworker.h"

class ArchiveCreator : public BaseAsyncWorker {
    Q_OBJECT
public:
    QString ArchivePath;
    QString SourceDir;
};
