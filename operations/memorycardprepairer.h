// Readies a memory card before an update is copied onto it: the base of the
// disk-check and the format preparer, and the one run of their programs.
#pragma once

#include "core/baseasyncworker.h"
#include "operations/toolprocess.h"

#include <QStringList>

class MemoryCardPrepairer : public BaseAsyncWorker {
public:
    // The card's root as the drive list holds it.
    QString DrivePath;

protected:
    // Leaves the card at root when the program's working folder is on it:
    // the card's program unmounts it, which a working folder there stops.
    static void LeaveCard(const QString &root);

    struct ToolRun {
        ToolProcess::Outcome outcome = ToolProcess::Outcome::NotStarted;
        int exitCode = -1;
        QByteArray output;  // standard output and error, merged
    };

    // Starts program (logged as name) with the arguments on a new process
    // object kept in process, standard error merged into its output, input
    // written to its standard input right after the start; waits at most
    // timeoutSeconds for its end (then kills it) and logs its output.
    static ToolRun RunSystemProgram(QProcess *&process, const QString &program, const QString &name,
                                    int timeoutSeconds, const QStringList &arguments,
                                    const QByteArray &input = QByteArray());
};
