// Start with the desktop session: XDG autostart entries.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// $XDG_CONFIG_HOME/autostart, default ~/.config/autostart.
QString autostartFolder();

// The text of a .desktop entry that runs exec with args.
QString desktopEntryText(const QString &name, const QString &exec, const QStringList &args);

// The Exec value for a command line: each argument quoted where the Desktop
// Entry rules require, "%" doubled, then escaped as a key-file string.
QString desktopExecLine(const QString &exec, const QStringList &args);

// Writes the entry (creating its folder); true on success.
bool writeDesktopEntry(const QString &path, const QString &name, const QString &exec,
                       const QStringList &args);

// True when nothing is left at path afterwards (a missing file counts).
bool removeEntry(const QString &path);

} // namespace platform
