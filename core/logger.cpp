#include "core/logger.h"

#include "core/utility.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>
#include <cstdio>

namespace {
// One entry at a time in the log files, from opening "log.txt" to closing
// "log-permanent.txt", whatever thread logs.
QBasicMutex logFilesLock;
} // namespace

LogRecord Logger::MakeRecord(const QString &message, qint32 code)
{
    LogRecord record;
    // A text received from outside may be megabytes long; each entry stays small.
    record.message = Shortened(message, EntryLimit);
    record.code = code;
    record.machineId = Utility::MachineGuid().toString();
    record.windowsVersion = Utility::CurrentWindowsVersionName();
    return record;
}

void Logger::Log(QString message, qint32 code)
{
    const LogRecord record = MakeRecord(message, code);
    LogToConsole(record);
    LogToFiles(record);
}

void Logger::LogConsoleOnly(QString message, qint32 code)
{
    LogToConsole(MakeRecord(message, code));
}

void Logger::LogWithTag(QString tag, QString message)
{
    Q_UNUSED(tag);
    Q_UNUSED(message);
}

void Logger::LogToConsole(const LogRecord &record)
{
    if (record.message.isEmpty())
        return;
    std::fprintf(stderr, "Log: %s\n", record.message.toLocal8Bit().constData());
}

QString Logger::FormatFileEntry(const LogRecord &record, const QDateTime &when)
{
    return QStringLiteral("- @ ") + when.toString(Qt::TextDate) + QStringLiteral("\r\n")
           + QString::number(quint32(record.code), 16) + QStringLiteral(" : ") + record.message
           + QStringLiteral("\r\n");
}

void Logger::LogToFiles(const LogRecord &record)
{
    // The data folder is asked for each file before the lock is taken: when
    // it cannot be made, DataPath shows an error box, and a lock held across
    // that box would stall every other thread's entry until the user closes
    // it (or dead-lock an entry made on the GUI thread while it is open).
    const QString folders[] = {Utility::DataPath(), Utility::DataPath()};
    const char *const names[] = {"/log.txt", "/log-permanent.txt"};

    QMutexLocker lock(&logFilesLock);
    for (int i = 0; i < 2; ++i) {
        // Without a data folder the names would point at the root folder.
        if (folders[i].isEmpty())
            continue;
        QFile file(folders[i] + QLatin1String(names[i]));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            continue;
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        stream << FormatFileEntry(record, QDateTime::currentDateTime());
        stream.flush();
        file.close();
    }
}

QString Logger::Shortened(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    const QString marker = QStringLiteral(" … [shortened: %1 characters in all] … ").arg(text.size());
    // The marker counts: the result is never longer than the limit.
    const int kept = qMax(0, limit - marker.size());
    // Both ends: what failed is said first, a tool's own error often last.
    int head = kept / 2;
    int tail = kept - head;
    // Never half a surrogate pair.
    if (head > 0 && text.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && text.at(text.size() - tail).isLowSurrogate())
        --tail;
    if (head + marker.size() + tail >= text.size())
        return text;
    return text.left(head) + marker + text.right(tail);
}

void Logger::LogCriticalMessagesBufferSync() {}
