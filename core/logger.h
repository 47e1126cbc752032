// The program's own log: console entries and entries in "log.txt" and
// "log-permanent.txt" of the data folder.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

struct LogRecord {
    QString message;
    qint32 code = 0;
    QString machineId;       // braced form
    QString windowsVersion;  // CurrentWindowsVersionName
};

class Logger : public QObject {
    Q_OBJECT
public:
    // Standard error ("Log: %s\n") and then both log files.
    static void Log(QString message, qint32 code = 0);
    // Standard error only.
    static void LogConsoleOnly(QString message, qint32 code = 0);
    // Records nothing; kept for callers that tag their entries.
    static void LogWithTag(QString tag, QString message);

    static void LogToConsole(const LogRecord &record);
    // Appends the entry to "log.txt" and then "log-permanent.txt" under one
    // process-wide lock; a file that cannot be opened is skipped, and
    // without a data folder nothing is written.
    static void LogToFiles(const LogRecord &record);

    // The two lines one entry adds to a log file (UTF-8 before encoding).
    static QString FormatFileEntry(const LogRecord &record, const QDateTime &when);

    // The longest value from outside (a service's text, a tool's words) that
    // goes whole into an operation report: as long as any text a service's
    // answer may hold (service::MaxAnswerTextLength), so a fault text with
    // its stack trace goes back whole and only sizes no service sends are cut.
    static constexpr int ValueLimit = 64 * 1024;
    // The longest message one log entry keeps: a stack trace of a few
    // kilobytes stays whole, a megabyte does not.
    static constexpr int EntryLimit = 16 * 1024;
    // text cut to its first and last parts with a marker between them that
    // says how long it was, at most limit characters in all (the marker
    // alone when limit leaves no room beside it); text itself when it is not
    // longer than limit or when the marker would not make it shorter.
    static QString Shortened(const QString &text, int limit = ValueLimit);

public slots:
    void LogCriticalMessagesBufferSync();

private:
    static LogRecord MakeRecord(const QString &message, qint32 code);
};

// Free entry points, as the callers write them.
inline void Log(const QString &message, qint32 code = 0) { Logger::Log(message, code); }
inline void LogConsoleOnly(const QString &message, qint32 code = 0) { Logger::LogConsoleOnly(message, code); }
inline void LogWithTag(const QString &tag, const QString &message) { Logger::LogWithTag(tag, message); }
