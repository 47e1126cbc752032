// What the window's tests share: URLs caught before any program is started,
// the fake tray the window gets, the quit paths recorded, not carried out,
// the waits and records of the operations run from the window, the
// script of a text's letters, the tool tip a pointer brings up, and the
// order a drawn or laid-out text reads in.
#pragma once

#include "core/messagebox.h"
#include "core/operationgate.h"
#include "core/programquit.h"
#include "platform/tray/systemtray.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QTest>
#include <QToolTip>
#include <QVector>
#include <QWidget>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <algorithm>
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

// Which columns of the area hold ink, a pixel far from the area's first
// one, from the first such column to the last.
inline QVector<bool> inkProfile(const QImage &image, const QRect &area)
{
    const QRect rect = area & image.rect();
    const QRgb background = image.pixel(rect.topLeft());
    QVector<bool> columns;
    for (int x = rect.left(); x <= rect.right(); ++x) {
        bool ink = false;
        for (int y = rect.top(); y <= rect.bottom() && !ink; ++y)
            ink = qAbs(qGray(image.pixel(x, y)) - qGray(background)) > 60;
        columns << ink;
    }
    const int first = columns.indexOf(true);
    return first < 0 ? QVector<bool>() : columns.mid(first, columns.lastIndexOf(true) - first + 1);
}

// The ink of the text as a painter of the direction lays it out, alone.
inline QVector<bool> inkOfText(const QString &text, const QFont &screenFont, Qt::LayoutDirection direction)
{
    // In the pixels a widget on the screen draws it in: an image has a
    // resolution of its own.
    QFont font(screenFont);
    font.setPixelSize(QFontInfo(screenFont).pixelSize());
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 20, metrics.height() + 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.setLayoutDirection(direction);
    painter.drawText(image.rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.end();
    return inkProfile(image, image.rect());
}

// How many columns of two ink profiles differ, laid side by side from
// their first column.
inline int inkDistance(const QVector<bool> &one, const QVector<bool> &other)
{
    int differ = 0;
    for (int i = 0; i < qMax(one.size(), other.size()); ++i)
        differ += one.value(i) != other.value(i);
    return differ;
}

// Whether the ink in the area is the text laid out in the direction: far
// nearer to that than to the text laid out the other way. One line telling
// both distances.
inline QString readsIn(const QImage &image, const QRect &area, const QString &text, const QFont &font,
                       Qt::LayoutDirection direction)
{
    const Qt::LayoutDirection other = direction == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight;
    const QVector<bool> drawn = inkProfile(image, area);
    const int near = inkDistance(drawn, inkOfText(text, font, direction));
    const int far = inkDistance(drawn, inkOfText(text, font, other));
    if (!drawn.isEmpty() && 3 * near < far && near * 10 < drawn.size())
        return QString();
    return QStringLiteral("\"%1\": %2 columns from the expected order, %3 from the other, of %4")
        .arg(text)
        .arg(near)
        .arg(far)
        .arg(drawn.size());
}

// The tool tip label a pointer resting on the widget at the point brings up.
inline QLabel *shownTip(QWidget *widget, const QPoint &at)
{
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return nullptr;
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->inherits("QTipLabel") && window->isVisible())
            return qobject_cast<QLabel *>(window);
    return nullptr;
}

// Where a path laid out in the layout of text, its characters in order
// from the text's position from on, does not read folder after folder: on each line,
// every "/" right of what comes before it, every name's letters right of the
// "/" before them. The path's direction controls, and the marks the window
// adds between its characters, are passed over; a blank may be laid out as
// a no-break space. Empty when it reads in order.
inline QString pathReadingProblem(const QTextLayout &layout, const QString &text, int from, const QString &path)
{
    auto isControl = [&](int at) { return path.at(at).category() == QChar::Other_Format; };
    auto same = [](QChar laid, QChar wanted) { return laid == wanted || (laid == QChar::Nbsp && wanted.isSpace()); };
    qreal slash = -1;    // the right edge of the last "/" passed on the line
    qreal nameEnd = -1;  // the rightmost edge of a character since it
    int lineNumber = -1;
    int read = 0;
    for (int i = from; i < text.size(); ++i) {
        while (read < path.size() && isControl(read))
            ++read;
        if (read == path.size())
            break;
        if (!same(text.at(i), path.at(read)))
            continue;
        const QTextLine line = layout.lineForTextPosition(i);
        if (line.lineNumber() != lineNumber) {
            lineNumber = line.lineNumber();
            slash = nameEnd = -1e9;
        }
        int position = i;
        const qreal leading = line.cursorToX(&position, QTextLine::Leading);
        position = i;
        const qreal trailing = line.cursorToX(&position, QTextLine::Trailing);
        const qreal left = qMin(leading, trailing);
        const qreal right = qMax(leading, trailing);
        if (path.at(read) == QLatin1Char('/')) {
            if (left < nameEnd - 0.5)
                return QStringLiteral("the \"/\" at %1 stands at %2, left of what comes before it").arg(read).arg(left);
            slash = right;
            nameEnd = right;
        } else {
            if (left < slash - 0.5)
                return QStringLiteral("character %1 at %2, left of the \"/\" before it at %3")
                    .arg(read).arg(left).arg(slash);
            nameEnd = qMax(nameEnd, right);
        }
        ++read;
    }
    while (read < path.size() && isControl(read))
        ++read;
    if (read < path.size())
        return QStringLiteral("%1 of the path's %2 characters laid out").arg(read).arg(path.size());
    return QString();
}

// Where each character of wanted, its direction controls and blanks left
// out, is laid out in the layout of text, matched in order as
// pathReadingProblem matches them: its line and the middle of its place on
// it, by wanted's positions; the line -1 for one not laid out.
inline QVector<QPair<int, qreal>> placesOf(const QTextLayout &layout, const QString &text, const QString &wanted)
{
    auto same = [](QChar laid, QChar want) { return laid == want || (laid == QChar::Nbsp && want.isSpace()); };
    QVector<QPair<int, qreal>> places(wanted.size(), qMakePair(-1, qreal(0)));
    int read = 0;
    for (int i = 0; i < text.size() && read < wanted.size(); ++i) {
        while (read < wanted.size() && wanted.at(read).category() == QChar::Other_Format)
            ++read;
        if (read == wanted.size() || !same(text.at(i), wanted.at(read)))
            continue;
        const QTextLine line = layout.lineForTextPosition(i);
        if (!wanted.at(read).isSpace() && line.isValid()) {
            int position = i;
            const qreal leading = line.cursorToX(&position, QTextLine::Leading);
            position = i;
            const qreal trailing = line.cursorToX(&position, QTextLine::Trailing);
            places[read] = qMakePair(line.lineNumber(), (leading + trailing) / 2);
        }
        ++read;
    }
    return places;
}

// Where the lines of a layout do not show wanted's characters in the order,
// left to right, that a single line of another layout shows them in: the
// first line that differs; empty when each reads as the other does.
inline QString orderProblem(const QVector<QPair<int, qreal>> &lines, const QVector<QPair<int, qreal>> &single,
                            const QString &wanted)
{
    int lineCount = 0;
    for (const auto &place : lines)
        lineCount = qMax(lineCount, place.first + 1);
    for (int line = 0; line < lineCount; ++line) {
        QVector<int> here;
        for (int i = 0; i < lines.size(); ++i)
            if (lines.at(i).first == line && single.at(i).first >= 0)
                here << i;
        QVector<int> there = here;
        std::stable_sort(here.begin(), here.end(), [&](int a, int b) { return lines.at(a).second < lines.at(b).second; });
        std::stable_sort(there.begin(), there.end(), [&](int a, int b) { return single.at(a).second < single.at(b).second; });
        if (here != there) {
            QString shown, expected;
            for (int i : qAsConst(here))
                shown += wanted.at(i);
            for (int i : qAsConst(there))
                expected += wanted.at(i);
            return QStringLiteral("line %1 shows \"%2\" from the left, the other \"%3\"").arg(line).arg(shown, expected);
        }
    }
    return QString();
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
