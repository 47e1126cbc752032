// The program's command-line arguments, read as whole, case-sensitive words
// by main, the start entry and the window's start-up.
#pragma once

#include <QString>
#include <QStringList>

// The application's arguments (program name first), or the list a test set.
QStringList programArguments();
// Whether one whole argument equals word, case-sensitively.
bool hasProgramArgument(const QString &word);
// Replaces the arguments for tests; an empty list goes back to the real ones.
void setProgramArgumentsForTests(const QStringList &arguments);
