/*
 * Stores progress numbers without clamping the value to the range.
 */
#include "platform/taskbar.h"

namespace platform {

void TaskbarProgress::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    // An inverted range collapses: setRange(5, 2) keeps 5 to 5.
    m_maximum = maximum < minimum ? minimum : maximum;
}

void TaskbarProgress::setValue(int value) { m_value = value; }

void TaskbarProgress::setVisible(bool visible) { m_visible = visible; }

void TaskbarProgress::reset() { m_value = m_minimum; }

} // namespace platform
