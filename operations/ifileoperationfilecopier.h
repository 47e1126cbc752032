// Copies by running the console copy tool and reading its lines.
#pragma once

#include "operations/basefilecopier.h"
#include "operations/toolprocess.h"

class QProcess;

class IFileOperationFileCopier : public BaseFileCopier {
    Q_OBJECT
public:
    IFileOperationFileCopier();
    ~IFileOperationFileCopier() override;

    bool Run() override;
    // Leaves a running tool alone: a half-done copy is worse than a slow one.
    bool Stop() override { return true; }

    QProcess *ExternalProcess = nullptr;
    // Longest silence of the tool's progress lines before it is ended as
    // timed out.
    qint64 SilenceMs = ToolSilence::copyToolMs;
    // The program run; CopyToolPath() unless a test points it elsewhere.
    QString ToolPath;

    // A folder as the tool takes it: native separators, no trailing one.
    static QString ToolArgument(const QString &folder);
};
