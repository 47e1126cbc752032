// The system-tray icon of the program. Whether a tray exists is asked each
// time it matters: a start at log-in may come before the desktop's panel.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QMenu;

namespace platform {

class SystemTray : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop shows tray icons at all, now.
    virtual bool isSystemTrayAvailable() const = 0;
    // Whether a balloon shown now would reach the user.
    virtual bool canShowMessages() const = 0;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // The menu stays its owner's.
    virtual void setContextMenu(QMenu *menu) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void showMessage(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon,
                             int milliseconds) = 0;

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void messageClicked();
};

// The desktop's tray icon.
class DesktopTray : public SystemTray {
    Q_OBJECT
public:
    explicit DesktopTray(QObject *parent = nullptr);

    bool isSystemTrayAvailable() const override;
    bool canShowMessages() const override;
    void setIcon(const QIcon &icon) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(QMenu *menu) override;
    void setVisible(bool visible) override;
    bool isVisible() const override;
    void showMessage(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon,
                     int milliseconds) override;

private:
    QSystemTrayIcon *icon;
};

// Records what the program asks of its tray; a test says whether a tray
// exists and plays the user's clicks.
class FakeTray : public SystemTray {
    Q_OBJECT
public:
    struct Message {
        QString title;
        QString message;
        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
        int milliseconds = 0;
    };

    explicit FakeTray(QObject *parent = nullptr) : SystemTray(parent) {}

    bool isSystemTrayAvailable() const override { return available; }
    bool canShowMessages() const override { return available && messagesSupported; }
    void setIcon(const QIcon &newIcon) override { icon = newIcon; }
    void setToolTip(const QString &text) override { toolTip = text; }
    void setContextMenu(QMenu *newMenu) override { menu = newMenu; }
    void setVisible(bool shown) override { visible = shown; }
    bool isVisible() const override { return visible; }
    void showMessage(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon messageIcon,
                     int milliseconds) override
    {
        messages.append({title, message, messageIcon, milliseconds});
    }

    void activate(QSystemTrayIcon::ActivationReason reason) { emit activated(reason); }
    void clickMessage() { emit messageClicked(); }

    bool available = true;
    bool messagesSupported = true;
    QIcon icon;
    QString toolTip;
    QMenu *menu = nullptr;
    bool visible = false;
    QList<Message> messages;
};

// A new tray icon owned by parent: the desktop's, or what the factory set
// for tests makes.
SystemTray *createSystemTray(QObject *parent);
// nullptr restores the desktop's tray.
void setSystemTrayFactoryForTests(std::function<SystemTray *(QObject *parent)> factory);

} // namespace platform
