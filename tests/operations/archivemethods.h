// How an archive's files are packed, as the real 7-Zip lists them.
#pragma once

#include "operations/externaltools.h"

#include <QProcess>
#include <QStringList>

// The archive's packing methods ("Copy", "LZMA2", ...), each once, in order.
inline QStringList archiveMethods(const QString &archive)
{
    QProcess list;
    list.start(SevenZipPath(), {"l", "-slt", "-ba", archive});
    if (!list.waitForFinished(60000) || list.exitCode() != 0)
        return {"<unreadable archive>"};
    QStringList methods;
    for (const QByteArray &line : list.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("Method = ") || line.trimmed() == "Method =")
            continue;
        const QString method = QString::fromUtf8(line.mid(9).trimmed()).section(QLatin1Char(':'), 0, 0);
        if (!methods.contains(method))
            methods << method;
    }
    return methods;
}
