// Downloads with GNU Wget into a ".part" file that a later run continues.
#pragma once

#include "operations/downloadrate.h"
#include "operations/downloaddigest.h"
#include "operations/webfiledownloader.h"

#include <QStringList>

class QProcess;

// How long a download may hang, given to Wget on its command line (where no
// configuration file can change it) and watched from outside as well.
struct WgetBounds {
    int tries = 5;
    int waitRetrySeconds = 10;  // longest pause between two tries
    int dnsTimeoutSeconds = 30;
    int connectTimeoutSeconds = 30;
    int readTimeoutSeconds = 60; // no data for this long fails a try
    // A Wget that prints nothing for longer than any of its own waits
    // allows (plus this margin) is ended and the run reported as timed out.
    int silenceMarginSeconds = 30;
    // Watched from outside: Wget's own limit on speed is an upper one.
    LowestRate lowestRate;

    QStringList arguments() const;
    qint64 silenceLimitMs() const;
};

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
    WgetBounds Bounds;
    // After a successful Run: the saved file's MD5, taken while Wget wrote
    // it (none when that reading cannot be trusted).
    TakenDigest Digest;

public slots:
    void CloseExternalProcess();
};
