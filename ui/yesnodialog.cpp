#include "ui/yesnodialog.h"

#include "platform/driveroot.h"
#include "ui/interfacelanguage.h"
#include "ui_yesnodialog.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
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

// WORD JOINER: no line break on either side, and nothing drawn.
constexpr char16_t wordJoiner = 0x2060;

// A web address reads left to right inside the right-to-left text and is
// never broken across lines: isolated, and each of its characters joined to
// the next by a word joiner (an isolate alone still lets a line end after
// "http://").
QString unbrokenAddresses(const QString &text)
{
    static const QRegularExpression address(QStringLiteral("https?://[^\\s\\x{2066}-\\x{2069}]+"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString shown;
    int done = 0;
    QRegularExpressionMatchIterator matches = address.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        shown.append(text.midRef(done, match.capturedStart() - done));
        const QString found = match.captured();
        QString joined;
        for (int i = 0; i < found.size(); ++i) {
            if (i > 0 && !found.at(i).isLowSurrogate())
                joined += QChar(wordJoiner);
            joined += found.at(i);
        }
        shown += platform::isolatedLeftToRight(joined);
        done = match.capturedEnd();
    }
    shown.append(text.midRef(done));
    return shown;
}

// The callers break lines with "\r\n"; a plain-text label draws the "\r"
// as a character of the next line, which then runs past the label's margin.
// A path in the text breaks only after a "/".
QString shownText(QString text)
{
    return interfacelanguage::pathsBrokenOnlyAfterSlashes(
        unbrokenAddresses(text.replace(QLatin1String("\r\n"), QLatin1String("\n"))));
}

// A label measures a right-to-left line without the spaces at its end but
// draws it moved left by their width: a line that fills the label (a wrapped
// one ends in the space it was broken at) loses its last letters at the
// left edge. The longest run of spaces in the text is kept free on the left.
void reserveForLineEnds(QLabel *label)
{
    int reserve = 0;
    if (label->layoutDirection() == Qt::RightToLeft) {
        const QString text = label->text();
        int longest = 0;
        int run = 0;
        for (const QChar c : text) {
            run = c.isSpace() && c != QLatin1Char('\n') ? run + 1 : 0;
            longest = qMax(longest, run);
        }
        if (longest > 0)
            reserve = label->fontMetrics().horizontalAdvance(QString(longest, QLatin1Char(' ')));
    }
    label->setContentsMargins(reserve, 0, 0, 0);
}

} // namespace

YesNoDialog::YesNoDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_YesNoDialog)
{
    ui->setupUi(this);
    // The texts hold card paths and labels and the service's words: never
    // read as markup.
    for (QLabel *label : {ui->lblSubject, ui->lblMessage})
        label->setTextFormat(Qt::PlainText);
    setDetails(QString());
}

YesNoDialog::~YesNoDialog()
{
    delete ui;
}

void YesNoDialog::setSubject(QString text)
{
    subject = text;
    ui->lblSubject->setText(shownText(text));
    adjustSize();
    fitTexts();
}

void YesNoDialog::setMessage(QString text)
{
    message = text;
    ui->lblMessage->setText(shownText(text));
    adjustSize();
    fitTexts();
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
    fitTexts();
}

QPushButton *YesNoDialog::addButton(QString text, QDialogButtonBox::ButtonRole role)
{
    QPushButton *button = ui->btnBox->addButton(text, role);
    connect(button, &QPushButton::clicked, this, &YesNoDialog::on_btnActions_clicked);
    choices.append({text, int(role)});
    keepTabOrder();
    // The box would tell the dialog's layout of its new size only once its
    // posted layout request is handled, after the dialog is measured.
    ui->btnBox->updateGeometry();
    fitTexts();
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
    fitTexts();
}

void YesNoDialog::fitTexts()
{
    // A window keeps the height of its layout's minimum size, which knows
    // nothing of wrapped lines: at its width, the dialog is at least as high
    // as its wrapped texts need, and wider where the screen would not hold
    // that height. Measured with the fonts it is shown with.
    ensurePolished();
    for (QLabel *label : {ui->lblSubject, ui->lblMessage})
        reserveForLineEnds(label);
    QLayout *grid = layout();
    grid->activate();
    const QRect area = screen() ? screen()->availableGeometry() : QRect();
    int w = qMax(width(), qMax(minimumWidth(), grid->totalMinimumSize().width()));
    while (!area.isEmpty() && grid->totalHeightForWidth(w) > area.height() && w < area.width())
        w = qMin(w + 50, area.width());
    const int h = grid->totalHeightForWidth(w);
    setMinimumHeight(h);
    if (w != width() || h > height())
        resize(w, qMax(h, height()));
    // Resized from within a resize, the window reports no new size to the
    // layout: it places the texts at this size now.
    grid->invalidate();
    grid->activate();
}

void YesNoDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Made narrower, the texts wrap to more lines.
    if (event->size().width() != event->oldSize().width())
        fitTexts();
}
