// The process-wide receiver of the toolkit's diagnostic messages: each one
// is printed on standard error in the local 8-bit code page.
#pragma once

#include <QString>
#include <QtGlobal>

// The printf format for a message type ("Debug: %s\n" ...); null for a type
// that is not printed.
const char *messageFormat(QtMsgType type);

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
