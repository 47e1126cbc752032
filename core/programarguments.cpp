/*
 * Serves argument queries from a test's list when that is not empty, and otherwise from the
 * application object, which must exist by then.
 */
#include "core/programarguments.h"

#include <QCoreApplication>

namespace {
QStringList &testArguments()
{
    static QStringList arguments;
    return arguments;
}
} // namespace

QStringList programArguments()
{
    return testArguments().isEmpty() ? QCoreApplication::arguments() : testArguments();
}

bool hasProgramArgument(const QString &word)
{
    return programArguments().contains(word, Qt::CaseSensitive);
}

void setProgramArgumentsForTests(const QStringList &arguments)
{
    testArguments() = arguments;
}
