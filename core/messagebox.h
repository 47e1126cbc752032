// Modal message boxes and dialogs through one door, so that a test can
// answer them in advance and no modal window ever blocks it.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>

class QAbstractButton;
class QDialog;

class MessageBox {
public:
    // One button of a box or dialog: its text and what choosing it gives.
    struct Choice {
        QString text;
        int result = 0;
    };

    // What a box or dialog asked, recorded while answers are scripted.
    struct Request {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;                          // a message box's text
        QMessageBox::StandardButtons buttons;  // a standard box's buttons
        QString kind;                          // class of the box or dialog
        QString subject;                       // the program's message dialog
        QString message;
        QList<Choice> choices;                 // its buttons, in order
        int closedResult = 0;                  // closed without a button
    };

    // A dialog that says what it asks, so that a scripted answer records its
    // texts and buttons and can answer by a button's text.
    class Described {
    public:
        virtual ~Described() = default;
        virtual Request describe() const = 0;
    };

    // Boxes are laid out right to left in the Persian interface and show
    // their text as plain text.
    // A message box with standard buttons; returns the button pressed.
    static QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                            const QString &text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // A dialog of the program's own; returns its exec() result.
    static int exec(QDialog *dialog);
    // A message box with buttons of its caller's; returns the button clicked,
    // null when it was closed without one.
    static QAbstractButton *execBox(QMessageBox *box);

    // --- For tests ---
    // From now on nothing is shown: each box or dialog takes the next queued
    // answer and is recorded. An answer is a number (a StandardButton for
    // show, the result code for exec, the index into the box's buttons() for
    // execBox), the text of a button, or an action run on the dialog (show's
    // box included: it gives the standard button clicked). With
    // none queued: NoButton, the dialog's closedResult, or no button.
    static void scriptAnswers(const QList<int> &answers = {});
    static void addAnswer(int answer);
    static void addButtonAnswer(const QString &text);
    // action plays the user on the dialog (fill it in, click a button); its
    // return value is what exec gives.
    static void addDialogAnswer(std::function<int(QDialog *)> action);
    // Back to showing boxes for real; forgets answers and requests.
    static void stopScripting();
    static bool isScripted();
    // The requests answered so far, oldest first; clears the record.
    static QList<Request> takeRequests();
};
