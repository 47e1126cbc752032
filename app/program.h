// The desktop program from its start to its end: process-wide services, the
// main window, the single-instance guard, the event loop, and the handlers
// finished before the window goes. The program's main is this alone; the
// demo's driver runs the very same start-up and adds its scripted user.
#pragma once

#include <functional>

class MainWindow2;

// Runs the program; returns the exit code of its event loop (0 for a copy
// that the guard sent away). started, when given, is called once with the
// window after the start-up work of a copy that may run, right before the
// event loop begins.
int runProgram(int argc, char *argv[], const std::function<void(MainWindow2 *)> &started = {});
