// Unpacks an archive with the 7-Zip program, once its entries are known to
// stay inside the destination and to fit into its free space.
#pragma once

#include "operations/archiveextractor.h"

class QProcess;
struct SevenZipRun;

class SevenzipExeArchiveExtractor : public ArchiveExtractor {
public:
    SevenzipExeArchiveExtractor();
    ~SevenzipExeArchiveExtractor() override;

    bool Run() override;
    bool CheckParameters() override;
    bool Stop() override;

    // Exit code 1 (7-Zip's warning) counts as success. Off: a warning in an
    // extraction can mean a damaged file.
    bool AcceptWarnings = false;
    QProcess *ExternalProcess = nullptr;
    // The program run; SevenZipPath() unless a test points it elsewhere.
    QString ToolPath;

private:
    bool failRun(const SevenZipRun &run);
    void newProcess();
};
