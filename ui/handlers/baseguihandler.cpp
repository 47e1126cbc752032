/*
 * Runs one operation from start to end and reports the outcome through OperationFinished.
 * RunAsync() does its steps in sequence on the calling thread: it gets an id from the service if
 * the operation is reported, calls the subclass's DoWork() through runWork(), reports the outcome
 * and builds the result. A DoWork() can hand its worker to RunWorker(), which relays progress and
 * copies the error texts of a failure. Cancelling before the run skips both the service and the
 * work; during it, the OperationCancelled signal has to reach the worker.
 */
#include "ui/handlers/baseguihandler.h"

#include "core/baseasyncworker.h"
#include "core/logger.h"
#include "core/utility.h"
#include "service/serviceclient.h"
#include "ui/form/mainform.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QWidget>

#include <exception>

namespace {
// Parses to a null QUuid, which switches the closing report off.
const QString nullIdText = QStringLiteral("00000000-0000-0000-0000-000000000000");
} // namespace

// 125250 ms give 2 minutes, 5 seconds and 250 milliseconds.
OperationDuration OperationDuration::fromMilliseconds(qint64 elapsed)
{
    OperationDuration duration;
    duration.minutes = elapsed / 60000;
    duration.seconds = (elapsed % 60000) / 1000;
    duration.milliseconds = elapsed % 1000;
    return duration;
}

// The milliseconds are left out: 125250 ms read 2:5.
QString OperationDuration::successMessage() const
{
    return QStringLiteral("عملیات با موفقیت در طول ") + QString::number(minutes) + QLatin1Char(':')
           + QString::number(seconds) + QStringLiteral(" انجام شد");
}

BaseGuiHandler::BaseGuiHandler(QObject *parent)
    : QObject(parent)
{
}

BaseGuiHandler::~BaseGuiHandler() = default;

// The signal serves a worker already connected to it; the flag serves a RunAsync() that has not
// yet reached its check.
void BaseGuiHandler::OnOperationStoped()
{
    emit OperationCancelled();
    Cancelled = true;
}

// Run() is called only after CheckParameters() has passed, and a failure of either is read from
// the worker's error fields. Success is not set here: the calling DoWork() has to set it when this
// returns true.
bool BaseGuiHandler::RunWorker(BaseAsyncWorker &worker, WorkResult &work)
{
    connect(&worker, &BaseAsyncWorker::StatusChanged, this, &BaseGuiHandler::StatusChanged);
    connect(&worker, &BaseAsyncWorker::ProgressChanged, this, &BaseGuiHandler::ProgressChanged);
    if (worker.CheckParameters() && worker.Run())
        return true;
    work.ErrorTitle = worker.ErrorTitle;
    work.ErrorMessage = worker.ErrorMessage;
    work.ErrorDetail = worker.ErrorDetail;
    Log(worker.ErrorDetail, 0);
    return false;
}

// Does not return null, so RunAsync() reads the result unchecked: an exception and a null from
// DoWork() both become a result with an error title and detail.
std::unique_ptr<WorkResult> BaseGuiHandler::runWork()
{
    std::unique_ptr<WorkResult> work;
    // No exception may leave the slot: the window waits for this result.
    try {
        work = DoWork();
    } catch (const std::exception &error) {
        qCritical().noquote() << "operation failed with an exception:" << error.what();
        work.reset();
    } catch (...) {
        qCritical() << "operation failed with an exception";
        work.reset();
    }
    if (!work) {
        work = std::make_unique<WorkResult>();
        work->ErrorTitle = QStringLiteral("خطا");
        work->ErrorDetail = QStringLiteral("the operation ended without a result");
    }
    return work;
}

void BaseGuiHandler::RunAsync()
{
    // A second call is dropped without an OperationFinished signal.
    if (ran) {
        qWarning() << "an operation handler runs once";
        return;
    }
    ran = true;

    // The starting slot has disabled it already; this keeps any enabling
    // posted before the operation from showing the window usable.
    if (mainWindowUi)
        QMetaObject::invokeMethod(mainWindowUi->centralWidget, "setEnabled", Qt::QueuedConnection,
                                  Q_ARG(bool, false));

    // Asked once, so that fetching the id and sending the closing report follow the same answer.
    const bool reported = ReportsToService();
    auto result = std::make_unique<OperationResult>();

    // A cancelled operation still emits OperationFinished, since the window waits for it, but with
    // ShowDialog off.
    if (Cancelled) {
        result->Severity = OperationResult::Error;
        result->Subject = QStringLiteral("لغو عملیات");
        result->Message = QStringLiteral("عملیات توسط کاربر لغو شد");
        result->ShowDialog = false;
        // release() gives up ownership: the receiver has to delete the result.
        emit OperationFinished(this, result.release());
        return;
    }

    // Stays null if the service gives no id; the operation then runs all the same, just
    // unreported.
    QString idText = nullIdText;
    if (reported) {
        emit StatusChanged(QStringLiteral("در حال برقراری ارتباط با سرور"));
        qInfo() << "getting new operation ID";
        QString answer;
        const service::CallResult call = service::newOperation(
            Utility::CurrentWindowsVersionName(), Utility::MachineGuid().toString(), OperationType(), &answer);
        if (call.ok()) {
            idText = answer;
        } else {
            qCritical() << "unable to get operation ID";
            qCritical().noquote() << call.faultText;
        }
        qInfo() << "operation id is " << idText;
        emit StatusChanged(QString());
    }
    // A text that is no id gives the null id: nothing is reported then.
    OperationId = QUuid(idText);

    // Started after the id request, so the time shown covers the work and not the wait for the
    // service.
    QElapsedTimer timer;
    timer.start();
    const std::unique_ptr<WorkResult> work = runWork();
    const OperationDuration took = OperationDuration::fromMilliseconds(timer.elapsed());
    qInfo() << "Operation finished in " << took.minutes << " min, " << took.seconds << "." << took.milliseconds
            << " sec";

    // A report that cannot be sent is only logged; the result below does not depend on it.
    if (reported && !OperationId.isNull()) {
        service::CallResult call;
        if (work->Success) {
            call = service::markSuccess(idText);
        } else {
            service::FailureReport report;
            report.friendlyMessage = work->ErrorTitle;
            report.detailedMessage = work->ErrorDetail;
            call = service::markFailed(idText, report);
        }
        if (!call.ok())
            qInfo() << "unable to log to server";
    }

    result->TrackingId = trackingIdOf(OperationId);
    result->ShowDialog = work->ShowDialog;
    // A negative number means no drive to select, while 0 is a valid value; without one the result
    // keeps its own default.
    if (work->SelectDrive >= 0)
        result->SelectDrive = work->SelectDrive;
    if (work->Success) {
        result->Severity = OperationResult::Success;
        result->Subject = QStringLiteral("عملیات با موفقیت انجام شد");
        result->Message = took.successMessage();
        if (!work->Note.isEmpty())
            result->Message += QStringLiteral("\r\n") + work->Note;
    } else {
        // ErrorDetail is not passed on to the window; above, it goes into the failure report.
        result->Severity = OperationResult::Error;
        result->Subject = work->ErrorTitle;
        result->Message = work->ErrorMessage;
    }
    // The receiver may release this handler at once: nothing after this.
    emit OperationFinished(this, result.release());
}
