/*
 * Prints each toolkit message on standard error behind a prefix for its type. The format is chosen
 * first, and a type outside the known five yields null, which drops the message before anything is
 * printed.
 */
#include "core/messagehandler.h"

#include <cstdio>

const char *messageFormat(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug: %s\n";
    case QtWarningMsg:
        return "Warning: %s\n";
    case QtCriticalMsg:
        return "Critical: %s\n";
    case QtFatalMsg:
        return "Fatal: %s\n";
    case QtInfoMsg:
        return "Info: %s\n";
    }
    return nullptr;
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const char *format = messageFormat(type);
    if (!format)
        return;
    // One call per message, so lines from different threads do not mix.
    std::fprintf(stderr, format, message.toLocal8Bit().constData());
}
