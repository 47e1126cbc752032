// Definitions of the process-wide values.
#include "core/appglobals.h"

#include <QStringList>

namespace {
QString dotted(std::initializer_list<int> parts)
{
    QStringList texts;
    for (int part : parts)
        texts << QString::number(part);
    return texts.join(QLatin1Char('.'));
}
} // namespace

QString appVersion = dotted({1, 4, 8, 91});
QString appVersionShort = dotted({1, 4, 8});

// Eight of the sixteen letter-case forms on purpose: the key-file listing
// has always accepted exactly these.
QStringList keyFileNameFilters = {
    QStringLiteral("*.key"), QStringLiteral("*.keY"), QStringLiteral("*.kEY"), QStringLiteral("*.KEY"),
    QStringLiteral("*.KEy"), QStringLiteral("*.Key"), QStringLiteral("*.kEy"), QStringLiteral("*.KeY"),
};

// Searched for (not matched whole) in a key file's base name. Key files of
// every layout are named after their licence ("ABC12.2019", "KEY", "A"), so
// any letter or digit accepts them; what it keeps out are names made only
// of punctuation or blanks, such as the "~.key" and "-.key" leftovers that
// editors and copy tools drop next to real files.
QString keyFileNamePattern = QStringLiteral("[A-Za-z0-9]");

bool debugMode = false;
QApplication *application = nullptr;
AppGlobals *appGlobals = nullptr;
QMainWindow *mainWindow = nullptr;
QLocalServer *runGuardServer = nullptr;
