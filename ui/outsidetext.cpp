#include "ui/outsidetext.h"

#include "ui/interfacelanguage.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionMenuItem>
#include <QToolTip>

namespace {

// What a list asks for, in characters, whatever its entries.
constexpr int listCharacters = 6;
// A line edit keeps this much free on each side of its text.
constexpr int fieldTextMargin = 2;

// One line: a line break in a text from outside would make a label taller
// than its row.
QString oneLine(QString text)
{
    for (const QChar breaking : {QChar('\r'), QChar('\n'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        text.replace(breaking, QLatin1Char(' '));
    return text;
}

// Keeps a label's text on one line at whatever width the label is given.
class LabelElider : public QObject
{
public:
    explicit LabelElider(QLabel *label)
        : QObject(label)
        , label_(label)
    {
        // The label's own width is what the layout gives it, never its text's.
        QSizePolicy policy = label->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        label->setSizePolicy(policy);
        label->installEventFilter(this);
    }

    void show(const QString &text, const QString &link)
    {
        text_ = text;
        link_ = link;
        refresh();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            refresh();
            break;
        default:
            break;
        }
        return false;
    }

private:
    int room() const
    {
        int indent = label_->indent();
        if (indent < 0)
            indent = label_->frameWidth() > 0 ? label_->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
        return qMax(0, label_->contentsRect().width() - 2 * label_->margin() - indent);
    }

    void refresh()
    {
        const QString line = oneLine(text_);
        // Elided only where it is seen: a hidden label has no width yet.
        const QString shown =
            label_->isVisible() ? label_->fontMetrics().elidedText(line, Qt::ElideRight, room()) : line;
        // As rich text, whose paragraph takes the title's own direction: a
        // Persian title cut short shows its ellipsis at its left end.
        label_->setTextFormat(Qt::RichText);
        if (link_.isEmpty())
            label_->setText(shown.toHtmlEscaped());
        else
            label_->setText(QStringLiteral("<a href=\"") + link_.toHtmlEscaped() + QStringLiteral("\">")
                            + shown.toHtmlEscaped() + QStringLiteral("</a>"));
        label_->setToolTip(shown == text_ ? QString() : interfacelanguage::wholeInToolTip(text_));
    }

    QLabel *label_;
    QString text_;
    QString link_;
};

// Draws a list's current entry elided at the list's width; everything else
// as the application's style draws it.
class ElidingListStyle : public QProxyStyle
{
public:
    explicit ElidingListStyle(const QString &key)
        : QProxyStyle(key)
    {
    }

    QString shownEntry(const QStyleOptionComboBox &option, const QWidget *widget) const
    {
        const QRect field = subControlRect(CC_ComboBox, &option, SC_ComboBoxEditField, widget);
        // The label is drawn a pixel inside the field, after the icon.
        int room = field.width() - 2;
        if (!option.currentIcon.isNull())
            room -= option.iconSize.width() + 4;
        return option.fontMetrics.elidedText(option.currentText, Qt::ElideRight, qMax(0, room));
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *list = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        if (element == CE_ComboBoxLabel && list && !list->editable) {
            QStyleOptionComboBox shown(*list);
            // In its own direction, inside the left-to-right base the
            // program's item texts are drawn on (a label "NAVI." must not read
            // ".NAVI"): a Persian entry cut short shows its ellipsis at its
            // left end, where it ends, a Latin one at its right.
            shown.currentText = interfacelanguage::inOwnDirection(shownEntry(*list, widget));
            const Qt::LayoutDirection direction = painter->layoutDirection();
            painter->setLayoutDirection(Qt::LeftToRight);
            QProxyStyle::drawControl(element, &shown, painter, widget);
            painter->setLayoutDirection(direction);
            return;
        }
        // The popup's entries as the application's style has them drawn.
        const auto *entry = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        const auto *popupOf = qobject_cast<const QComboBox *>(widget);
        if (element == CE_MenuItem && entry && popupOf) {
            interfacelanguage::drawPopupEntry(*entry, popupOf, painter, baseStyle());
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

ElidingListStyle *elidingListStyle()
{
    // One for the application; a widget does not own the style it is given.
    static QPointer<ElidingListStyle> style;
    if (!style) {
        style = new ElidingListStyle(QApplication::style()->objectName());
        style->setParent(qApp);
    }
    return style;
}

// Shows a widget's text whole in a tool tip while it is cut; otherwise the
// widget's own tool tip, if it has one.
class CutTextTip : public QObject
{
public:
    using Cut = QString (*)(const QWidget *);

    CutTextTip(QWidget *widget, Cut cut)
        : QObject(widget)
        , cut_(cut)
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const QString whole = cut_(widget);
        if (whole.isEmpty())
            return false;
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), interfacelanguage::wholeInToolTip(whole), widget);
        return true;
    }

private:
    Cut cut_;
};

QString cutListEntry(const QWidget *widget)
{
    const auto *list = static_cast<const QComboBox *>(widget);
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = list->isEditable();
    option.frame = list->hasFrame();
    option.currentText = list->currentText();
    option.currentIcon = list->itemIcon(list->currentIndex());
    option.iconSize = list->iconSize();
    option.subControls = QStyle::SC_All;
    if (option.editable || elidingListStyle()->shownEntry(option, list) == option.currentText)
        return QString();
    return option.currentText;
}

QString cutFieldText(const QWidget *widget)
{
    const auto *field = static_cast<const QLineEdit *>(widget);
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->contentsRect();
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    const QMargins margins = field->textMargins();
    const int room = contents.width() - margins.left() - margins.right() - 2 * fieldTextMargin;
    const QString text = field->displayText();
    return field->fontMetrics().horizontalAdvance(text) > room ? text : QString();
}

} // namespace

namespace outsidetext {

void showInLabel(QLabel *label, const QString &text, const QString &link)
{
    LabelElider *elider = nullptr;
    for (QObject *child : label->children())
        if (!elider)
            elider = dynamic_cast<LabelElider *>(child);
    if (!elider)
        elider = new LabelElider(label);
    elider->show(text, link);
}

void fitList(QComboBox *list)
{
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(listCharacters);
    list->setStyle(elidingListStyle());
    new CutTextTip(list, cutListEntry);
}

void fitField(QLineEdit *field)
{
    // A text set leaves the cursor at its end, which the field scrolls into
    // view: a long brand would start mid-word.
    QObject::connect(field, &QLineEdit::textChanged, field, [field] {
        if (field->isReadOnly())
            field->setCursorPosition(0);
    });
    new CutTextTip(field, cutFieldText);
}

} // namespace outsidetext
