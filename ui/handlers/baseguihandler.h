// Base of every operation handler: the operation's questions on the GUI
// thread, then in RunAsync its announcement to the service, its work, the
// report of its outcome and exactly one result for the main window.
#pragma once

#include "ui/handlers/operationresult.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

class BaseAsyncWorker;

// Operation type codes sent with the announcement.
namespace OperationTypes {
constexpr int Update = 0x100000;
constexpr int Backup = 0x200000;
constexpr int Restore = 0x300000;
constexpr int DriveScan = 0x400000;
constexpr int UpdateLookup = 0x500000;
} // namespace OperationTypes

// How long the work took, as the result and the log give it.
struct OperationDuration
{
    qint64 minutes = 0;
    qint64 seconds = 0;
    qint64 milliseconds = 0;

    static OperationDuration fromMilliseconds(qint64 elapsed);
    // The success message: minutes and seconds, no leading zeros.
    QString successMessage() const;
};

class BaseGuiHandler : public QObject
{
    Q_OBJECT

public:
    explicit BaseGuiHandler(QObject *parent = nullptr);
    ~BaseGuiHandler() override;

    // Null until the service gave the operation an id.
    QUuid OperationId;
    // Set when the user backed out of the questions, or by a stop request.
    bool Cancelled = false;

    // Questions and file dialogs, on the GUI thread before the handler moves
    // to its thread; may set Cancelled.
    virtual void Prepare() = 0;
    virtual int OperationType() = 0;
    virtual bool ReportsToService() = 0;
    // The operation's work, in the handler's thread; never null.
    virtual std::unique_ptr<WorkResult> DoWork() = 0;

signals:
    void StatusChanged(QString status);
    // A fraction 0..1, or -1 while no fraction can be given.
    void ProgressChanged(double progress);
    void OperationCancelled();
    // Once per handler, as RunAsync's last act; the receiver owns both.
    void OperationFinished(BaseGuiHandler *sender, OperationResult *result);

public slots:
    // The whole operation. A second call does nothing.
    void RunAsync();
    void OnOperationStoped();

protected:
    // A worker's run as every handler makes it: the worker's status and
    // progress become the handler's, then CheckParameters and, when that
    // passes, Run. On failure the worker's three texts go into work and its
    // detail into the log files (code 0). True when the work succeeded.
    bool RunWorker(BaseAsyncWorker &worker, WorkResult &work);

private:
    // The work, its failures and exceptions turned into a result.
    std::unique_ptr<WorkResult> runWork();

    bool ran = false;
};
