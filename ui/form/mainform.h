// The main window's form, shared with the code that reaches its widgets from
// outside the window. Include this header, never "ui_mainwindow2.h" directly.
#pragma once

#include "ui_mainwindow2.h"

// The form of the one main window; null until MainWindow2 has built it, then
// never changed. Its widgets belong to the GUI thread.
extern Ui_MainWindow2 *mainWindowUi;
