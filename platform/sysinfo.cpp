/*
 * Answers small questions about the running system, keeping no state between calls. Unusable input
 * gives a default or an empty result instead of an error. Machine id files are tried in order
 * through one validator, while captured stack addresses are either summed by stackHash or turned
 * into text by stackTrace.
 */
#include "platform/sysinfo.h"

#include <QFile>
#include <QTextCodec>
#include <QtDebug>

#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

int windowsVersion()
{
    const QString text = qEnvironmentVariable("VELMOR_WINDOWS_VERSION").trimmed();
    if (text.isEmpty())
        return defaultWindowsVersion;
    bool ok = false;
    int value = 0;
    // "0x00c0" gives 192, while "010" gives 10 because base 10 is forced. A number too large for
    // int clears ok and falls back to the default.
    if (text.startsWith("0x", Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    if (!ok || value < 0) {
        qWarning() << "VELMOR_WINDOWS_VERSION is not a number:" << text;
        return defaultWindowsVersion;
    }
    return value;
}

QString formatMachineId(const QByteArray &raw)
{
    const QByteArray hex = raw.trimmed().toLower();
    if (hex.size() != 32)
        return QString();
    for (char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return QString();
    }
    const QString h = QString::fromLatin1(hex);
    // 0123456789abcdef0123456789abcdef becomes 01234567-89ab-cdef-0123-456789abcdef.
    return h.mid(0, 8) + '-' + h.mid(8, 4) + '-' + h.mid(12, 4) + '-' + h.mid(16, 4) + '-' + h.mid(20);
}

QString machineIdFromFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The limit bounds the read whatever the file holds; invalid content moves on to the next
        // path.
        const QString id = formatMachineId(file.read(256));
        if (!id.isEmpty())
            return id;
    }
    return QString();
}

QString userIdText()
{
    return QString::number(::getuid());
}

QString machineIdText()
{
    return machineIdFromFiles({"/etc/machine-id", "/var/lib/dbus/machine-id"});
}

QVector<void *> captureStack(int maxFrames)
{
    if (maxFrames <= 0)
        return {};
    QVector<void *> frames(maxFrames);
    const int n = backtrace(frames.data(), maxFrames);
    frames.resize(n > 0 ? n : 0);
    return frames;
}

quint32 stackHash(const QVector<void *> &frames)
{
    quint32 hash = 0;
    // Keeps the low 32 bits and wraps on overflow; frame order does not affect the sum.
    for (void *frame : frames)
        hash += quint32(reinterpret_cast<quintptr>(frame));
    return hash;
}

QStringList stackTrace()
{
    QVector<void *> frames = captureStack(64);
    QStringList lines;
    if (frames.isEmpty())
        return lines;
    char **symbols = backtrace_symbols(frames.data(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        const QString symbol = symbols ? QString::fromLocal8Bit(symbols[i])
                                       : QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16);
        lines.append(QStringLiteral("[%1] %2").arg(i, 3).arg(symbol));
    }
    // The strings lie in the same block as the array, so one free releases everything; null is
    // harmless.
    std::free(symbols);
    return lines;
}

QTextCodec *localCodec()
{
    return QTextCodec::codecForLocale();
}

} // namespace platform
