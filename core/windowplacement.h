// Where main puts the main window: centred, 25 pixels above the middle of
// the screen.
#pragma once

#include <QPoint>
#include <QSize>

// window: the window's own geometry (frame not counted), taken after show.
// A window larger than the screen gets negative coordinates.
QPoint startWindowPosition(const QSize &window, const QSize &screen);
