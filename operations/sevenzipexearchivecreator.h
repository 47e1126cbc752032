// Packs a folder's contents into an archive with the 7-Zip program.
#pragma once

#include "operations/archivecreator.h"
#include "operations/toolprocess.h"

#include <functional>

class QProcess;

class SevenzipExeArchiveCreator : public ArchiveCreator {
    Q_OBJECT
public:
    SevenzipExeArchiveCreator();
    ~SevenzipExeArchiveCreator() override;

    bool Run() override;
    bool CheckParameters() override;
    bool Stop() override;

    // 7-Zip's warning (exit code 1) counts as success.
    bool AcceptWarnings = true;
    // Longest silence of 7-Zip's progress before it is ended as timed out.
    qint64 SilenceMs = ToolSilence::sevenZipMs;
    // 7-Zip's compression level ("-mx=N", 0 stores the files as they are);
    // -1 leaves 7-Zip's default.
    int CompressionLevel = -1;
    // Asked while 7-Zip runs (from the creator's thread); true ends it and
    // fails the run.
    std::function<bool()> EndNow;
    QProcess *ExternalProcess = nullptr;
    // The program run; SevenZipPath() unless a test points it elsewhere.
    QString ToolPath;

    // Where the archive is written before it takes its name: beside it,
    // with its extension kept so that 7-Zip picks the same format.
    static QString PartialPath(const QString &archivePath);
};
