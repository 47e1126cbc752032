#include "ui/interfacelanguage.h"

#include "core/utility.h"
#include "platform/driveroot.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>
#include <QTranslator>
#include <QtMath>

#include <cmath>
#include <iterator>

namespace {
// The translation of Qt's base module: its dialogs, standard buttons and menus.
const char toolkitCatalogue[] = "qtbase_fa";

// Whether the interface is Persian; set by apply().
bool persian = false;
// Whether Alt is held down: only then are mnemonics underlined.
bool altHeld = false;

QLocale persianLocale()
{
    return QLocale(QLocale::Persian, QLocale::Iran);
}

// The columns of a file system model that the file dialog's details show.
constexpr int sizeColumn = 1;
constexpr int dateColumn = 3;

// The unit of a size of 1024^power bytes as the toolkit's Persian translation
// names it, for its file system model ("%1 MB" is "%1 مگابایت"): without the
// number and the direction controls around it. Where it names none (its
// translation missing, or a unit beyond terabytes), the usual Persian word.
QString sizeUnit(int power)
{
    struct Unit {
        const char *toolkit;
        const char *persian;
    };
    static const Unit units[] = {{"%1 bytes", "بایت"},       {"%1 KB", "کیلوبایت"}, {"%1 MB", "مگابایت"},
                                 {"%1 GB", "گیگابایت"},     {"%1 TB", "ترابایت"},  {nullptr, "پتابایت"},
                                 {nullptr, "اگزابایت"}};
    const Unit &unit = units[qBound(0, power, int(std::size(units)) - 1)];
    if (unit.toolkit) {
        QString named = QCoreApplication::translate("QFileSystemModel", unit.toolkit);
        if (named != QLatin1String(unit.toolkit)) {
            named.remove(QStringLiteral("%1"));
            for (const QChar control : {QChar(0x202a), QChar(0x202b), QChar(0x202c), QChar(0x202d), QChar(0x202e),
                                        QChar(0x2066), QChar(0x2067), QChar(0x2068), QChar(0x2069)})
                named.remove(control);
            named = named.trimmed();
            if (!named.isEmpty())
                return named;
        }
    }
    return QString::fromUtf8(unit.persian);
}

// A size as a Persian reader writes it, the number then its unit, both
// Persian ("۶٫۷۱ مگابایت"), with the numbers of the toolkit's own sizes:
// 1024-based, two decimals at most.
QString writtenSize(const QLocale &locale, qint64 bytes)
{
    const quint64 magnitude = bytes < 0 ? quint64(0) - quint64(bytes) : quint64(bytes);
    const int power = magnitude == 0 ? 0 : (63 - qCountLeadingZeroBits(magnitude)) / 10;
    const QString number = power == 0 ? locale.toString(bytes)
                                      : locale.toString(double(bytes) / std::pow(1024.0, power), 'f', 2);
    return number + QLatin1Char(' ') + sizeUnit(power);
}

// A file dialog's sizes and dates as its own locale writes them: the file
// system model writes them in the system's locale, which is the C locale
// on many a desktop ("25 bytes", "17 Dec 2026 04:47:14").
class LocalFileDetails : public QIdentityProxyModel
{
public:
    LocalFileDetails(const QLocale &locale, QObject *parent)
        : QIdentityProxyModel(parent)
        , locale_(locale)
    {
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const QVariant shown = QIdentityProxyModel::data(index, role);
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        // A folder has no size, and a place without a date keeps none.
        if (role != Qt::DisplayRole || !files || shown.toString().isEmpty())
            return shown;
        if (index.column() == sizeColumn)
            return writtenSize(locale_, files->size(mapToSource(index)));
        if (index.column() == dateColumn)
            return locale_.toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        return shown;
    }

private:
    QLocale locale_;
};

// The program's texts of buttons, check boxes, titles and lists were written
// on a left-to-right base, which decides where their Latin words, brackets
// and marks stand ("(Backup) تهیه نسخه ی پشتیبان "): the style draws them on
// it still. A painter takes the application's direction, so without this
// they would change their order once the application is right to left.
// Besides, a list's entries take their own direction, in its popup and in
// the closed box alike, and mnemonics are underlined only while Alt is
// held: an underlined letter is drawn apart from its word, which breaks a
// Persian word's joining.
class LeftToRightTextStyle : public QProxyStyle
{
public:
    explicit LeftToRightTextStyle(const QString &key)
        : QProxyStyle(key)
    {
        // Known by the name of the style it draws with.
        setObjectName(baseStyle()->objectName());
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_UnderlineShortcut && !altHeld)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *entry = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element == CE_MenuItem && entry) {
            if (const auto *list = qobject_cast<const QComboBox *>(widget)) {
                interfacelanguage::drawPopupEntry(*entry, list, painter, baseStyle());
                return;
            }
        }
        // A closed list shows its entry as its popup does, in the entry's
        // own direction ("پیش فرض - default" reads "پیش فرض" first), on the
        // base its other texts are drawn on.
        const auto *closed = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        if (element == CE_ComboBoxLabel && closed && !closed->editable) {
            QStyleOptionComboBox shown(*closed);
            shown.currentText = interfacelanguage::inOwnDirection(closed->currentText);
            QProxyStyle::drawControl(element, &shown, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole) const override
    {
        const Qt::LayoutDirection direction = painter->layoutDirection();
        // The text stands where the painter's direction puts it (a header's
        // "left" is its right in a right-to-left window); only its letters
        // are laid out on the left-to-right base.
        const int horizontal = flags & Qt::AlignHorizontal_Mask;
        const int placed = (flags & ~Qt::AlignHorizontal_Mask)
                           | int(QStyle::visualAlignment(direction, Qt::Alignment(horizontal)));
        painter->setLayoutDirection(Qt::LeftToRight);
        QProxyStyle::drawItemText(painter, rect, placed, palette, enabled, text, textRole);
        painter->setLayoutDirection(direction);
    }
};

// A popup entry as the list's popup shows the entry at index.
QStyleOptionMenuItem popupEntry(const QComboBox *list, const QModelIndex &index)
{
    QAbstractItemView *view = list->view();
    QStyleOptionMenuItem entry;
    entry.initFrom(view);
    entry.rect = view->visualRect(index);
    entry.text = index.data(Qt::DisplayRole).toString();
    entry.font = list->font();
    entry.fontMetrics = QFontMetrics(entry.font);
    entry.menuItemType = QStyleOptionMenuItem::Normal;
    entry.checkType = QStyleOptionMenuItem::NonExclusive;
    entry.maxIconWidth = list->iconSize().width() + 4;
    // Only whether it has one counts: an icon takes its column.
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.userType() == QMetaType::QIcon)
        entry.icon = decoration.value<QIcon>();
    else if (decoration.userType() == QMetaType::QPixmap)
        entry.icon = QIcon(decoration.value<QPixmap>());
    else if (decoration.userType() == QMetaType::QColor) {
        QPixmap swatch(list->iconSize());
        swatch.fill(decoration.value<QColor>());
        entry.icon = QIcon(swatch);
    }
    return entry;
}

// Shows a popup entry whole in a tool tip while it is cut.
class CutEntryTip : public QObject
{
public:
    CutEntryTip(QComboBox *list, QWidget *viewport)
        : QObject(viewport)
        , list_(list)
    {
        viewport->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !list_)
            return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        QAbstractItemView *view = list_->view();
        const QModelIndex index = view->indexAt(help->pos());
        if (!index.isValid())
            return false;
        const QStyleOptionMenuItem entry = popupEntry(list_, index);
        if (!interfacelanguage::popupEntryCut(entry, list_))
            return false;
        QToolTip::showText(help->globalPos(), interfacelanguage::wholeInToolTip(entry.text),
                           static_cast<QWidget *>(watched), view->visualRect(index));
        return true;
    }

private:
    QPointer<QComboBox> list_;
};

// The width the popup needs to show its widest entry whole: the toolkit
// sizes it by what the closed box needs.
int entriesWidth(const QWidget *popup, const QComboBox *list)
{
    int widest = 0;
    for (int row = 0; row < list->count(); ++row) {
        const QStyleOptionMenuItem entry = popupEntry(list, list->model()->index(row, list->modelColumn()));
        widest = qMax(widest, interfacelanguage::popupEntryWidth(entry));
    }
    // Beside its rows: the popup's frames and a scroll bar.
    return widest + popup->width() - list->view()->viewport()->width();
}

// A list's popup opens against its box's edge on the side the box's place
// reads from (a right-to-left form: its right edge), as wide as its entries
// need but no wider than the room from there to the window's far edge, no
// taller than the window and never past its edges: it stays beside the
// box's label, and entries wider than it are cut (drawPopupEntry), whole in
// their tool tips.
void fitPopup(QWidget *popup)
{
    auto *list = qobject_cast<QComboBox *>(popup->parentWidget());
    if (!list)
        return;
    const QRect room = list->window()->geometry();
    const QRect box(list->mapToGlobal(QPoint(0, 0)), list->size());
    const QWidget *place = list->parentWidget() ? list->parentWidget() : list;
    const bool rightToLeft = place->layoutDirection() == Qt::RightToLeft;
    QRect fitted = popup->geometry();
    const int side = rightToLeft ? box.right() - room.left() + 1 : room.right() - box.left() + 1;
    fitted.setWidth(qMin(qMax(fitted.width(), entriesWidth(popup, list)), side));
    fitted.setHeight(qMin(fitted.height(), room.height()));
    if (rightToLeft)
        fitted.moveRight(box.right());
    else
        fitted.moveLeft(box.left());
    if (fitted.left() < room.left())
        fitted.moveLeft(room.left());
    if (fitted.right() > room.right())
        fitted.moveRight(room.right());
    if (fitted.top() < room.top())
        fitted.moveTop(room.top());
    if (fitted.bottom() > room.bottom())
        fitted.moveBottom(room.bottom());
    if (fitted != popup->geometry())
        popup->setGeometry(fitted);
    QWidget *viewport = list->view()->viewport();
    if (!viewport->findChild<CutEntryTip *>(QString(), Qt::FindDirectChildrenOnly))
        new CutEntryTip(list, viewport);
}

// The toolkit's file dialog of the Persian interface writes its dates and
// sizes in Persian.
void localise(QFileDialog *dialog)
{
    if (dynamic_cast<LocalFileDetails *>(dialog->proxyModel()))
        return;
    dialog->setLocale(persianLocale());
    dialog->setProxyModel(new LocalFileDetails(dialog->locale(), dialog));
    // The details fit their contents and the name takes the rest: the
    // toolkit's fixed widths leave the date, its last column, cut at the
    // view's edge without a mark.
    if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

void holdAlt(bool held)
{
    if (held == altHeld)
        return;
    altHeld = held;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        window->update();
        for (QWidget *widget : window->findChildren<QWidget *>())
            widget->update();
    }
}

// Watches the application's events for Alt and for the windows the
// interface fits as they are shown.
class InterfaceWatcher : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt)
                holdAlt(event->type() == QEvent::KeyPress);
            break;
        case QEvent::ApplicationDeactivate:
            holdAlt(false);
            break;
        case QEvent::Show:
            if (watched->inherits("QComboBoxPrivateContainer"))
                fitPopup(static_cast<QWidget *>(watched));
            else if (auto *dialog = qobject_cast<QFileDialog *>(watched); dialog && persian)
                localise(dialog);
            break;
        default:
            break;
        }
        return false;
    }
};

QPointer<QTranslator> &installed()
{
    static QPointer<QTranslator> translator;
    return translator;
}

void watchInterface()
{
    static QPointer<InterfaceWatcher> watcher;
    if (watcher)
        return;
    watcher = new InterfaceWatcher(qApp);
    qApp->installEventFilter(watcher);
}
} // namespace

namespace interfacelanguage {

namespace {

// A popup entry's row, from its reading edge: a margin, the entry's icon
// where it has one, a gap, its text, and the gap and the margin again at
// the far edge; the icon and the text stand where the toolkit's own style
// puts them in a list's popup. The style draws the row (its ground, the
// highlight), the icon and the text are drawn here, so that the room that
// decides whether an entry is cut is the room it is drawn in: the style's
// measure of an entry reserves a check column that it leaves out in a
// list's popup.
constexpr int entryMargin = 4;
constexpr int entryGap = 3;

// The part of a popup entry's row that its popup shows.
QRect shownRow(const QStyleOptionMenuItem &entry, const QComboBox *list)
{
    return entry.rect & list->view()->viewport()->rect();
}

int iconColumn(const QStyleOptionMenuItem &entry)
{
    return entry.icon.isNull() ? 0 : entry.maxIconWidth;
}

// What an entry's row holds beside its text.
int aroundText(const QStyleOptionMenuItem &entry)
{
    return 2 * (entryMargin + entryGap) + iconColumn(entry);
}

int textRoom(const QStyleOptionMenuItem &entry, const QRect &row)
{
    return qMax(0, row.width() - aroundText(entry));
}

QRect iconPlace(const QStyleOptionMenuItem &entry, const QRect &row)
{
    const QRect place(row.left() + entryMargin, row.top(), iconColumn(entry), row.height());
    return QStyle::visualRect(entry.direction, row, place);
}

QRect textPlace(const QStyleOptionMenuItem &entry, const QRect &row)
{
    const QRect place = row.adjusted(entryMargin + iconColumn(entry) + entryGap, 0, -(entryMargin + entryGap), 0);
    return QStyle::visualRect(entry.direction, row, place);
}

// The font a popup entry's text is drawn in. A font of the list that sets
// nothing of its own would give way to the popup's when the painter
// resolves it: its size is set outright.
QFont entryFont(const QStyleOptionMenuItem &entry)
{
    QFont font = entry.font;
    font.setPointSizeF(QFontInfo(entry.font).pointSizeF());
    return font;
}

// How wide text is as drawPopupEntry draws it: in its own direction, to
// the fraction of a pixel. Both the popup's measure and the cut go by it.
qreal drawnWidth(const QStyleOptionMenuItem &entry, const QString &text)
{
    return QFontMetricsF(entryFont(entry)).horizontalAdvance(inOwnDirection(text));
}

// What drawPopupEntry draws of text in room: all of it where it fits, else
// its start cut with an ellipsis at the end of its reading, as drawn no
// wider than room.
QString shownInRoom(const QStyleOptionMenuItem &entry, const QString &text, int room)
{
    if (drawnWidth(entry, text) <= room)
        return text;
    const QFontMetricsF metrics(entryFont(entry));
    QString cut;
    for (int width = room; width >= 0; --width) {
        cut = metrics.elidedText(text, Qt::ElideRight, width);
        if (drawnWidth(entry, cut) <= room)
            break;
    }
    return cut;
}

enum : ushort {
    LeftToRightIsolate = 0x2066,
    RightToLeftIsolate = 0x2067,
    FirstStrongIsolate = 0x2068,
    PopDirectionalIsolate = 0x2069,
    LeftToRightMark = 0x200e,
    ZeroWidthSpace = 0x200b,
    WordJoiner = 0x2060,
    CombiningGraphemeJoiner = 0x034f,
};

bool opensIsolate(QChar c)
{
    return c.unicode() == LeftToRightIsolate || c.unicode() == RightToLeftIsolate
           || c.unicode() == FirstStrongIsolate;
}

// A blank a line may break at: the toolkit breaks a line at any blank but
// a no-break one, whatever the line breaking rules say around it, and a
// tool tip's HTML reader turns every blank but the NO-BREAK SPACE into a
// plain one (a narrow or a figure space too).
bool breakingBlank(QChar c)
{
    return c.isSpace() && c != QChar::Nbsp && c != QLatin1Char('\n') && c != QChar::LineSeparator
           && c != QChar::ParagraphSeparator;
}

// A line feed, line or paragraph separator: a line ends there whatever
// stands around it.
bool endsLine(QChar c)
{
    return c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// A path's isolate (platform::isolatedLeftToRight, from its LEFT-TO-RIGHT
// ISOLATE to its POP DIRECTIONAL ISOLATE) that breaks only after a "/" of
// its own: after each "/" but its first (never alone at a line's end) a
// ZERO WIDTH SPACE, or, where a blank follows the "/" (before a volume's
// label, after its root's last "/"), that blank; any other blank, and a
// name's own line feed, line or paragraph separator, a no-break space with
// a COMBINING GRAPHEME JOINER after it; a name's own ZERO WIDTH SPACE a WORD
// JOINER (a line may end after the one whatever follows it, never at the
// other, and neither is drawn); and a WORD JOINER at every other place the
// line breaking rules allow a break. A bare no-break space would join the
// numbers around it into one ("۱۴۰۲ ۰۵"), which they do across a single
// separator only: the joiner, a mark, takes its class and makes it two. A
// blank that is such a separator itself (a NARROW NO-BREAK SPACE) joins
// them in the popup: it becomes a bare no-break space, one separator as
// well. So the blank takes the direction around it as the one the popup
// draws does, in an override and beside an empty embedding too, where an
// isolate of its own does not. A "/" inside an isolate of its own is no
// folder's end (a card's label).
QString pathBreakingOnlyAfterSlashes(const QString &isolate)
{
    QString glued;
    glued.reserve(isolate.size() * 3);
    int depth = 0;
    bool firstSlash = true;
    for (int at = 0; at < isolate.size(); ++at) {
        const QChar c = isolate.at(at);
        if (opensIsolate(c))
            ++depth;
        else if (c.unicode() == PopDirectionalIsolate)
            --depth;
        if (depth == 1 && c == QLatin1Char('/')) {
            glued += c;
            if (at + 1 < isolate.size() && isolate.at(at + 1).unicode() == LeftToRightMark)
                glued += isolate.at(++at);
            if (at + 1 < isolate.size() && breakingBlank(isolate.at(at + 1)))
                glued += isolate.at(++at);
            else if (!firstSlash && at + 1 < isolate.size() && isolate.at(at + 1).unicode() != PopDirectionalIsolate)
                glued += QChar(ZeroWidthSpace);
            firstSlash = false;
            continue;
        }
        const bool blank = breakingBlank(c) || endsLine(c);
        if (c.unicode() == ZeroWidthSpace)
            glued += QChar(WordJoiner);
        else if (blank && c.direction() == QChar::DirCS)
            glued += QChar(QChar::Nbsp);
        else if (blank)
            glued += QString(QChar(QChar::Nbsp)) + QChar(CombiningGraphemeJoiner);
        else
            glued += c;
    }
    // The rules are asked of the text as it is laid out: a no-break space
    // still lets a line end after a hyphen before it.
    for (int pass = 0; pass < 4; ++pass) {
        QTextBoundaryFinder lines(QTextBoundaryFinder::Line, glued);
        QList<int> joins;
        for (int at = lines.toNextBoundary(); at > 0 && at < glued.size(); at = lines.toNextBoundary()) {
            const QChar before = glued.at(at - 1);
            if (before.unicode() != ZeroWidthSpace && !breakingBlank(before))
                joins.prepend(at);
        }
        if (joins.isEmpty())
            break;
        for (const int at : qAsConst(joins))
            glued.insert(at, QChar(WordJoiner));
    }
    return glued;
}

} // namespace

QString pathsBrokenOnlyAfterSlashes(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (int at = 0; at < text.size();) {
        if (text.at(at).unicode() != LeftToRightIsolate || at + 1 == text.size() || text.at(at + 1) != QLatin1Char('/')) {
            shown += text.at(at++);
            continue;
        }
        int end = at;
        for (int depth = 0; end < text.size(); ++end) {
            if (opensIsolate(text.at(end)))
                ++depth;
            else if (text.at(end).unicode() == PopDirectionalIsolate && --depth == 0)
                break;
        }
        shown += pathBreakingOnlyAfterSlashes(text.mid(at, end + 1 - at));
        at = end + 1;
    }
    return shown;
}

QString wholeInToolTip(const QString &text)
{
    if (!text.startsWith(QLatin1Char('/')))
        return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
    return Qt::convertFromPlainText(pathsBrokenOnlyAfterSlashes(inOwnDirection(text)), Qt::WhiteSpaceNormal);
}

int popupEntryWidth(const QStyleOptionMenuItem &entry)
{
    return qCeil(drawnWidth(entry, entry.text)) + aroundText(entry);
}

bool popupEntryCut(const QStyleOptionMenuItem &entry, const QComboBox *list)
{
    return drawnWidth(entry, entry.text) > textRoom(entry, shownRow(entry, list));
}

void drawPopupEntry(const QStyleOptionMenuItem &delegated, const QComboBox *list, QPainter *painter,
                    const QStyle *style)
{
    QStyleOptionMenuItem entry(delegated);
    // The list's delegate doubles an "&" for a style that reads mnemonics;
    // the entry is drawn as plain text.
    entry.text.replace(QLatin1String("&&"), QLatin1String("&"));
    entry.rect = shownRow(entry, list);
    if (entry.menuItemType == QStyleOptionMenuItem::Separator) {
        style->drawControl(QStyle::CE_MenuItem, &entry, painter, list);
        return;
    }
    QStyleOptionMenuItem row(entry);
    row.text.clear();
    row.icon = QIcon();
    style->drawControl(QStyle::CE_MenuItem, &row, painter, list);

    const bool enabled = entry.state & QStyle::State_Enabled;
    const bool selected = enabled && (entry.state & QStyle::State_Selected);
    if (!entry.icon.isNull()) {
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Active : QIcon::Normal;
        const QPixmap pixmap = entry.icon.pixmap(list->iconSize(), mode, entry.checked ? QIcon::On : QIcon::Off);
        style->drawItemPixmap(painter, iconPlace(entry, entry.rect), Qt::AlignCenter, pixmap);
    }
    if (entry.text.isEmpty())
        return;
    const QString text = inOwnDirection(shownInRoom(entry, entry.text, textRoom(entry, entry.rect)));
    const Qt::Alignment readingEdge = entry.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    painter->save();
    painter->setFont(entryFont(entry));
    style->drawItemText(painter, textPlace(entry, entry.rect),
                        int(Qt::AlignAbsolute | readingEdge | Qt::AlignVCenter) | Qt::TextSingleLine,
                        entry.palette, enabled, text, selected ? QPalette::HighlightedText : QPalette::Text);
    painter->restore();
}

QString inOwnDirection(const QString &text)
{
    if (text.startsWith(QLatin1Char('/')))
        return platform::isolatedLeftToRight(text);
    return platform::isolatedInOwnDirection(text);
}

void apply()
{
    watchInterface();
    if (!dynamic_cast<LeftToRightTextStyle *>(QApplication::style()))
        QApplication::setStyle(new LeftToRightTextStyle(QApplication::style()->objectName()));
    QPointer<QTranslator> &translator = installed();
    if (Utility::IsOlderThanVista()) {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        persian = false;
        QApplication::setLayoutDirection(Qt::LeftToRight);
        return;
    }
    if (!translator) {
        auto *loaded = new QTranslator(qApp);
        const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
        if (loaded->load(QLatin1String(toolkitCatalogue), folder)) {
            QCoreApplication::installTranslator(loaded);
            translator = loaded;
        } else {
            // The toolkit's texts stay English; the program's own are Persian anyway.
            qWarning().noquote() << QStringLiteral("no %1 in %2").arg(QLatin1String(toolkitCatalogue), folder);
            delete loaded;
        }
    }
    persian = true;
    // Set, not left to the translation's own direction: without the
    // translation the interface is right to left all the same.
    QApplication::setLayoutDirection(Qt::RightToLeft);
}

} // namespace interfacelanguage
