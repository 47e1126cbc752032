// Downloads with GNU Wget into a ".part" file that a later run continues.
#pragma once

#include "operations/webfiledownloader.h"

class QProcess;

class WgetDownloader : public WebFileDownloader {
    Q_OBJECT
public:
    WgetDownloader();
    ~WgetDownloader() override;

    bool Run() override;
    bool CheckParameters() override;
    bool Stop() override;

    QString LastSpeed;
    QProcess *ExternalProcess = nullptr;
    // The program run; WgetPath() unless a test points it elsewhere.
    QString ToolPath;

public slots:
    void CloseExternalProcess();
};
