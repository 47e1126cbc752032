/*
 * Looks along the PATH first, then in two fixed system folders; an empty result means neither had
 * it.
 */
#include "standins/diskprep/fattools.h"

#include <QStandardPaths>

namespace diskprep {

QString fatTool(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

} // namespace diskprep
