// The one place that knows whether an operation's work runs, and the requests
// (quit, close) that wait for it to end. GUI thread only.
#pragma once

#include <functional>

namespace OperationGate {

// False until the user interface says an operation's work has begun.
bool isOperationRunning();
// Set by the user interface when an operation's work begins and ends; the
// end carries out every request that waited for it, in arrival order.
void setOperationRunning(bool running);
// Runs action now when no operation runs, else once the running one ends.
void whenIdle(std::function<void()> action);

} // namespace OperationGate
