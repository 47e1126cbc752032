// The program's own message dialog: a subject, a message (both plain text),
// a standard icon, buttons that each carry a button-box role, and a folding
// details pane. exec() gives the role of the button clicked.
#pragma once

#include "core/messagebox.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPixmap>
#include <QString>

class QPushButton;
class Ui_YesNoDialog;

// The pixmap of a standard message icon (1 information, 2 warning, 3
// critical, 4 question) in the widget's style and size; null for any other.
QPixmap standardIconPixmap(int icon, QWidget *widget);

class YesNoDialog : public QDialog, public MessageBox::Described
{
    Q_OBJECT

public:
    // exec()'s result when the dialog is closed without a button (Escape,
    // the close button): no role has this value, so no caller can read such
    // a close as a click on one of its buttons.
    static constexpr int Closed = -2;

    explicit YesNoDialog(QWidget *parent = nullptr);
    ~YesNoDialog() override;

    void setSubject(QString text);
    void setMessage(QString text);
    void setDetails(QString text);
    void setIcon(int icon);
    QPushButton *addButton(QString text, QDialogButtonBox::ButtonRole role);
    // The button that Enter presses, and the one that has the focus when the
    // dialog opens (one of addButton's).
    void setDefaultButton(QPushButton *button);

    MessageBox::Request describe() const override;

public slots:
    void on_btnShowDetails_clicked();
    void on_btnActions_clicked();
    // Escape and the close button end the dialog with Closed.
    void reject() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setDetailsShown(bool shown);
    // Makes the dialog large enough for its wrapped subject and message.
    void fitTexts();
    void keepTabOrder();

    Ui_YesNoDialog *ui;
    int icon = 0;
    // As the callers gave them.
    QString subject;
    QString message;
    QList<MessageBox::Choice> choices;
};
