// How the main window starts and ends every operation: the start pattern
// that each operation slot follows, the one "operation running" flag (the
// core's OperationGate answers from it), and the handlers' threads, which
// the program waits for before the window may go.
#pragma once

#include <functional>
#include <memory>

class BaseGuiHandler;
class MainWindow2;

class OperationStarter
{
public:
    struct Steps
    {
        // The handler's questions on the GUI thread before it runs.
        bool prepare = true;
        // In a thread of its own; otherwise RunAsync runs queued on the GUI
        // thread, once the starting slot has returned.
        bool ownThread = true;
    };

    // False while an operation runs, and while the program waits for the
    // last one to end: no operation slot starts anything then.
    static bool mayStart();

    // The start pattern after the slot's own checks: the operation counts as
    // running, the window is disabled, the handler prepared, moved to its
    // thread, connected to the window and run. The window's OnProcessFinished3
    // receives its one result.
    static void start(MainWindow2 *window, std::unique_ptr<BaseGuiHandler> handler, Steps steps);

    // The end of the running operation: the flag is cleared, then next runs
    // (it may start the operation that this one chains), and the requests
    // that waited for the end (a quit) run only once no operation runs.
    static void finish(const std::function<void()> &next);

    // Operations whose handler or thread still exists.
    static int liveOperations();

    // The program's end: serves the GUI thread's events (the handlers'
    // blocking calls and results among them) until every handler and its
    // thread are gone, starting nothing new meanwhile. The window must not
    // be deleted before this returns.
    static void finishAll();
};
