// What the window's tests share: URLs caught before any program is started,
// the fake tray the window gets, the quit paths recorded, not carried out,
// the waits and records of the operations run from the window, and the
// script of a text's letters.
#pragma once

#include "core/messagebox.h"
#include "core/operationgate.h"
#include "core/programquit.h"
#include "platform/tray/systemtray.h"

#include <QDesktopServices>
#include <QWidget>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>

// Whether the text holds a letter of the script: Arabic for a Persian word,
// Latin for an English one.
inline bool hasLetterOf(const QString &text, QChar::Script script)
{
    for (const QChar c : text)
        if (c.script() == script && c.isLetter())
            return true;
    return false;
}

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

// Waits until no operation runs, the last one of a chain included; false
// when that does not happen in time.
inline bool waitUntilIdle(int timeoutMs = 20000)
{
    struct State
    {
        bool idle = false;
        QPointer<QEventLoop> loop;
    };
    auto state = std::make_shared<State>();
    OperationGate::whenIdle([state] {
        state->idle = true;
        if (state->loop)
            state->loop->quit();
    });
    if (!state->idle) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return state->idle;
}

// The button of the result dialog that ends every operation.
inline QString resultButtonText()
{
    return QStringLiteral("تایید");
}

// The result dialogs among the recorded requests (other dialogs of the
// program's own have other buttons).
inline QList<MessageBox::Request> resultDialogs(const QList<MessageBox::Request> &requests)
{
    QList<MessageBox::Request> found;
    for (const MessageBox::Request &request : requests)
        if (request.kind == QLatin1String("YesNoDialog") && request.choices.size() == 1
            && request.choices.first().text == resultButtonText())
            found.append(request);
    return found;
}

// The subjects (or, without one, the titles) of the recorded dialogs of one
// kind ("YesNoDialog", "QMessageBox"), in order.
inline QStringList subjectsOf(const QList<MessageBox::Request> &requests, const QString &kind)
{
    QStringList subjects;
    for (const MessageBox::Request &request : requests)
        if (request.kind == kind)
            subjects << (request.subject.isEmpty() ? request.title : request.subject);
    return subjects;
}

// Where Tab goes against the reading order of a right-to-left window: each
// widget that Tab reaches from the window on (visible, taking focus by Tab)
// must stand below the one before it, or in its row and left of it. One
// line per step that goes back; empty when the order follows the layout.
inline QStringList tabOrderProblems(QWidget *window)
{
    QStringList problems;
    QWidget *previous = nullptr;
    QRect previousRect;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(window) || w->focusProxy())
            continue;
        const QRect rect(w->mapTo(window, QPoint(0, 0)), w->size());
        if (previous) {
            const bool below = rect.center().y() > previousRect.bottom();
            const bool sameRow = rect.top() <= previousRect.center().y() && previousRect.center().y() <= rect.bottom();
            const bool leftOf = rect.center().x() < previousRect.center().x();
            if (!below && !(sameRow && leftOf))
                problems << previous->objectName() + QStringLiteral(" -> ") + w->objectName();
        }
        previous = w;
        previousRect = rect;
    }
    return problems;
}
