// Calls into the main form from a worker thread: posted ones that run in
// order on the GUI thread, and blocking reads.
#pragma once

#include "ui/form/mainform.h"

#include <QMetaObject>
#include <QThread>
#include <QWidget>
#include <utility>

namespace cards {

// Queued to the GUI thread (direct when already there), after everything
// posted before it.
template <typename F>
void postToForm(F &&change)
{
    QWidget *context = mainWindowUi->centralWidget;
    if (QThread::currentThread() == context->thread())
        change();
    else
        QMetaObject::invokeMethod(context, std::forward<F>(change), Qt::QueuedConnection);
}

// Runs read on the GUI thread and waits for its value.
template <typename R, typename F>
R readFromForm(F &&read)
{
    QWidget *context = mainWindowUi->centralWidget;
    if (QThread::currentThread() == context->thread())
        return read();
    R value{};
    QMetaObject::invokeMethod(context, [&value, &read] { value = read(); },
                              Qt::BlockingQueuedConnection);
    return value;
}

} // namespace cards
