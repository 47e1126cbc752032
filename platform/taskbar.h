// Taskbar progress: no taskbar button to draw on here, so the calls only
// keep their values.
#pragma once

#include <QObject>

namespace platform {

class TaskbarProgress : public QObject {
    Q_OBJECT
public:
    explicit TaskbarProgress(QObject *parent = nullptr) : QObject(parent) {}

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int value() const { return m_value; }
    bool isVisible() const { return m_visible; }

public slots:
    void setRange(int minimum, int maximum);
    void setValue(int value);
    void setVisible(bool visible);
    void reset();
    void show() { setVisible(true); }
    void hide() { setVisible(false); }

private:
    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    bool m_visible = false;
};

} // namespace platform
