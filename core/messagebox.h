// Modal message boxes and dialogs through one door, so that a test can
// answer them in advance and no modal window ever blocks it.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

class QDialog;

class MessageBox {
public:
    // What a box or dialog asked, recorded while answers are scripted.
    struct Request {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    // A message box; returns the button pressed.
    static QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                            const QString &text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // A dialog of the program's own; returns its exec() result.
    static int exec(QDialog *dialog);

    // --- For tests ---
    // From now on nothing is shown: each box or dialog takes the next
    // queued answer (a StandardButton for boxes, a result code for dialogs)
    // or, with none queued, NoButton / QDialog::Rejected; each is recorded.
    static void scriptAnswers(const QList<int> &answers = {});
    static void addAnswer(int answer);
    // Back to showing boxes for real; forgets answers and requests.
    static void stopScripting();
    static bool isScripted();
    // The requests answered so far, oldest first; clears the record.
    static QList<Request> takeRequests();
};
