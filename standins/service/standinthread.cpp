/*
 * Keeps the service object on a thread of its own: it is created by the caller, moved before the
 * thread starts, and then listens and is deleted there.
 */
#include "standins/service/standinthread.h"

namespace standin {

StandinThread::StandinThread()
    : standin(new StandinService)
{
    standin->moveToThread(&thread);
}

StandinThread::~StandinThread()
{
    if (thread.isRunning()) {
        // Needs the event loop still running, so it precedes quit().
        QMetaObject::invokeMethod(standin, [this] { delete standin; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    } else {
        delete standin;
    }
}

bool StandinThread::start(quint16 port)
{
    thread.start();
    bool ok = false;
    QMetaObject::invokeMethod(standin, [&] { ok = standin->listen(port); }, Qt::BlockingQueuedConnection);
    return ok;
}

} // namespace standin
