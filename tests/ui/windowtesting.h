// What the window's tests share: URLs caught before any program is started,
// the fake tray the window gets, and the quit paths recorded, not carried out.
#pragma once

#include "core/programquit.h"
#include "platform/tray/systemtray.h"

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

// Takes every file, http and https URL the program opens, so that no test
// starts another program. With refuse set, opening fails as it does where no
// application takes the URL.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    explicit UrlCatcher(bool refuse = false)
    {
        // A handler slot that does not exist makes openUrl report failure.
        const char *slot = refuse ? "noSuchSlot" : "open";
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, slot);
    }
    ~UrlCatcher() override
    {
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// The window's tray icons are fakes while one of these lives; tray() is the
// last one made.
class FakeTrays
{
public:
    FakeTrays()
    {
        platform::setSystemTrayFactoryForTests([this](QObject *parent) {
            auto *fake = new platform::FakeTray(parent);
            fake->available = available;
            last = fake;
            return fake;
        });
    }
    ~FakeTrays() { platform::setSystemTrayFactoryForTests(nullptr); }
    platform::FakeTray *tray() const { return last.data(); }

    // Whether the trays made from now on find a desktop tray.
    bool available = true;

private:
    QPointer<platform::FakeTray> last;
};

// Records the codes the quit paths end the program with.
class QuitRecorder
{
public:
    QuitRecorder()
    {
        ProgramQuit::setEndForTests([this](int code) { codes.append(code); });
    }
    ~QuitRecorder() { ProgramQuit::setEndForTests(nullptr); }

    QList<int> codes;
};
