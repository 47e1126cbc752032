#include "core/messagebox.h"

#include <QDialog>
#include <QMutex>
#include <QMutexLocker>

namespace {
struct Script {
    QMutex mutex;
    bool active = false;
    QList<int> answers;
    QList<MessageBox::Request> requests;
};

Script &script()
{
    static Script instance;
    return instance;
}

// Takes the scripted answer for a request; false when boxes are shown for real.
bool answerFromScript(const MessageBox::Request &request, int fallback, int *answer)
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    if (!s.active)
        return false;
    s.requests.append(request);
    *answer = s.answers.isEmpty() ? fallback : s.answers.takeFirst();
    return true;
}
} // namespace

QMessageBox::StandardButton MessageBox::show(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                             const QString &text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    int answer = 0;
    if (answerFromScript({icon, title, text, buttons}, QMessageBox::NoButton, &answer))
        return QMessageBox::StandardButton(answer);

    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.exec();
    // Closed without a button (Escape, close box): NoButton.
    return box.standardButton(box.clickedButton());
}

int MessageBox::exec(QDialog *dialog)
{
    int answer = 0;
    if (answerFromScript({QMessageBox::NoIcon, dialog->windowTitle(), QString(), {}}, QDialog::Rejected, &answer))
        return answer;
    return dialog->exec();
}

void MessageBox::scriptAnswers(const QList<int> &answers)
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    s.active = true;
    s.answers = answers;
}

void MessageBox::addAnswer(int answer)
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    s.active = true;
    s.answers.append(answer);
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
    taken.swap(s.requests);
    return taken;
}
