// Readies a memory card before an update is copied onto it: the base of the
// disk-check and the format preparer, and the one run of their programs.
#pragma once

#include "core/baseasyncworker.h"
#include "operations/toolprocess.h"
#include "platform/volumes.h"

#include <QStringList>

#include <optional>

class MemoryCardPrepairer : public BaseAsyncWorker {
public:
    // The card's root as the drive list holds it.
    QString DrivePath;
    // The card the update recognised at DrivePath, told by its medium (a
    // card reader keeps its device when its card is changed): the card there
    // is compared with it before anything is read for the preparation and
    // again right before the card's program starts, which is told it too.
    // None: whatever card is there.
    std::optional<platform::Volume> Recognised;
    // polkit's actions whose grant polkit did not keep when an earlier
    // program asked the owner for it: the card's program does not ask the
    // owner for them again.
    QStringList NotKept;

    // The environment by which the card's program is told the card:
    // VELMOR_CARD_MEDIUM, VELMOR_CARD_DEVICE, VELMOR_CARD_UUID and
    // VELMOR_CARD_LABEL, and NotKept as VELMOR_CARD_NOT_KEPT (separated by
    // commas).
    static constexpr const char *CardMediumVariable = "VELMOR_CARD_MEDIUM";
    static constexpr const char *CardDeviceVariable = "VELMOR_CARD_DEVICE";
    static constexpr const char *CardUuidVariable = "VELMOR_CARD_UUID";
    static constexpr const char *CardLabelVariable = "VELMOR_CARD_LABEL";
    static constexpr const char *NotKeptVariable = "VELMOR_CARD_NOT_KEPT";

protected:
    // Why the card at root is not Recognised, on its medium ("" when it is,
    // or when nothing was recognised).
    QString anotherCardAt(const QString &root) const;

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
    // timeoutSeconds for its end (then kills it) and logs its output. The
    // program is told Recognised in its environment.
    ToolRun RunSystemProgram(QProcess *&process, const QString &program, const QString &name, int timeoutSeconds,
                             const QStringList &arguments, const QByteArray &input = QByteArray());
};
