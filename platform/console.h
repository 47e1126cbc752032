// The console window: on Linux diagnostics always go to standard error and
// show/hide/title are kept as state.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

class Console {
public:
    virtual ~Console() = default;
    virtual bool exists() = 0;
    virtual void create() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual QString title() = 0;
};

// Standard error is the console; the title reaches the terminal (escape
// sequence) only when standard error is one.
class LinuxConsole : public Console {
public:
    bool exists() override;
    void create() override;
    void show() override;
    void hide() override;
    bool isVisible() override;
    void setTitle(const QString &title) override;
    QString title() override;

    // The escape sequence that sets a terminal's title; control characters
    // of the title are dropped.
    static QByteArray titleSequence(const QString &title);

private:
    bool m_exists = false;
    bool m_visible = false;
    QString m_title;
};

// Records every call ("create", "show", "hide", "setTitle:<text>"); the
// queries are answered from its state and not recorded.
class FakeConsole : public Console {
public:
    bool exists() override { return m_exists; }
    void create() override;
    void show() override;
    void hide() override;
    bool isVisible() override { return m_visible; }
    void setTitle(const QString &title) override;
    QString title() override { return m_title; }

    QStringList calls;

private:
    bool m_exists = false;
    bool m_visible = false;
    QString m_title;
};

// The process's console: the one set for tests, else the Linux one.
Console &console();
// nullptr restores the Linux console. The caller keeps ownership.
void setConsoleForTests(Console *console);

} // namespace platform
