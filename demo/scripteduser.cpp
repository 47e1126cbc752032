/*
 * Plays a user at the main window from a list of steps that a timer works through. start() queues
 * the steps in the order they run; tick() polls the current step's ready test, moves on and runs
 * its act, which sends clicks and keys through post(). The steps share one stability clock, which
 * tick() resets between them, and the caller's Outcome, which has to outlive this object. fail()
 * keeps the first fault, stops the timer and asks the program to exit. start() is meant to be
 * called once, as it appends to the list.
 */
#include "demo/scripteduser.h"

#include "core/messagebox.h"
#include "core/operationgate.h"
#include "ui/dialogshowintaskbar.h"
#include "ui/form/mainform.h"
#include "ui/handlers/operationstarter.h"
#include "ui/mainwindow2.h"
#include "ui/yesnodialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

// How often the user looks at the screen.
constexpr int lookMs = 50;
// How long a dialog that no step takes may stay open.
constexpr int strayMs = 5000;

// isOneButtonDialog() compares these with the dialogs' button texts letter for letter, so a
// changed label in the program has to be changed here too.
const QString resultButton = QStringLiteral("تایید");
const QString noticeButton = QStringLiteral("بستن");

void say(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushed line by line, so the log still shows how far the run came if the alarm set in fail()
    // ends the process.
    std::fflush(stdout);
}

MessageBox::Request describeDialog(QWidget *dialog)
{
    // The program's own dialogs describe themselves. Others get their class name as kind, their
    // title and, for a message box, its text; their choices stay empty, so no buttons are listed
    // for them.
    if (auto *described = dynamic_cast<MessageBox::Described *>(dialog))
        return described->describe();
    MessageBox::Request request;
    request.kind = QString::fromLatin1(dialog->metaObject()->className());
    request.title = dialog->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(dialog))
        request.text = box->text();
    return request;
}

// The dialog's texts on one line, its buttons in brackets.
QString dialogText(QWidget *dialog)
{
    const MessageBox::Request request = describeDialog(dialog);
    QStringList parts;
    for (QString text : {request.title, request.subject, request.message, request.text}) {
        // Markup is removed first, then simplified() turns line breaks into single spaces. Title
        // "Update", message "<b>Done</b>" and one choice "OK" give "Update | Done | [OK]".
        if (Qt::mightBeRichText(text))
            text = QTextDocumentFragment::fromHtml(text).toPlainText();
        if (!text.trimmed().isEmpty())
            parts << text.simplified();
    }
    for (const MessageBox::Choice &choice : request.choices)
        parts << QLatin1Char('[') + choice.text + QLatin1Char(']');
    // The class name keeps the result from being empty; reportRun() takes an empty result text to
    // mean that no result dialog was read.
    if (parts.isEmpty())
        parts << QString::fromLatin1(dialog->metaObject()->className());
    return parts.join(QStringLiteral(" | "));
}

// The one program dialog with a single button of the given text.
bool isOneButtonDialog(QWidget *dialog, const QString &button)
{
    if (!qobject_cast<YesNoDialog *>(dialog))
        return false;
    const MessageBox::Request request = describeDialog(dialog);
    return request.choices.size() == 1 && request.choices.first().text == button;
}

// Drops the mnemonic marks, so "&Yes" compares equal to "Yes".
QString plainText(QString text)
{
    return text.remove(QLatin1Char('&'));
}

QAbstractButton *visibleButton(QWidget *dialog, const std::function<bool(QAbstractButton *)> &wanted)
{
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->isEnabled() && wanted(button))
            return button;
    }
    return nullptr;
}

// May return null. click() accepts that and reports the widget as gone.
QAbstractButton *buttonWithText(QWidget *dialog, const QString &text)
{
    return visibleButton(dialog, [&](QAbstractButton *button) { return plainText(button->text()) == text; });
}

// The button that says yes to a question: the yes role in the dialog's
// button box, or a message box's own Yes.
QAbstractButton *yesButton(QWidget *dialog)
{
    if (auto *box = qobject_cast<QMessageBox *>(dialog))
        return box->button(QMessageBox::Yes);
    for (QDialogButtonBox *buttons : dialog->findChildren<QDialogButtonBox *>()) {
        for (QAbstractButton *button : buttons->buttons()) {
            // The role is compared, not the label, so the language of the button does not matter.
            if (buttons->buttonRole(button) == QDialogButtonBox::YesRole && button->isVisible())
                return button;
        }
    }
    return nullptr;
}

// Where a click lands on a widget: a check box's own click area (its box
// and label), the middle of anything else.
QPoint clickPoint(QWidget *widget)
{
    // A check box can be wider than its label and ignores clicks beyond it. In a left-to-right box
    // 400 pixels wide with a click area of 120, the middle at 200 would miss, while about 60 hits.
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box).center();
    }
    return widget->rect().center();
}

bool exposed(QWidget *widget)
{
    // Being visible in Qt's sense does not yet mean being on the display, hence the exposed test.
    // Ordinary child widgets have no window handle, so this suits top-level windows.
    return widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
}

// What the screen shows inside the widget's frame, read back from the
// display; the widget's own drawing where the display gives nothing.
bool saveScreenshot(QWidget *widget, const QString &path)
{
    QPixmap shot;
    // A null widget stands for the whole primary screen; fail() uses it that way.
    if (QScreen *screen = widget ? widget->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = widget ? widget->frameGeometry() : screen->geometry();
        shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    }
    if (shot.isNull() && widget)
        shot = widget->grab();
    // The result of mkpath() is not needed: a folder that could not be made shows up as a failed
    // save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return !shot.isNull() && shot.save(path, "PNG");
}

} // namespace

// As a child of the window, the user is deleted with it, and its timer and posted actions end too.
// ui_ is read from mainWindowUi here, so the window's form must be set up before.
ScriptedUser::ScriptedUser(MainWindow2 *window, Plan plan, Outcome *outcome)
    : QObject(window)
    , window_(window)
    , ui_(mainWindowUi)
    , plan_(std::move(plan))
    , outcome_(outcome)
{
    timer_.setInterval(lookMs);
    connect(&timer_, &QTimer::timeout, this, &ScriptedUser::tick);
}

void ScriptedUser::add(const QString &what, std::function<bool()> ready, std::function<void()> act, int timeoutMs,
                       bool dialogs)
{
    // tick() holds a reference into steps_ while a step runs. Adding a step from a ready or act
    // function could move the vector's storage and leave that reference dangling.
    steps_.push_back({what, std::move(ready), std::move(act), timeoutMs, dialogs});
}

bool ScriptedUser::idle() const
{
    // The three signs have to agree. Between chained operations they may do so for a moment, so
    // the steps pass the result through stableFor().
    return OperationStarter::liveOperations() == 0 && !OperationGate::isOperationRunning()
           && ui_->centralWidget->isEnabled();
}

// True once the condition has held at each look for ms milliseconds. With 300 and a look about
// every 50, it passes roughly 300 ms after the first true look; a false look at 200 starts the
// count again. There is one clock, so a step should follow a single condition with it.
bool ScriptedUser::stableFor(int ms, bool condition)
{
    if (!condition) {
        stableClock_.invalidate();
        return false;
    }
    if (!stableClock_.isValid())
        stableClock_.start();
    return stableClock_.elapsed() >= ms;
}

void ScriptedUser::post(std::function<void()> action)
{
    // Holds tick() back until the action begins. It is cleared before the action and not after it:
    // an action that opens a modal dialog returns when that dialog closes, and the steps that
    // answer the dialog must run meanwhile.
    pending_ = true;
    QTimer::singleShot(0, this, [this, action = std::move(action)] {
        pending_ = false;
        action();
    });
}

void ScriptedUser::click(QWidget *widget)
{
    // The widget may be deleted before the event loop gets to the click; the guarded pointer is
    // then null.
    QPointer<QWidget> target(widget);
    post([this, target] {
        if (!target || !target->isVisible() || !target->isEnabled()) {
            fail(QStringLiteral("the widget to click is gone, hidden or disabled"));
            return;
        }
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, clickPoint(target));
    });
}

void ScriptedUser::start()
{
    QComboBox *models = ui_->cmb_car_model;
    // Captures just this and is copied into the steps, so it stays valid after start() returns.
    auto lookedUp = [this] {
        return idle() && ui_->cmb_drv->currentIndex() >= 0 && ui_->cmb_car_model->count() > 0;
    };

    add(QStringLiteral("the window, its first drive scan and the update lookup"),
        [this, lookedUp] { return exposed(window_) && stableFor(300, lookedUp()); },
        [this] {
            outcome_->shownBefore = ui_->txt_installed_version->text();
            say(QStringLiteral("the window found the card %1 with version %2; the service offers %3")
                    .arg(ui_->cmb_drv->currentText(), outcome_->shownBefore, ui_->txt_releaseDate->text()));
            if (plan_.windowFile.isEmpty())
                return;
            if (!saveScreenshot(window_, plan_.windowFile))
                return fail(QStringLiteral("the window's screenshot could not be saved as ") + plan_.windowFile);
            say(QStringLiteral("window screenshot: ") + plan_.windowFile);
        });

    add(QStringLiteral("the scan button"), [] { return true; }, [this] {
        say(QStringLiteral("clicking the scan button"));
        click(ui_->btn_refr_drvs);
    });
    // The state from before the click already satisfies lookedUp(). The half second gives the scan
    // time to begin and break it; a single look could pass on the old result.
    add(QStringLiteral("the scan and the lookup it chains"), [this, lookedUp] { return stableFor(500, lookedUp()); },
        [this] {
            say(QStringLiteral("the scan chose %1; car models: %2")
                    .arg(ui_->cmb_drv->currentText())
                    .arg(ui_->cmb_car_model->count()));
        });

    // The row is found in one step and read in later ones, long after start() has returned, so the
    // steps share it on the heap.
    auto wanted = std::make_shared<int>(-1);
    add(QStringLiteral("the car-model list"), [] { return true; }, [this, models, wanted] {
        *wanted = models->findText(plan_.carModel);
        // findText() matches the whole text and its case by default, so the plan must name the
        // entry exactly. The fault lists what was offered.
        if (*wanted < 0) {
            QStringList offered;
            for (int i = 0; i < models->count(); ++i)
                offered << models->itemText(i);
            fail(QStringLiteral("no car model \"%1\" in the list (%2)").arg(plan_.carModel, offered.join(", ")));
            return;
        }
        click(models);
    });
    // A release right after the list opened would be taken for the end of a
    // press-and-drag on the list; a user's second click comes later.
    add(QStringLiteral("the opened car-model list"), [this, models] { return stableFor(600, models->view()->isVisible()); },
        [this, models, wanted] {
            // visualRect() is in the viewport's coordinates, so the click goes to the viewport and
            // not to the view.
            QAbstractItemView *view = models->view();
            const QRect item = view->visualRect(models->model()->index(*wanted, models->modelColumn()));
            QPointer<QWidget> viewport(view->viewport());
            const QPoint at = item.center();
            post([this, viewport, at] {
                if (!viewport)
                    return fail(QStringLiteral("the car-model list closed by itself"));
                QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
            });
        });
    // Both conditions are needed: if the wanted model was already the current one, the index
    // proves nothing, and the closed list shows that the click landed.
    add(QStringLiteral("the chosen car model"),
        [models, wanted] { return models->currentIndex() == *wanted && !models->view()->isVisible(); },
        [this, models] {
            say(QStringLiteral("car model: %1 (%2 MB)").arg(models->currentText(), ui_->txt_ize->text()));
        });

    add(QStringLiteral("the update button"), [] { return true; }, [this] {
        say(QStringLiteral("clicking the update button"));
        click(ui_->btn_download_install);
    });
    // A dialog without a yes button does not pass this test; tick() reports it once it has stayed
    // open for more than five seconds.
    add(QStringLiteral("the backup question"),
        [] {
            QWidget *dialog = QApplication::activeModalWidget();
            return dialog && exposed(dialog) && !qobject_cast<QFileDialog *>(dialog) && yesButton(dialog);
        },
        [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            QAbstractButton *yes = yesButton(dialog);
            say(QStringLiteral("question: %1 -> %2").arg(dialogText(dialog), plainText(yes->text())));
            click(yes);
        },
        60000, true);
    add(QStringLiteral("the save dialog of the backup"),
        [] {
            // "fileNameEdit" is the name field of Qt's own file dialog. A native dialog offers no
            // such widget to type into.
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            return dialog && exposed(dialog) && dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        },
        [this] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QPointer<QLineEdit> name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            say(QStringLiteral("save dialog \"%1\" proposes \"%2\" in %3; typing %4")
                    .arg(dialog->windowTitle(), name->text(), dialog->directory().absolutePath(), plan_.backupFile));
            post([this, name] {
                if (!name)
                    return fail(QStringLiteral("the save dialog closed by itself"));
                // Selects the proposed name so that the typed path replaces it instead of being
                // added to it. Return comes last, as it accepts the dialog and may take the field
                // away.
                QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(name, plan_.backupFile);
                QTest::keyClick(name, Qt::Key_Return);
            });
        },
        60000, true);

    add(QStringLiteral("the update, up to its result dialog"),
        [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog) {
                // Called for its side effect: it clears the clock, so the 800 ms below count from
                // the time the result dialog is up.
                stableFor(0, false);
                return false;
            }
            // A different dialog fails at once here, without the grace time tick() gives, since
            // the update should end with the result button alone.
            if (!isOneButtonDialog(dialog, resultButton)) {
                fail(QStringLiteral("an unexpected dialog during the update: ") + dialogText(dialog));
                return false;
            }
            // Drawn and on the screen for a moment, as the user sees it.
            return stableFor(800, exposed(dialog));
        },
        [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            const MessageBox::Request request = describeDialog(dialog);
            outcome_->resultText = dialogText(dialog);
            // Success is read from the icon. With another icon the steps still go on to the end,
            // and reportRun() then lists the fault.
            outcome_->resultSuccess = request.icon == QMessageBox::Information;
            say(QStringLiteral("result dialog: ") + outcome_->resultText);
            // Taken before the click, which closes the dialog.
            if (!saveScreenshot(dialog, plan_.screenshotFile))
                return fail(QStringLiteral("the screenshot could not be saved as ") + plan_.screenshotFile);
            say(QStringLiteral("screenshot: ") + plan_.screenshotFile);
            click(buttonWithText(dialog, resultButton));
        },
        900000, true);

    // The window may look the card up again after the update, with its
    // notice that the card is up to date.
    add(QStringLiteral("the window after the update"),
        [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            // The test answers notices itself, so none, one or several may come. answered_ keeps a
            // dialog that was already clicked from being clicked again while it closes. The step
            // passes when no dialog is open and the window has been idle for 1.5 seconds.
            if (dialog && exposed(dialog) && isOneButtonDialog(dialog, noticeButton) && answered_ != dialog) {
                answered_ = dialog;
                say(QStringLiteral("notice: %1 -> %2").arg(dialogText(dialog), noticeButton));
                click(buttonWithText(dialog, noticeButton));
                return false;
            }
            if (dialog && answered_ != dialog)
                fail(QStringLiteral("an unexpected dialog after the update: ") + dialogText(dialog));
            return stableFor(1500, !dialog && idle());
        },
        [this] {
            // An empty field is no fault: reportRun() leaves it out of the summary and judges by
            // the version read from the card.
            outcome_->shownAfter = ui_->txt_installed_version->text();
            // The update empties the window's update fields; the next
            // lookup (choosing the card again) fills them.
            say(outcome_->shownAfter.isEmpty()
                    ? QStringLiteral("the window's version field is empty after the update")
                    : QStringLiteral("the window shows version %1 after the update").arg(outcome_->shownAfter));
        },
        120000, true);

    // The end, as a user who does not keep the program in the tray: the
    // start-with-the-desktop box off, the window closed, "no" to the tray.
    add(QStringLiteral("the start-with-the-desktop box"), [] { return true; }, [this] {
        // A click toggles the box, so a box that is already clear must be left alone.
        if (ui_->chk_loadOnStartup->isChecked())
            click(ui_->chk_loadOnStartup);
    });
    add(QStringLiteral("the box cleared"), [this] { return !ui_->chk_loadOnStartup->isChecked(); },
        [this] {
            say(QStringLiteral("closing the window"));
            // Closing brings up the tray question, whose own loop can keep close() from returning.
            // Posted, it does not hold up tick(), which has to answer that question.
            post([this] { window_->close(); });
        });
    add(QStringLiteral("the question whether to stay in the tray"),
        [] {
            auto *dialog = qobject_cast<DialogShowInTaskbar *>(QApplication::activeModalWidget());
            return dialog && exposed(dialog);
        },
        [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            QAbstractButton *no = dialog->findChild<QAbstractButton *>(QStringLiteral("btnNo"));
            say(QStringLiteral("question: %1 -> %2").arg(dialogText(dialog), plainText(no->text())));
            click(no);
        },
        60000, true);

    // Started after the list is complete, so the first step's time limit counts from here.
    stepClock_.start();
    timer_.start();
}

void ScriptedUser::reportStatus()
{
    const QString status = ui_->lbl_status->text();
    // Prints a status when it changes. The blank is remembered too, so "Copying", "", "Copying"
    // prints the text twice. A status shorter than the time between two looks can be missed.
    if (status != lastStatus_ && !status.isEmpty())
        say(QStringLiteral("status: ") + status);
    lastStatus_ = status;
}

void ScriptedUser::tick()
{
    // A posted action that has not begun would make the next step judge the state from before it.
    if (!outcome_->failure.isEmpty() || pending_)
        return;
    reportStatus();
    if (next_ >= steps_.size()) {
        // The close question was answered: the program ends by itself.
        if (stepClock_.elapsed() > 30000)
            fail(QStringLiteral("the program did not end after its close question"));
        return;
    }
    const Step &step = steps_[next_];
    QWidget *dialog = QApplication::activeModalWidget();
    if (dialog && !step.dialogs) {
        fail(QStringLiteral("waiting for %1, a dialog came: %2").arg(step.what, dialogText(dialog)));
        return;
    }
    if (!step.ready()) {
        // ready() may itself have called fail(); the checks below would add nothing to that fault.
        if (!outcome_->failure.isEmpty())
            return;
        // A dialog that the step does not take, left open for a while, is
        // not one it waits for.
        if (dialog != stray_) {
            // The clock restarts when another dialog comes up or the open one goes, so the limit
            // applies to one dialog and not to several short ones in a row.
            stray_ = dialog;
            strayClock_.start();
        }
        // Tested before the step's own limit, so the fault names the dialog in the way. Otherwise
        // a step with 60000 ms reports that it did not come within 60 s.
        if (dialog && strayClock_.elapsed() > strayMs)
            fail(QStringLiteral("waiting for %1, a dialog came: %2").arg(step.what, dialogText(dialog)));
        else if (stepClock_.elapsed() > step.timeoutMs)
            fail(QStringLiteral("%1 did not come within %2 s").arg(step.what).arg(step.timeoutMs / 1000));
        return;
    }
    // The step is counted as done before its act runs: an event loop started inside the act would
    // let the timer call tick() again and repeat the step. allDone is thus true before the last
    // click, which ends the program; if that click fails, the recorded failure still decides the
    // verdict.
    ++next_;
    outcome_->allDone = next_ == steps_.size();
    stepClock_.restart();
    // The next step must not inherit time that was counted for another condition.
    stableClock_.invalidate();
    if (step.act)
        step.act();
}

void ScriptedUser::fail(const QString &why)
{
    // The first fault is kept; later ones are mostly its consequences.
    if (!outcome_->failure.isEmpty())
        return;
    outcome_->failure = why;
    timer_.stop();
    say(QStringLiteral("demo failed: ") + why);
    // Lies beside the planned screenshot: for /tmp/run/result.png it is /tmp/run/failure.png.
    const QString picture = QFileInfo(plan_.screenshotFile).absolutePath() + QStringLiteral("/failure.png");
    if (saveScreenshot(nullptr, picture))
        say(QStringLiteral("the screen at the failure: ") + picture);
    // Every event loop ends, the dialogs' too; an operation that still runs
    // keeps the program only so long.
    ::alarm(120);
    // exit() asks the event loops to end and then returns, so code after a call of fail() still
    // runs. Callers therefore return, or yield false from ready().
    QCoreApplication::exit(1);
}
