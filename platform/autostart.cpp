/*
 * Builds, writes and removes desktop entries that start a program with the user's session. Text
 * flows one way: writeDesktopEntry takes it from desktopEntryText, whose Exec value
 * desktopExecLine assembles by quoting each argument and then escaping the joined line. Those two
 * layers must stay in that order, since a reader undoes the key-file escapes before it splits the
 * command. No state is kept between calls; failures come back as false or an empty path.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace platform {

namespace {

// Escapes of the key-file "string" type.
QString escapeString(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    // Key-file readers drop blanks after "=", so a leading space must be written as \s. Done after
    // the loop, or its backslash would be doubled.
    if (out.startsWith(' '))
        out.replace(0, 1, QLatin1String("\\s"));
    return out;
}

// One argument by the Exec quoting rules (before the string escapes).
QString quoteArgument(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument needs its quotes, or it would vanish between the joining spaces.
    bool needsQuotes = arg.isEmpty();
    for (const QChar c : arg) {
        if (reserved.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    QString out;
    if (!needsQuotes) {
        out = arg;
    } else {
        out = '"';
        for (const QChar c : arg) {
            // For example a$b becomes "a\$b" here, and escapeString then doubles the backslash:
            // "a\\$b" in the file.
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    // A literal "%" would start a field code.
    out.replace('%', QLatin1String("%%"));
    return out;
}

} // namespace

QString autostartFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        // Without a home folder there is no user's autostart folder: "" makes
        // the start entry's steps fail instead of writing below "/".
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::isAbsolutePath(home))
            return QString();
        config = home + QLatin1String("/.config");
    }
    return QDir::cleanPath(config + QLatin1String("/autostart"));
}

QString desktopExecLine(const QString &exec, const QStringList &args)
{
    QStringList parts{quoteArgument(exec)};
    for (const QString &arg : args)
        parts << quoteArgument(arg);
    return escapeString(parts.join(' '));
}

QString desktopEntryText(const QString &name, const QString &exec, const QStringList &args)
{
    // Both values go in with one arg call, so a "%2" inside the name is not taken for a
    // placeholder.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.0\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapeString(name), desktopExecLine(exec, args));
}

bool writeDesktopEntry(const QString &path, const QString &name, const QString &exec,
                       const QStringList &args)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // The data goes to a temporary file that replaces path only in commit, so a failed write
    // leaves an earlier entry intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = desktopEntryText(name, exec, args).toUtf8();
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool removeEntry(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, hence the separate link test.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return false;
    QFile::remove(path);
    // A fresh look decides, not remove's result: an entry that something else deleted meanwhile
    // still counts as gone.
    const QFileInfo after(path);
    return !after.exists() && !after.isSymLink();
}

} // namespace platform
