#include "core/windowplacement.h"

QPoint startWindowPosition(const QSize &window, const QSize &screen)
{
    // Integer division truncates toward zero, also for an empty size.
    const int x = (screen.width() - 1) / 2 - (window.width() - 1) / 2;
    const int y = (screen.height() - 1) / 2 - (window.height() - 1) / 2 - 25;
    return QPoint(x, y);
}
