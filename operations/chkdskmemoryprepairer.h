// Checks the card's file system with the system's disk check, once with /F
// and, when that run fails, once more with /F /X.
#pragma once

#include "operations/memorycardprepairer.h"

class QProcess;

class ChkdskMemoryPrepairer : public MemoryCardPrepairer {
    Q_OBJECT
public:
    ~ChkdskMemoryPrepairer() override;

    bool Run() override;
    // Whether the disk check program exists.
    bool CheckParameters() override;
    // Ends a running disk check.
    bool Stop() override;

    // One run; true on any normal exit, whatever its exit code.
    bool RunChkdsk(int timeout, const QStringList &arguments);

    QProcess *ExternalProcess = nullptr;

    // system32/chkdsk of the system folder.
    static QString ProgramPath();
};
