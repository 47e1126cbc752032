// The one place that knows whether an operation's work runs, and the requests
// (quit, close) that wait for it to end. GUI thread only.
#pragma once

#include <functional>

namespace OperationGate {

// False until the user interface says an operation's work has begun.
bool isOperationRunning();
// Set by the user interface when an operation's work begins and ends; the
// end carries out every request that waited for it, in arrival order (once
// no Hold lives).
void setOperationRunning(bool running);
// Runs action now when no operation runs and nothing holds the requests,
// else once that is so.
void whenIdle(std::function<void()> action);

// While one lives, waiting requests stay waiting even when no operation
// runs: the end of an operation and the start of the operation it chains
// are one step, and no request runs between them. The last one to go
// carries out the requests when no operation runs by then.
class Hold
{
public:
    Hold();
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

} // namespace OperationGate
