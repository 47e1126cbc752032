// Ending the program: its quit paths (the tray's exit, the window's close when
// the user does not keep it in the tray) end the event loop here, and only
// once no operation's work runs.
#pragma once

#include <functional>

namespace ProgramQuit {

// Ends the event loop with code now, or once the running operation ends.
void whenIdle(int code = 0);
// Tests: ending the event loop is replaced by end(code); nullptr restores it.
void setEndForTests(std::function<void(int)> end);

} // namespace ProgramQuit
