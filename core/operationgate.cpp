#include "core/operationgate.h"

#include <QList>

namespace {
bool running = false;
QList<std::function<void()>> &pending()
{
    static QList<std::function<void()>> actions;
    return actions;
}
} // namespace

bool OperationGate::isOperationRunning()
{
    return running;
}

void OperationGate::setOperationRunning(bool isRunning)
{
    running = isRunning;
    // An action may start a new operation; what is left waits for that one.
    while (!running && !pending().isEmpty())
        pending().takeFirst()();
}

void OperationGate::whenIdle(std::function<void()> action)
{
    if (running)
        pending().append(std::move(action));
    else
        action();
}
