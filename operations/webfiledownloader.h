// Downloading one address into one file, apart from the tool.
#pragma once

#include "core/baseasyncworker.h"

class WebFileDownloader : public BaseAsyncWorker {
    Q_OBJECT
public:
    QString UrlToDownload;
    QString PathToSave;
};
