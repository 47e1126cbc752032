/*
 * Wraps Qt's tray icon behind the SystemTray interface and chooses which implementation callers
 * get. Calls go down to the wrapped icon, and its clicks come back up as SystemTray signals. A
 * replaceable factory, shared by the whole process, takes precedence over the desktop tray.
 */
#include "platform/tray/systemtray.h"

#include <QMenu>

namespace platform {

namespace {
std::function<SystemTray *(QObject *)> &factoryForTests()
{
    // Built on first use, so it is ready even if called during static initialisation.
    static std::function<SystemTray *(QObject *)> factory;
    return factory;
}
} // namespace

DesktopTray::DesktopTray(QObject *parent)
    : SystemTray(parent)
    , icon(new QSystemTrayIcon(this))
{
    // Signal to signal: listeners connect to the base class and never need the Qt icon.
    connect(icon, &QSystemTrayIcon::activated, this, &SystemTray::activated);
    connect(icon, &QSystemTrayIcon::messageClicked, this, &SystemTray::messageClicked);
}

bool DesktopTray::isSystemTrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool DesktopTray::canShowMessages() const
{
    return QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages();
}

void DesktopTray::setIcon(const QIcon &newIcon)
{
    icon->setIcon(newIcon);
}

void DesktopTray::setToolTip(const QString &text)
{
    icon->setToolTip(text);
}

void DesktopTray::setContextMenu(QMenu *menu)
{
    icon->setContextMenu(menu);
}

void DesktopTray::setVisible(bool visible)
{
    icon->setVisible(visible);
}

bool DesktopTray::isVisible() const
{
    return icon->isVisible();
}

void DesktopTray::showMessage(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon messageIcon,
                              int milliseconds)
{
    icon->showMessage(title, message, messageIcon, milliseconds);
}

SystemTray *createSystemTray(QObject *parent)
{
    // An empty function tests false, which is how nullptr restores the desktop tray.
    if (factoryForTests())
        return factoryForTests()(parent);
    return new DesktopTray(parent);
}

void setSystemTrayFactoryForTests(std::function<SystemTray *(QObject *parent)> factory)
{
    // Affects later createSystemTray calls only; trays already made stay as they are.
    factoryForTests() = std::move(factory);
}

} // namespace platform
