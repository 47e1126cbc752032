// The console window: made on demand, shown and hidden, titled with the
// machine identifier.
#include "core/appglobals.h"
#include "core/utility.h"
#include "platform/console.h"

#include <QDebug>

void AppGlobals::InitConsole()
{
    // Standard error is the console already; only the window state is new.
    // A new console's window is visible from the start.
    platform::console().create();
    platform::console().show();
    qInfo() << "Console Initiated";
}

void AppGlobals::ShowConsole()
{
    platform::Console &console = platform::console();
    if (!console.exists())
        InitConsole();
    console.show();
    console.setTitle(QStringLiteral("MachineID: ") + Utility::MachineGuid().toString());
}

void AppGlobals::HideConsole()
{
    platform::Console &console = platform::console();
    if (console.exists() && console.isVisible())
        console.hide();
}

bool AppGlobals::IsConsoleVisible()
{
    platform::Console &console = platform::console();
    return console.exists() && console.isVisible();
}

void AppGlobals::ToggleConsole(bool hideOnly)
{
    if (IsConsoleVisible() || hideOnly)
        HideConsole();
    else
        ShowConsole();
}
