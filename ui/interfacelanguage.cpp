#include "ui/interfacelanguage.h"

#include "core/utility.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QTranslator>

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
            return locale_.formattedDataSize(files->size(mapToSource(index)));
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
// Besides, the entries of a list's popup take their own direction, and
// mnemonics are underlined only while Alt is held: an underlined letter is
// drawn apart from its word, which breaks a Persian word's joining.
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
        if (element == CE_MenuItem && entry && qobject_cast<const QComboBox *>(widget)) {
            QStyleOptionMenuItem own(*entry);
            own.text = interfacelanguage::inOwnDirection(entry->text);
            QProxyStyle::drawControl(element, &own, painter, widget);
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

// A list's popup opens against its box's edge on the side the box's place
// reads from (a right-to-left form: its right edge, so that it does not cover
// the box's label), no wider and no taller than the box's window, and never
// past the window's edges.
void fitPopup(QWidget *popup)
{
    auto *list = qobject_cast<QComboBox *>(popup->parentWidget());
    if (!list)
        return;
    const QRect room = list->window()->geometry();
    const QRect box(list->mapToGlobal(QPoint(0, 0)), list->size());
    const QWidget *place = list->parentWidget() ? list->parentWidget() : list;
    QRect fitted = popup->geometry();
    fitted.setWidth(qMin(fitted.width(), room.width()));
    fitted.setHeight(qMin(fitted.height(), room.height()));
    if (place->layoutDirection() == Qt::RightToLeft)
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
}

// The toolkit's file dialog of the Persian interface writes its dates and
// sizes in Persian.
void localise(QFileDialog *dialog)
{
    if (dynamic_cast<LocalFileDetails *>(dialog->proxyModel()))
        return;
    dialog->setLocale(persianLocale());
    dialog->setProxyModel(new LocalFileDetails(dialog->locale(), dialog));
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

QString inOwnDirection(const QString &text)
{
    return QChar(0x2068) + text + QChar(0x2069);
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
