/*
 * Keeps a console's existence, visibility and title as plain state, and hands out the console the
 * process uses. The Linux one also sends its title to a terminal on standard error, while the fake
 * one logs the calls that change it. A console set for tests takes precedence over the single,
 * lasting Linux instance.
 */
#include "platform/console.h"

#include <atomic>

#include <unistd.h>

namespace platform {

bool LinuxConsole::exists() { return m_exists; }

// Standard error already is the console here; nothing to reopen.
void LinuxConsole::create() { m_exists = true; }

void LinuxConsole::show()
{
    if (!m_exists)
        create();
    m_visible = true;
}

void LinuxConsole::hide() { m_visible = false; }

bool LinuxConsole::isVisible() { return m_exists && m_visible; }

void LinuxConsole::setTitle(const QString &title)
{
    m_title = title;
    if (isatty(STDERR_FILENO)) {
        const QByteArray seq = titleSequence(title);
        ssize_t written = ::write(STDERR_FILENO, seq.constData(), size_t(seq.size()));
        (void)written; // a lost title is not worth a diagnostic
    }
}

QString LinuxConsole::title() { return m_title; }

QByteArray LinuxConsole::titleSequence(const QString &title)
{
    QString clean;
    clean.reserve(title.size());
    // A BEL inside the title would end the sequence early: "a", BEL, "b" is sent as "ab".
    for (const QChar c : title) {
        if (c.category() != QChar::Other_Control)
            clean += c;
    }
    return "\033]0;" + clean.toUtf8() + "\007";
}

void FakeConsole::create()
{
    calls << QStringLiteral("create");
    m_exists = true;
}

void FakeConsole::show()
{
    calls << QStringLiteral("show");
    // Set directly rather than through create, so that calls gains only "show".
    m_exists = true;
    m_visible = true;
}

void FakeConsole::hide()
{
    calls << QStringLiteral("hide");
    m_visible = false;
}

void FakeConsole::setTitle(const QString &title)
{
    calls << QStringLiteral("setTitle:") + title;
    m_title = title;
}

namespace {
std::atomic<Console *> testConsole{nullptr};
}

Console &console()
{
    // Loaded once, so the pointer tested is the one returned.
    if (Console *c = testConsole.load())
        return *c;
    static LinuxConsole linuxConsole;
    return linuxConsole;
}

void setConsoleForTests(Console *c)
{
    testConsole.store(c);
}

} // namespace platform
