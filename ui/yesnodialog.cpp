#include "ui/yesnodialog.h"

#include "ui_yesnodialog.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWindow>

QPixmap standardIconPixmap(int icon, QWidget *widget)
{
    QStyle *style = widget ? widget->style() : QApplication::style();
    const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, widget);
    QIcon tmpIcon;
    switch (icon) {
    case QMessageBox::Information:
        tmpIcon = style->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, widget);
        break;
    case QMessageBox::Warning:
        tmpIcon = style->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, widget);
        break;
    case QMessageBox::Critical:
        tmpIcon = style->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, widget);
        break;
    case QMessageBox::Question:
        tmpIcon = style->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, widget);
        break;
    default:
        break;
    }
    if (tmpIcon.isNull())
        return QPixmap();
    QWindow *window = nullptr;
    if (widget) {
        window = widget->windowHandle();
        if (!window) {
            if (const QWidget *nativeParent = widget->nativeParentWidget())
                window = nativeParent->windowHandle();
        }
    }
    return tmpIcon.pixmap(window, QSize(size, size), QIcon::Normal, QIcon::Off);
}

namespace {

// A wrapped label keeps the height of its size hint, measured at a width of
// the label's own guess, and the lines beyond it (the tracking text and the
// support sentence, say) were cut off. Its height follows the width it
// really gets.
class WrappedHeight : public QObject
{
public:
    explicit WrappedHeight(QLabel *label) : QObject(label), label_(label) { label->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == label_ && event->type() == QEvent::Resize) {
            const int needed = label_->heightForWidth(label_->width());
            if (needed > label_->height()) {
                label_->setMinimumHeight(needed);
                if (QWidget *window = label_->window())
                    window->adjustSize();
            }
        }
        return false;
    }

private:
    QLabel *label_;
};

// The callers break lines with "\r\n"; a plain-text label draws the "\r"
// as a character of the next line, which then runs past the label's margin.
QString shownText(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

} // namespace

YesNoDialog::YesNoDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_YesNoDialog)
{
    ui->setupUi(this);
    // The texts hold card paths and labels and the service's words: never
    // read as markup.
    for (QLabel *label : {ui->lblSubject, ui->lblMessage}) {
        label->setTextFormat(Qt::PlainText);
        new WrappedHeight(label);
    }
    setDetails(QString());
}

YesNoDialog::~YesNoDialog()
{
    delete ui;
}

void YesNoDialog::setSubject(QString text)
{
    // Measured anew for the new text.
    subject = text;
    ui->lblSubject->setMinimumHeight(0);
    ui->lblSubject->setText(shownText(text));
    adjustSize();
}

void YesNoDialog::setMessage(QString text)
{
    // Measured anew for the new text.
    message = text;
    ui->lblMessage->setMinimumHeight(0);
    ui->lblMessage->setText(shownText(text));
    adjustSize();
}

void YesNoDialog::setDetails(QString text)
{
    ui->txtDetails->setPlainText(text);
    const bool shown = !text.isEmpty();
    ui->btnShowDetails->setVisible(shown);
    setDetailsShown(shown);
}

void YesNoDialog::setIcon(int newIcon)
{
    icon = newIcon;
    ui->lblIco->setPixmap(standardIconPixmap(newIcon, ui->lblIco));
    adjustSize();
}

QPushButton *YesNoDialog::addButton(QString text, QDialogButtonBox::ButtonRole role)
{
    QPushButton *button = ui->btnBox->addButton(text, role);
    connect(button, &QPushButton::clicked, this, &YesNoDialog::on_btnActions_clicked);
    choices.append({text, int(role)});
    keepTabOrder();
    updateGeometry();
    return button;
}

void YesNoDialog::keepTabOrder()
{
    // Added after the form was built, the buttons would come after the
    // details button and pane, which stand left of them and below: they come
    // first, in the order the button box lays them out, right to left.
    QWidget *previous = nullptr;
    QLayout *row = ui->btnBox->layout();
    for (int i = 0; row && i < row->count(); ++i) {
        QWidget *button = row->itemAt(i)->widget();
        if (!button)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, button);
        previous = button;
    }
    if (!previous)
        return;
    // setTabOrder reads the chain as a ring and leaves it alone when the
    // dialog's no-focus place is all that stands between the two; taking
    // focus by Tab for a moment makes the dialog the ring's start.
    const Qt::FocusPolicy policy = focusPolicy();
    setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(previous, ui->btnShowDetails);
    QWidget::setTabOrder(ui->btnShowDetails, ui->txtDetails);
    setFocusPolicy(policy);
}

void YesNoDialog::setDefaultButton(QPushButton *button)
{
    for (QPushButton *other : findChildren<QPushButton *>())
        other->setDefault(other == button);
    // Enter presses the button that has the focus: it starts there.
    button->setFocus();
}

MessageBox::Request YesNoDialog::describe() const
{
    MessageBox::Request request;
    request.icon = QMessageBox::Icon(icon);
    request.title = windowTitle();
    request.subject = subject;
    request.message = message;
    request.choices = choices;
    request.closedResult = Closed;
    return request;
}

void YesNoDialog::on_btnShowDetails_clicked()
{
    setDetailsShown(!ui->txtDetails->isVisibleTo(this));
}

void YesNoDialog::on_btnActions_clicked()
{
    auto *button = qobject_cast<QAbstractButton *>(sender());
    if (!button)
        return;
    done(int(ui->btnBox->buttonRole(button)));
}

void YesNoDialog::reject()
{
    done(Closed);
}

void YesNoDialog::setDetailsShown(bool shown)
{
    ui->txtDetails->setVisible(shown);
    const int margin = shown ? 10 : 0;
    ui->grdDetails->setContentsMargins(margin, margin, margin, margin);
    adjustSize();
}
