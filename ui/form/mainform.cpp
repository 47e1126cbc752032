/*
 * Provides the single definition of the form pointer that its header declares.
 */
#include "ui/form/mainform.h"

Ui_MainWindow2 *mainWindowUi = nullptr;
