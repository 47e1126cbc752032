// Unpacks an archive with the 7-Zip program, once its entries are known to
// stay inside the destination and to fit into its free space.
#pragma once

#include "operations/archiveextractor.h"
#include "operations/toolprocess.h"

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
    // Longest silence of 7-Zip's progress before it is ended as timed out.
    qint64 SilenceMs = ToolSilence::sevenZipMs;
    QProcess *ExternalProcess = nullptr;
    // The program run; SevenZipPath() unless a test points it elsewhere.
    QString ToolPath;

private:
    bool failRun(const SevenZipRun &run);
    void newProcess();
};
