/*
 * Runs requests at once when idle and otherwise queues them until neither an operation nor a Hold
 * remains.
 */
#include "core/operationgate.h"

#include <QList>

namespace {
bool running = false;
int holds = 0;
QList<std::function<void()>> &pending()
{
    static QList<std::function<void()>> actions;
    return actions;
}

// Each action leaves the list before it is called, so a nested run started from inside it cannot
// call it again.
void runPending()
{
    // An action may start a new operation; what is left waits for that one.
    while (!running && holds == 0 && !pending().isEmpty())
        pending().takeFirst()();
}
} // namespace

bool OperationGate::isOperationRunning()
{
    return running;
}

void OperationGate::setOperationRunning(bool isRunning)
{
    running = isRunning;
    runPending();
}

void OperationGate::whenIdle(std::function<void()> action)
{
    if (running || holds > 0)
        pending().append(std::move(action));
    else
        action();
}

OperationGate::Hold::Hold()
{
    ++holds;
}

OperationGate::Hold::~Hold()
{
    --holds;
    runPending();
}
