/*
 * Hands the ending of the event loop to the operation gate; the test replacement is looked up when
 * the action runs, not when it is queued.
 */
#include "core/programquit.h"

#include "core/operationgate.h"

#include <QCoreApplication>

namespace {
std::function<void(int)> &endForTests()
{
    static std::function<void(int)> end;
    return end;
}
} // namespace

void ProgramQuit::whenIdle(int code)
{
    OperationGate::whenIdle([code] {
        if (endForTests())
            endForTests()(code);
        else
            QCoreApplication::exit(code);
    });
}

void ProgramQuit::setEndForTests(std::function<void(int)> end)
{
    endForTests() = std::move(end);
}
