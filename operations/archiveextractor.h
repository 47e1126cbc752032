// Unpacking an archive into an existing folder, apart from the tool.
#pragma once

#include "core/baseasyncworker.h"

class ArchiveExtractor : public BaseAsyncWorker {
    Q_OBJECT
public:
    QString ArchivePath;
    QString DestinationDir;
};
