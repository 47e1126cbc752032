#include "ui/handlers/operationstarter.h"

#include "core/operationgate.h"
#include "ui/form/mainform.h"
#include "ui/handlers/baseguihandler.h"
#include "ui/mainwindow2.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

namespace {
int live = 0;
bool finishingAll = false;
QPointer<QEventLoop> waitingForAll;

void operationGone()
{
    --live;
    if (live == 0 && waitingForAll)
        waitingForAll->quit();
}
} // namespace

bool OperationStarter::mayStart()
{
    return !OperationGate::isOperationRunning() && !finishingAll;
}

void OperationStarter::start(MainWindow2 *window, std::unique_ptr<BaseGuiHandler> owned, Steps steps)
{
    OperationGate::setOperationRunning(true);
    mainWindowUi->centralWidget->setEnabled(false);
    ++live;

    // From here the handler belongs to its operation: it is released by
    // deferred deletion once the window has taken its result.
    BaseGuiHandler *handler = owned.release();
    QThread *thread = steps.ownThread ? new QThread : nullptr;
    if (thread) {
        // The thread ends once its handler is gone, and is freed on the GUI
        // thread after it has ended.
        QObject::connect(handler, &QObject::destroyed, thread, &QThread::quit, Qt::DirectConnection);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        QObject::connect(thread, &QThread::finished, qApp, operationGone);
    } else {
        QObject::connect(handler, &QObject::destroyed, qApp, operationGone);
    }

    if (steps.prepare)
        handler->Prepare();
    if (thread)
        handler->moveToThread(thread);

    QObject::connect(handler, &BaseGuiHandler::StatusChanged, window, &MainWindow2::SetStatus);
    QObject::connect(handler, &BaseGuiHandler::ProgressChanged, window, &MainWindow2::SetProgressDouble);
    // Queued for the drive scan too: the result is taken once RunAsync has
    // returned, after the disabling RunAsync posted.
    QObject::connect(handler, &BaseGuiHandler::OperationFinished, window, &MainWindow2::OnProcessFinished3,
                     Qt::QueuedConnection);
    QObject::connect(window, &MainWindow2::ProgressStopped, handler, &BaseGuiHandler::OnOperationStoped);

    if (thread) {
        QObject::connect(thread, &QThread::started, handler, &BaseGuiHandler::RunAsync);
        thread->start(QThread::InheritPriority);
    } else {
        QMetaObject::invokeMethod(handler, &BaseGuiHandler::RunAsync, Qt::QueuedConnection);
    }
}

void OperationStarter::finish(const std::function<void()> &next)
{
    OperationGate::Hold hold;
    OperationGate::setOperationRunning(false);
    if (next)
        next();
}

int OperationStarter::liveOperations()
{
    return live;
}

void OperationStarter::finishAll()
{
    const bool wasFinishing = finishingAll;
    finishingAll = true;
    if (live > 0) {
        QEventLoop loop;
        waitingForAll = &loop;
        loop.exec();
    }
    // Handlers and threads released after the event loop ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    finishingAll = wasFinishing;
}
