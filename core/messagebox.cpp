/*
 * Shows modal boxes and dialogs, or answers them from a script without showing them. show, exec
 * and execBox each build a Request and pass it to takeAnswer, which either reports that nothing is
 * scripted, so the real modal loop runs, or records the request and hands over the oldest queued
 * answer. Each of the three then turns that answer into its own return type. The script is one
 * process-wide object behind a mutex; once on, it stays on with an empty queue, and boxes then
 * resolve as closed until stopScripting.
 */
#include "core/messagebox.h"

#include "core/utility.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMutex>
#include <QMutexLocker>

namespace {
// kind decides which of the other fields counts: code, text or action. It defaults to Code, so a
// numeric answer needs only its code set.
struct Answer {
    enum Kind { Code, Button, Action } kind = Code;
    int code = 0;
    QString text;
    std::function<int(QDialog *)> action;
};

// The mutex guards the three fields below it. active is separate from answers because an empty
// queue still means that nothing may be shown.
struct Script {
    QMutex mutex;
    bool active = false;
    QList<Answer> answers;
    QList<MessageBox::Request> requests;
};

// Built on first use; the language makes that first construction of a local static thread-safe.
Script &script()
{
    static Script instance;
    return instance;
}

// Records the request and takes the next answer; false when boxes are shown
// for real. *queued tells whether an answer was waiting.
bool takeAnswer(const MessageBox::Request &request, Answer *answer, bool *queued)
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    if (!s.active)
        return false;
    s.requests.append(request);
    *queued = !s.answers.isEmpty();
    // With nothing queued *answer stays as the caller made it, so callers test queued before they
    // rely on it.
    if (*queued)
        *answer = s.answers.takeFirst();
    return true;
}

// Adding an answer is enough to start scripting; answers already queued stay ahead of the new one.
void queue(Answer answer)
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    s.active = true;
    s.answers.append(std::move(answer));
}

// The index of the choice with that text, -1 (and a warning) when none has it.
int choiceIndex(const MessageBox::Request &request, const QString &text)
{
    for (int i = 0; i < request.choices.size(); ++i)
        if (request.choices.at(i).text == text)
            return i;
    qWarning("MessageBox: no button \"%s\" to answer with", qUtf8Printable(text));
    return -1;
}

// As the program's own dialogs: in the Persian interface a box reads right
// to left, its icon on the right; and its text (card paths and labels among
// it) is never read as markup.
void prepareBox(QMessageBox *box)
{
    box->setTextFormat(Qt::PlainText);
    if (!Utility::IsOlderThanVista())
        box->setLayoutDirection(Qt::RightToLeft);
}

MessageBox::Request describeDialog(QDialog *dialog)
{
    // A cross-cast: Described is no base of QDialog, so the dialog's own class must inherit both
    // for this to succeed.
    if (const auto *described = dynamic_cast<const MessageBox::Described *>(dialog)) {
        MessageBox::Request request = described->describe();
        // Overwrites whatever describe() put in kind, so the recorded kind is the real class name
        // for both sorts of dialog.
        request.kind = QString::fromLatin1(dialog->metaObject()->className());
        return request;
    }
    MessageBox::Request request;
    request.kind = QString::fromLatin1(dialog->metaObject()->className());
    request.title = dialog->windowTitle();
    // Such a request has no choices, so an answer by button text finds nothing and ends as
    // Rejected too.
    request.closedResult = QDialog::Rejected;
    return request;
}
} // namespace

QMessageBox::StandardButton MessageBox::show(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                             const QString &text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    Request request;
    request.kind = QStringLiteral("QMessageBox");
    request.icon = icon;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.closedResult = QMessageBox::NoButton;
    Answer answer;
    bool queued = false;
    const bool scripted = takeAnswer(request, &answer, &queued);
    // Made only when it is shown or played on: a scripted box needs no
    // widget, and a test may ask from any thread.
    if (scripted && (!queued || answer.kind != Answer::Action))
        return QMessageBox::StandardButton(queued && answer.kind == Answer::Code ? answer.code : QMessageBox::NoButton);

    QMessageBox box(icon, title, text, buttons, parent);
    prepareBox(&box);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // The action's return value is dropped here: what counts is the button it clicked on the box.
    if (scripted)
        answer.action(&box);
    else
        box.exec();
    // Closed without a button (Escape, close box): NoButton.
    return box.standardButton(box.clickedButton());
}

int MessageBox::exec(QDialog *dialog)
{
    const Request request = describeDialog(dialog);
    Answer answer;
    bool queued = false;
    if (!takeAnswer(request, &answer, &queued))
        return dialog->exec();
    if (!queued)
        return request.closedResult;
    switch (answer.kind) {
    case Answer::Code:
        return answer.code;
    case Answer::Button: {
        const int index = choiceIndex(request, answer.text);
        // The position found is not the result. With choices Yes (1) and No (2), the text "No" is
        // found at index 1 and gives 2.
        return index < 0 ? request.closedResult : request.choices.at(index).result;
    }
    case Answer::Action:
        // Outside the lock: the dialog may ask a question of its own.
        return answer.action(dialog);
    }
    return request.closedResult;
}

QAbstractButton *MessageBox::execBox(QMessageBox *box)
{
    // Comes before the request is filled, so the box is prepared alike whether it is shown or
    // scripted.
    prepareBox(box);
    Request request;
    request.kind = QStringLiteral("QMessageBox");
    request.icon = box->icon();
    request.title = box->windowTitle();
    request.text = box->text();
    request.closedResult = -1;
    const QList<QAbstractButton *> buttons = box->buttons();
    // Here the result is the position in buttons(), so the third button has result 2. The text is
    // taken as the button holds it: one made as "&Retry" is matched only with its ampersand.
    for (int i = 0; i < buttons.size(); ++i)
        request.choices.append({buttons.at(i)->text(), i});

    Answer answer;
    bool queued = false;
    if (!takeAnswer(request, &answer, &queued)) {
        box->exec();
        return box->clickedButton();
    }
    if (!queued)
        return nullptr;
    switch (answer.kind) {
    case Answer::Code:
        // value() gives null for an index outside the list. A text no button has arrives below as
        // -1 and so also counts as closed without a button.
        return buttons.value(answer.code, nullptr);
    case Answer::Button:
        return buttons.value(choiceIndex(request, answer.text), nullptr);
    case Answer::Action:
        answer.action(box);
        return box->clickedButton();
    }
    return nullptr;
}

// Replaces the answers still queued but keeps the requests recorded so far; takeRequests or
// stopScripting clears those.
void MessageBox::scriptAnswers(const QList<int> &answers)
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    s.active = true;
    s.answers.clear();
    for (int code : answers) {
        Answer answer;
        answer.code = code;
        s.answers.append(answer);
    }
}

void MessageBox::addAnswer(int code)
{
    Answer answer;
    answer.code = code;
    queue(answer);
}

void MessageBox::addButtonAnswer(const QString &text)
{
    Answer answer;
    answer.kind = Answer::Button;
    answer.text = text;
    queue(answer);
}

void MessageBox::addDialogAnswer(std::function<int(QDialog *)> action)
{
    Answer answer;
    answer.kind = Answer::Action;
    answer.action = std::move(action);
    queue(answer);
}

void MessageBox::stopScripting()
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    s.active = false;
    s.answers.clear();
    s.requests.clear();
}

bool MessageBox::isScripted()
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    return s.active;
}

QList<MessageBox::Request> MessageBox::takeRequests()
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    QList<Request> taken;
    // The swap empties the record under the lock and leaves scripting on, with its remaining
    // answers untouched.
    taken.swap(s.requests);
    return taken;
}
