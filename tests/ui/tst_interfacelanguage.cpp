// The toolkit's side of the Persian interface: the save dialog, the standard
// buttons of message boxes and the toolkit's menus read Persian, its windows
// and the lists' popups are laid out right to left, while the program's own
// windows read and look exactly as on a left-to-right application. The
// English interface of the older systems keeps the toolkit as it is. The
// lists' popups open against their box's reading edge, inside the window,
// a path in them reading from its "/"; mnemonics are underlined only while
// Alt is held; the file dialog writes dates and sizes in Persian, while the
// program's own numbers stay as they are.
#include "ui/mainwindow2.h"

#include "core/messagebox.h"
#include "core/metatypes.h"
#include "core/filedialog.h"
#include "core/appglobals.h"
#include "cards/drivelister.h"
#include "fixtures/cards/cardtree.h"
#include "ui/dlgsettings.h"
#include "ui/form/mainform.h"
#include "ui/handlers/baseguihandler.h"
#include "ui/handlers/cardquestions.h"
#include "ui/interfacelanguage.h"
#include "ui/restoredriverselectdialog.h"
#include "ui/windowtesting.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTreeView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Windows XP, older than Vista: the English interface.
const QByteArray olderSystem = "0x0030";

void useInterface(bool persian)
{
    if (persian)
        qunsetenv("VELMOR_WINDOWS_VERSION");
    else
        qputenv("VELMOR_WINDOWS_VERSION", olderSystem);
    interfacelanguage::apply();
}

// The application as the toolkit sets it up by itself (no translation, left
// to right), for windows of the Persian interface.
void useToolkitDefaults()
{
    useInterface(false);
    qunsetenv("VELMOR_WINDOWS_VERSION");
}

// Every text a window shows or tells: labels, buttons, group titles, list
// entries, tool tips and the window title, each with the object's name.
QStringList textsOf(QWidget *window)
{
    QStringList texts{window->windowTitle()};
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            text = group->title();
        else if (auto *list = qobject_cast<QComboBox *>(widget))
            for (int i = 0; i < list->count(); ++i)
                text += list->itemText(i) + QLatin1Char('|');
        texts << widget->objectName() + QStringLiteral(": ") + text + QStringLiteral(" / ") + widget->toolTip();
    }
    return texts;
}

struct Look
{
    QImage image;
    QStringList texts;
};

Look lookOf(QWidget *window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return {};
    QCoreApplication::processEvents();
    return {window->grab().toImage(), textsOf(window)};
}

enum class OwnWindow { Main, Settings, DriveChoice };

Look lookOfOwn(OwnWindow kind)
{
    switch (kind) {
    case OwnWindow::Main: {
        MainWindow2 window;
        // A read-only card: the entry ends in the program's "(Write Protected)".
        const QSignalBlocker quiet(mainWindowUi->cmb_drv);
        mainWindowUi->cmb_drv->addItem(QStringLiteral("NAVI (Write Protected)"));
        return lookOf(&window);
    }
    case OwnWindow::Settings: {
        DlgSettings settings;
        return lookOf(&settings);
    }
    case OwnWindow::DriveChoice: {
        RestoreDriverSelectDialog drives;
        drives.setOperationWord(QStringLiteral("بازیابی"));
        drives.findChild<QComboBox *>(QStringLiteral("cmb_drv"))->setCurrentIndex(0);
        return lookOf(&drives);
    }
    }
    return {};
}

std::unique_ptr<QWidget> ownWindow(OwnWindow kind)
{
    switch (kind) {
    case OwnWindow::Main:
        return std::make_unique<MainWindow2>();
    case OwnWindow::Settings:
        return std::make_unique<DlgSettings>();
    case OwnWindow::DriveChoice:
        return std::make_unique<RestoreDriverSelectDialog>();
    }
    return nullptr;
}

// The popup of the list, shown, and the place in it of the entry in row.
QRect shownEntry(QComboBox *list, int row)
{
    list->showPopup();
    QAbstractItemView *view = list->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }))
        return QRect();
    QCoreApplication::processEvents();
    return view->visualRect(list->model()->index(row, 0)) & view->viewport()->rect();
}

// Runs the program's own save question of the backup and hands its dialog,
// shown, to look before cancelling it.
void withBackupSaveDialog(const std::function<void(QFileDialog *)> &look)
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || seen)
            return;
        seen = true;
        look(dialog);
        dialog->reject();
    });
    poll.start(10);
    QTimer::singleShot(20000, [] {
        if (QWidget *dialog = QApplication::activeModalWidget())
            dialog->close();
    });
    cardquestions::askBackupFile(QStringLiteral("ذخیره نسخه پشتیبان"));
    QVERIFY(seen);
}

// The row of the file named name in a file dialog's details, once listed.
QModelIndex listedFile(QTreeView *tree, const QString &name)
{
    QModelIndex found;
    // No index when it is not listed in time.
    (void)QTest::qWaitFor([&] {
        const QAbstractItemModel *model = tree->model();
        for (int row = 0; row < model->rowCount(tree->rootIndex()) && !found.isValid(); ++row)
            if (model->index(row, 0, tree->rootIndex()).data().toString() == name)
                found = model->index(row, 0, tree->rootIndex());
        return found.isValid();
    });
    return found;
}

// The columns of the image that hold text ink inside rect: first and last.
QPair<int, int> inkColumns(const QImage &image, const QRect &area)
{
    const QRect rect = area & image.rect();
    const QRgb background = image.pixel(rect.center().x(), rect.top() + 1);
    int first = -1;
    int last = -1;
    for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            if (qAbs(qGray(image.pixel(x, y)) - qGray(background)) > 60) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

} // namespace

Q_DECLARE_METATYPE(OwnWindow)

class InterfaceLanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void ownWindowsAsOnLeftToRight_data();
    void ownWindowsAsOnLeftToRight();
    void toolkitTexts_data();
    void toolkitTexts();
    void listPopups_data();
    void listPopups();
    void popupsFitted_data();
    void popupsFitted();
    void driveEntryTips_data();
    void driveEntryTips();
    void programWordsAfterLabels_data();
    void programWordsAfterLabels();
    void mnemonicsOnlyWithAlt_data();
    void mnemonicsOnlyWithAlt();
    void fileDialogDetails();
    void fileDialogSizesAndDates_data();
    void fileDialogSizesAndDates();
    void programNumbersUnchanged();

private:
    cardtree::CardSet cards;
};

void InterfaceLanguageTest::initTestCase()
{
    RegisterMetaTypes();
    QVERIFY(cards.isValid());
    QVERIFY(cards.publish({cardtree::Card{"card", {}, "NAVI", true}}));
}

void InterfaceLanguageTest::cleanup()
{
    MessageBox::stopScripting();
    qunsetenv("VELMOR_WINDOWS_VERSION");
}

void InterfaceLanguageTest::ownWindowsAsOnLeftToRight_data()
{
    QTest::addColumn<OwnWindow>("kind");
    QTest::newRow("main window") << OwnWindow::Main;
    QTest::newRow("settings") << OwnWindow::Settings;
    QTest::newRow("drive choice") << OwnWindow::DriveChoice;
}

// The program's buttons, boxes and titles were written on a left-to-right
// base ("(Backup) تهیه نسخه ی پشتیبان ", "NAVI (Write Protected)"), and its
// lists' entries read in their own direction ("پیش فرض - default"): in the
// right-to-left application they are drawn as they were, pixel for pixel,
// and no text of theirs is translated.
void InterfaceLanguageTest::ownWindowsAsOnLeftToRight()
{
    QFETCH(OwnWindow, kind);
    useToolkitDefaults();
    const Look before = lookOfOwn(kind);
    QVERIFY(!before.image.isNull());
    useInterface(true);
    QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
    const Look after = lookOfOwn(kind);
    QCOMPARE(after.texts, before.texts);
    QVERIFY(after.image == before.image);
}

void InterfaceLanguageTest::toolkitTexts_data()
{
    QTest::addColumn<bool>("persian");
    QTest::newRow("Persian interface") << true;
    QTest::newRow("English interface") << false;
}

void InterfaceLanguageTest::toolkitTexts()
{
    QFETCH(bool, persian);
    useInterface(persian);
    const Qt::LayoutDirection direction = persian ? Qt::RightToLeft : Qt::LeftToRight;
    // The toolkit's words read in the interface's language: Persian words, or
    // English ones.
    const QChar::Script language = persian ? QChar::Script_Arabic : QChar::Script_Latin;
    const QChar::Script other = persian ? QChar::Script_Latin : QChar::Script_Arabic;
    auto inLanguage = [=](const QString &text) { return hasLetterOf(text, language) && !hasLetterOf(text, other); };

    // The save dialog of a backup, as the program opens it (the toolkit's own
    // dialog on Linux): its labels and buttons, and its places.
    QStringList read;
    withBackupSaveDialog([&](QFileDialog *dialog) {
        QCOMPARE(dialog->layoutDirection(), direction);
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->isVisible() && !label->text().isEmpty())
                read << label->text();
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->isVisible())
                read << button->text();
        auto *places = dialog->findChild<QAbstractItemView *>(QStringLiteral("sidebar"));
        QVERIFY(places);
        read << places->model()->index(0, 0).data().toString();
    });
    // Look in, file name and type; save and cancel; the computer.
    QCOMPARE(read.size(), 6);
    for (const QString &text : read)
        QVERIFY2(inLanguage(text), qPrintable(text));

    // The standard buttons of a message box.
    QStringList buttons;
    MessageBox::addDialogAnswer([&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        return int(QMessageBox::Ok);
    });
    MessageBox::show(nullptr, QMessageBox::Question, QStringLiteral("پیام"), QStringLiteral("پیام"),
                     QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(buttons.size(), 2);
    for (const QString &text : buttons)
        QVERIFY2(inLanguage(text), qPrintable(text));

    // The toolkit's menu of a field, and its direction.
    MainWindow2 window;
    const std::unique_ptr<QMenu> menu(mainWindowUi->txt_releaseDate->createStandardContextMenu());
    QCOMPARE(menu->layoutDirection(), direction);
    QStringList items;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            items << action->text().section(QLatin1Char('\t'), 0, 0); // the words, not the shortcut
    QVERIFY(!items.isEmpty());
    for (const QString &text : items)
        QVERIFY2(inLanguage(text), qPrintable(text));
}

void InterfaceLanguageTest::listPopups_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("persian");
    const QStringList models{QStringLiteral("مدل ۵"), QStringLiteral("Model S7")};
    const QStringList drives{QStringLiteral("NAVI"), QStringLiteral("CARD")};
    QTest::newRow("car models, Persian") << "cmb_car_model" << models << true;
    QTest::newRow("drives, Persian") << "cmb_drv" << drives << true;
    QTest::newRow("car models, English") << "cmb_car_model" << models << false;
}

// An open list holds its entries against its right edge in the Persian
// interface, as the form it opens from; against the left one in English.
void InterfaceLanguageTest::listPopups()
{
    QFETCH(QString, list);
    QFETCH(QStringList, entries);
    QFETCH(bool, persian);
    useInterface(persian);
    MainWindow2 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *box = window.findChild<QComboBox *>(list);
    QVERIFY(box);
    {
        const QSignalBlocker quiet(box);
        box->addItems(entries);
        box->setCurrentIndex(0);
    }
    box->parentWidget()->setEnabled(true);
    box->showPopup();
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    const QImage shot = view->viewport()->grab().toImage();
    // Every entry but the current one, which carries a check mark.
    for (int row = 1; row < entries.size(); ++row) {
        // Inside the row, off the frame lines at its edges.
        const QRect item = view->visualRect(box->model()->index(row, 0)).adjusted(2, 2, -2, -2);
        const QPair<int, int> ink = inkColumns(shot, item);
        QVERIFY2(ink.first >= 0, qPrintable(entries.at(row)));
        const int fromLeft = ink.first - item.left();
        const int fromRight = item.right() - ink.second;
        QVERIFY2(persian ? fromRight < fromLeft : fromLeft < fromRight,
                 qPrintable(QStringLiteral("%1: %2 px from the left, %3 px from the right")
                                .arg(entries.at(row))
                                .arg(fromLeft)
                                .arg(fromRight)));
    }
    box->hidePopup();
}

void InterfaceLanguageTest::popupsFitted_data()
{
    QTest::addColumn<OwnWindow>("kind");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("cuts");  // an entry is wider than the room beside the label
    QTest::addColumn<qreal>("points");  // the list's font, DejaVu Sans of this size; 0: the window's
    QStringList models;
    for (int i = 0; i < 40; ++i)
        models << QStringLiteral("مدل ویژه ی خودرو شماره ی %1 با نام بسیار بلند").arg(i);
    const QStringList drives{QStringLiteral("CARD"), QStringLiteral("/media/owner/NAVI/ (NAVI)")};
    const QStringList oneDrive{QStringLiteral("/media/owner/NAVI/ (NAVI)")};
    const QStringList deepDrive{QStringLiteral("/media/owner/NAVI CARD 1/NAVI CARD 2/NAVI CARD 3/ (NAVI)")};
    // A card label may hold an "&", which the popup draws as it is.
    const QStringList ampersand{QStringLiteral("/media/owner/R&D/ (R&D)")};
    QTest::newRow("settings") << OwnWindow::Settings << "cmb_prepair" << QStringList() << false << 0.0;
    QTest::newRow("a long list of car models") << OwnWindow::Main << "cmb_car_model" << models << false << 0.0;
    QTest::newRow("drives of the main window") << OwnWindow::Main << "cmb_drv" << drives << false << 0.0;
    QTest::newRow("drive choice") << OwnWindow::DriveChoice << "cmb_drv" << drives << false << 0.0;
    QTest::newRow("one drive of the main window") << OwnWindow::Main << "cmb_drv" << oneDrive << false << 0.0;
    QTest::newRow("one drive to choose") << OwnWindow::DriveChoice << "cmb_drv" << oneDrive << false << 0.0;
    QTest::newRow("a label with an ampersand") << OwnWindow::Main << "cmb_drv" << ampersand << false << 0.0;
    QTest::newRow("one deep drive of the main window") << OwnWindow::Main << "cmb_drv" << deepDrive << true << 0.0;
    // Sizes at which the entry is a fraction of a pixel wider than its
    // whole pixels: a popup as wide as the program measures it for the
    // entry holds it whole.
    for (const qreal points : {9.0, 9.5, 10.5, 11.0, 11.5})
        QTest::addRow("one drive in %.1f pt, its popup as measured", points) << OwnWindow::Main << "cmb_drv" << oneDrive << false << points;
}

// Every list of the program opens its popup against its box's right edge in
// the right-to-left form, unless the window's edge stops it, and never past
// the window; its entries stand against the popup's right edge, and a path
// reads from its "/". It is as wide as its entries need: one is cut only
// where the popup takes the whole room beside the box's label, and that
// room cannot hold the entry as it is drawn, with the room its text keeps
// at its reading edge kept at its far one too.
void InterfaceLanguageTest::popupsFitted()
{
    QFETCH(OwnWindow, kind);
    QFETCH(QString, list);
    QFETCH(QStringList, entries);
    QFETCH(bool, cuts);
    QFETCH(qreal, points);
    useInterface(true);
    const std::unique_ptr<QWidget> window = ownWindow(kind);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *box = window->findChild<QComboBox *>(list);
    QVERIFY(box);
    if (points > 0) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(points);
        box->setFont(font);
    }
    if (!entries.isEmpty()) {
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItems(entries);
        box->setCurrentIndex(0);
    }
    box->parentWidget()->setEnabled(true);
    box->showPopup();
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    QCoreApplication::processEvents();

    const QRect room = window->geometry();
    const QRect popup = view->window()->geometry();
    const QRect boxPlace(box->mapToGlobal(QPoint(0, 0)), box->size());
    QVERIFY2(room.contains(popup), qPrintable(QStringLiteral("popup %1,%2 %3x%4 in a window %5,%6 %7x%8")
                                                  .arg(popup.x()).arg(popup.y()).arg(popup.width()).arg(popup.height())
                                                  .arg(room.x()).arg(room.y()).arg(room.width()).arg(room.height())));
    // Beside the box's label: never past the box's reading edge.
    QVERIFY2(popup.right() == boxPlace.right(),
             qPrintable(QStringLiteral("popup from %1 to %2, box to %3").arg(popup.left()).arg(popup.right()).arg(boxPlace.right())));

    if (points > 0) {
        // The popup exactly as wide as the program measures its entry.
        QStyleOptionMenuItem entry;
        entry.text = box->itemText(0);
        entry.font = box->font();
        entry.fontMetrics = QFontMetrics(entry.font);
        entry.maxIconWidth = box->iconSize().width() + 4;
        QWidget *shown = view->window();
        QRect exact = shown->geometry();
        exact.setLeft(exact.right() + 1 - interfacelanguage::popupEntryWidth(entry)
                      - (shown->width() - view->viewport()->width()));
        shown->setGeometry(exact);
        QCoreApplication::processEvents();
    }
    const QImage shot = view->viewport()->grab().toImage();
    QStringList cut;
    // The first rows, below the current one, which is drawn highlighted,
    // unless it is the only one.
    for (int row = box->count() == 1 ? 0 : 1; row < qMin(box->count(), 6); ++row) {
        // The row's place in the popup (a row is as wide as its text).
        const QRect item = (view->visualRect(box->model()->index(row, 0)) & shot.rect()).adjusted(2, 2, -2, -2);
        if (item.bottom() >= shot.height() - 2)
            break;
        const QPair<int, int> ink = inkColumns(shot, item);
        QVERIFY2(ink.first >= 0, qPrintable(box->itemText(row)));
        // (In a popup just as wide as the entry it stands as near the one
        // edge as the other.)
        QVERIFY2(points > 0 || item.right() - ink.second < ink.first - item.left(), qPrintable(box->itemText(row)));
        const int inkWidth = ink.second - ink.first + 1;
        // The entries are drawn in the list's font.
        const int textWidth = box->fontMetrics().horizontalAdvance(box->itemText(row));
        const bool entryCut = inkWidth < textWidth - 4;
        // From the row's reading edge to its text.
        const int kept = item.right() + 2 - ink.second;
        QVERIFY2(!entryCut || textWidth + 2 * kept > shot.width(),
                 qPrintable(QStringLiteral("%1 (%2 px, %3 px in from its reading edge) cut in a row %4 px wide")
                                .arg(box->itemText(row)).arg(textWidth).arg(kept).arg(shot.width())));
        if (entryCut)
            cut << box->itemText(row);
        // A cut entry, and only a cut one, is shown whole in its tool tip.
        QLabel *tip = shownTip(view->viewport(), item.center());
        QVERIFY2(bool(tip) == entryCut, qPrintable(QStringLiteral("%1 %2, %3 tool tip")
                                                       .arg(box->itemText(row), entryCut ? "cut" : "whole",
                                                            tip ? "a" : "no")));
        QToolTip::hideText();
        if (box->itemText(row).startsWith(QLatin1Char('/'))) {
            // Whole, or cut at its end with an ellipsis where the popup is
            // narrower than the path.
            const QString order = readsIn(shot, item, box->itemText(row), box->font(), Qt::LeftToRight);
            QString cutOrder = order;
            for (int width = inkWidth - 4; width < inkWidth + 20 && !cutOrder.isEmpty(); ++width) {
                const QString cut = box->fontMetrics().elidedText(box->itemText(row), Qt::ElideRight, width);
                if (cut.endsWith(QChar(0x2026)))
                    cutOrder = readsIn(shot, item, cut, box->font(), Qt::LeftToRight);
            }
            QVERIFY2(order.isEmpty() || cutOrder.isEmpty(), qPrintable(order));
        }
    }
    box->hidePopup();
    QVERIFY2(cut.isEmpty() != cuts, qPrintable(QStringLiteral("cut: ") + cut.join(QStringLiteral(", "))));
    const int side = boxPlace.right() - room.left() + 1;
    QVERIFY2(cut.isEmpty() || popup.width() == side,
             qPrintable(QStringLiteral("an entry cut in a popup %1 px wide, with %2 px beside the label")
                            .arg(popup.width()).arg(side)));
}

void InterfaceLanguageTest::driveEntryTips_data()
{
    QTest::addColumn<OwnWindow>("kind");
    QTest::addColumn<bool>("popup");  // the popup entry's tip, else the closed box's
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("labelLine");  // the label must start a line of its own
    QString persian = QStringLiteral("/media/owner");
    QString latin = QStringLiteral("/media/owner");
    QString hyphens = QStringLiteral("/media/owner");
    QString dots = QStringLiteral("/media/owner");
    QString numbers = QStringLiteral("/media/owner");
    QString narrow = QStringLiteral("/media/owner");
    QString figure = QStringLiteral("/media/owner");
    QString embedded = QStringLiteral("/media/owner");
    QString overridden = QStringLiteral("/media/owner/\u202e \u202c-\u06cc");
    QString marked = QStringLiteral("/media/owner");
    QString narrowNumbers = QStringLiteral("/media/owner");
    QString lineFed = QStringLiteral("/media/owner");
    QString lineSeparated = QStringLiteral("/media/owner");
    QString paragraphSeparated = QStringLiteral("/media/owner");
    QString zeroWidth = QStringLiteral("/media/owner");
    for (int i = 0; i < 6; ++i) {
        persian += QStringLiteral("/پوشه ی من/کارت دوم");
        latin += QStringLiteral("/NAVI CARD %1").arg(i);
        // A line may end after a hyphen before a no-break space.
        hyphens += QStringLiteral("/Navi - 2024");
        // A "/" before a "." inside numbers.
        dots += QStringLiteral("/1.2/.34");
        // A no-break space joins two numbers into one, which a blank keeps
        // apart: "۱۴۰۲ ۰۵" reads "۱۴۰۲" first, as the popup draws it.
        numbers += QStringLiteral("/پشتیبان ۱۴۰۲ ۰۵");
        // Blanks that keep a line whole in plain text, but not once a tool
        // tip's HTML has read them.
        narrow += QStringLiteral("/Navi\u202f2024");
        figure += QStringLiteral("/Navi\u20072024");
        // A blank beside an empty embedding inside a right-to-left one, in
        // an override of its own, under a combining mark: each stands where
        // the bare blank stands in the popup.
        embedded += QStringLiteral("/a/\u202bb\u202a\u202c c");
        overridden += QStringLiteral("/NAVI CARD");
        marked += QStringLiteral("/\u06cc \u0301\u06cc");
        // A narrow no-break space joins two numbers into one, as a no-break
        // space does: the popup draws "۱۴۰۲ ۰۵" with "۱۴۰۲" on the left.
        narrowNumbers += QStringLiteral("/پشتیبان ۱۴۰۲\u202f۰۵");
        // A name's own line feed (a mount point the mount table writes as
        // "\012"), line or paragraph separator, or zero width space, where
        // a line of the tip could end inside the name.
        lineFed += QStringLiteral("/NAVIGATION\nCARD %1").arg(i);
        lineSeparated += QStringLiteral("/NAVIGATION\u2028CARD %1").arg(i);
        paragraphSeparated += QStringLiteral("/NAVIGATION\u2029CARD %1").arg(i);
        zeroWidth += QStringLiteral("/NAVIGATIONCARD\u200bOFTHEFAMILY%1").arg(i);
    }
    const struct {
        const char *name;
        QString root;
        QString label;
        bool readOnly;
        bool labelLine;
    } drives[] = {
        {"Persian folders", persian + QLatin1Char('/'), QStringLiteral("NAVI2"), false, false},
        {"a write-protected card whose label leaves an override open", latin + QLatin1Char('/'),
         QStringLiteral("\u202eCARD6"), true, false},
        {"folders named with a hyphen between blanks", hyphens + QLatin1Char('/'), QStringLiteral("NAVI3"), false, false},
        {"folders of numbers with dots", dots + QLatin1Char('/'), QStringLiteral("NAVI4"), false, false},
        {"Persian folders of two numbers", numbers + QLatin1Char('/'), QStringLiteral("NAVI5"), false, false},
        {"folders named with a narrow no-break space", narrow + QLatin1Char('/'), QStringLiteral("NAVI6"), false, false},
        {"folders named with a figure space", figure + QLatin1Char('/'), QStringLiteral("NAVI7"), false, false},
        {"a blank after an empty embedding", embedded + QLatin1Char('/'), QStringLiteral("NAVI8"), false, false},
        {"an override holding only a blank", overridden + QLatin1Char('/'), QStringLiteral("NAVI9"), false, false},
        {"a combining mark on a blank", marked + QLatin1Char('/'), QStringLiteral("NAVI10"), false, false},
        {"Persian folders of two numbers apart by a narrow no-break space", narrowNumbers + QLatin1Char('/'),
         QStringLiteral("NAVI11"), false, false},
        {"folders named with a line feed", lineFed + QLatin1Char('/'), QStringLiteral("NAVI12"), false, false},
        {"folders named with a line separator", lineSeparated + QLatin1Char('/'), QStringLiteral("NAVI13"), false,
         false},
        {"folders named with a paragraph separator", paragraphSeparated + QLatin1Char('/'), QStringLiteral("NAVI14"),
         false, false},
        {"folders named with a zero width space", zeroWidth + QLatin1Char('/'), QStringLiteral("NAVI15"), false, false},
        // The label, too long for the last folder's line, starts a line with
        // no blank before it.
        {"a label after a long folder", QStringLiteral("/media/owner/NAVIGATION CARD OF THE FAMILY CAR BOUGHT IN 2024 "
                                                       "AND ITS MAPS/"),
         QStringLiteral("NAVI CARD OF THE FAMILY CAR"), false, true},
    };
    const struct {
        const char *name;
        OwnWindow kind;
        bool popup;
    } tips[] = {
        {"the drive box", OwnWindow::Main, false},
        {"the drive popup", OwnWindow::Main, true},
        {"the drive choice's popup", OwnWindow::DriveChoice, true},
    };
    for (const auto &tip : tips)
        for (const auto &drive : drives)
            QTest::addRow("%s, %s", tip.name, drive.name)
                << tip.kind << tip.popup << drive.root << drive.label << drive.readOnly << drive.labelLine;
}

// A drive entry cut in its box or its popup shows whole in its tool tip as
// the popup draws it: its path folder after folder, each line's characters
// in the popup's order, its lines broken only after a "/", never inside a
// folder's name, none starting with a blank, and the program's words after
// the card's label read as written, whatever the label holds.
void InterfaceLanguageTest::driveEntryTips()
{
    QFETCH(OwnWindow, kind);
    QFETCH(bool, popup);
    QFETCH(QString, root);
    QFETCH(QString, label);
    QFETCH(bool, readOnly);
    QFETCH(bool, labelLine);
    useInterface(true);
    const std::unique_ptr<QWidget> window = ownWindow(kind);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *box = window->findChild<QComboBox *>(QStringLiteral("cmb_drv"));
    QVERIFY(box);
    const QString entry = DriveLister::DriveLabel(root, label, readOnly);
    {
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItems({QStringLiteral("CARD"), entry});
        box->setCurrentIndex(popup ? 0 : 1);
    }
    box->parentWidget()->setEnabled(true);
    QLabel *tip = nullptr;
    if (popup) {
        const QRect place = shownEntry(box, 1);
        QVERIFY(!place.isEmpty());
        tip = shownTip(box->view()->viewport(), place.center());
        box->hidePopup();
    } else {
        tip = shownTip(box, box->rect().center());
    }
    QVERIFY(tip);
    auto *document = tip->findChild<QTextDocument *>();
    QVERIFY(document);
    QCOMPARE(document->blockCount(), 1);
    const QTextLayout &layout = *document->begin().layout();
    const QString text = document->begin().text();
    const QString order = pathReadingProblem(layout, text, 0, entry);
    QVERIFY2(order.isEmpty(), qPrintable(order));
    QVERIFY2(layout.lineCount() > 1, qPrintable(text));
    for (int i = 0; i + 1 < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        int last = line.textStart() + line.textLength() - 1;
        while (last > line.textStart() && (text.at(last).category() == QChar::Other_Format || text.at(last).isSpace()))
            --last;
        QVERIFY2(text.at(last) == QLatin1Char('/'),
                 qPrintable(QStringLiteral("line %1 ends \"%2\"").arg(i).arg(text.mid(line.textStart(), line.textLength()))));
    }
    // What each line starts with: never a blank (a line of its own for the
    // label starts with its "(").
    QString starts;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        int first = line.textStart();
        while (first + 1 < line.textStart() + line.textLength() && text.at(first).category() == QChar::Other_Format)
            ++first;
        QVERIFY2(!text.at(first).isSpace(),
                 qPrintable(QStringLiteral("line %1 starts \"%2\"").arg(i).arg(text.mid(line.textStart(), line.textLength()))));
        starts += text.at(first);
    }
    QVERIFY2(!labelLine || starts.contains(QLatin1Char('(')), qPrintable(text));
    // Each line's characters in the order the popup's single line shows them.
    const QString drawn = interfacelanguage::inOwnDirection(entry);
    QTextLayout popupLine(drawn, box->font());
    QTextOption leftToRight;
    leftToRight.setTextDirection(Qt::LeftToRight);
    popupLine.setTextOption(leftToRight);
    popupLine.beginLayout();
    popupLine.createLine();
    popupLine.endLayout();
    const QString misread = orderProblem(placesOf(layout, text, entry), placesOf(popupLine, drawn, entry), entry);
    QVERIFY2(misread.isEmpty(), qPrintable(misread));
    if (readOnly) {
        // Each character of "(Write Protected)" right of the one before it
        // (the marks between them, and a joiner that holds a blank, have no
        // place of their own).
        const int from = text.lastIndexOf(QStringLiteral("(Write"));
        const int to = text.indexOf(QLatin1Char(')'), from);
        QVERIFY2(from > 0 && to > from, qPrintable(text));
        const QTextLine line = layout.lineForTextPosition(from);
        qreal previous = line.cursorToX(from);
        for (int i = from + 1; i <= to; ++i) {
            if (text.at(i).category() == QChar::Other_Format || text.at(i).category() == QChar::Mark_NonSpacing)
                continue;
            const qreal x = line.cursorToX(i);
            QVERIFY2(x > previous, qPrintable(QStringLiteral("\"%1\" at %2, left of the character before it")
                                                  .arg(text.at(i)).arg(x)));
            previous = x;
        }
    }
}

void InterfaceLanguageTest::programWordsAfterLabels_data()
{
    QTest::addColumn<OwnWindow>("kind");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("popup");  // the entry in the popup, else in the closed box
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("seen");  // as the reader sees it, on the direction's base
    QTest::addColumn<Qt::LayoutDirection>("direction");
    const struct {
        const char *name;
        QString entry;
        QString seen;
    } labels[] = {
        // The label turned by its own override, then the program's words.
        {"a label leaving an override open", DriveLister::DriveLabel(QStringLiteral("/m/C6/"), QStringLiteral("\u202eC6"), true),
         QStringLiteral("/m/C6/ (6C) (Write Protected)")},
        // A "/" of a label (udev's "\x2f") is one of its letters: the
        // label's isolate and override end with the label.
        {"a label holding a \"/\"", DriveLister::DriveLabel(QStringLiteral("/m/C6/"), QStringLiteral("\u2066a/\u202eb\u2069"), true),
         QStringLiteral("/m/C6/ (a/b) (Write Protected)")},
    };
    const struct {
        const char *name;
        OwnWindow kind;
        bool popup;
    } places[] = {
        {"the drive popup", OwnWindow::Main, true},
        {"the drive choice's box", OwnWindow::DriveChoice, false},
        {"the drive choice's popup", OwnWindow::DriveChoice, true},
    };
    for (const auto &label : labels)
        for (const auto &place : places)
            QTest::addRow("%s, %s", place.name, label.name)
                << place.kind << "cmb_drv" << place.popup << label.entry << label.seen << Qt::LeftToRight;
    // A settings box reads its entry in the entry's own direction, closed as
    // opened: a Persian reader meets "پیش فرض" first.
    const QString preset = QStringLiteral("پیش فرض - default");
    QTest::newRow("the settings box, closed") << OwnWindow::Settings << "cmb_prepair" << false << preset << preset
                                              << Qt::RightToLeft;
    QTest::newRow("the settings box, opened") << OwnWindow::Settings << "cmb_prepair" << true << preset << preset
                                              << Qt::RightToLeft;
}

// What the program adds after a card's label reads as written, whatever the
// label holds: the entry of a write-protected card is drawn ending in the
// program's "(Write Protected)" as written; and an entry reads in one order
// in its closed box and in its popup.
void InterfaceLanguageTest::programWordsAfterLabels()
{
    QFETCH(OwnWindow, kind);
    QFETCH(QString, list);
    QFETCH(bool, popup);
    QFETCH(QString, entry);
    QFETCH(QString, seen);
    QFETCH(Qt::LayoutDirection, direction);
    useInterface(true);
    const std::unique_ptr<QWidget> window = ownWindow(kind);
    auto *box = window->findChild<QComboBox *>(list);
    QVERIFY(box);
    {
        // Before the window is shown: a box that fits its entries fits it.
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItem(entry);
        box->setCurrentIndex(0);
    }
    // Room for the whole entry beside the label, where the window may widen.
    window->resize(1000, window->height());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    box->parentWidget()->setEnabled(true);
    QCoreApplication::processEvents();
    QImage image;
    QRect area;
    QFont font = box->font();
    if (popup) {
        area = shownEntry(box, 0).adjusted(2, 2, -2, -2);
        QVERIFY(!area.isEmpty());
        image = box->view()->viewport()->grab().toImage();
        font = box->view()->font();
        box->hidePopup();
    } else {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.subControls = QStyle::SC_All;
        area = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        area.adjust(0, 4, 0, -4);
        image = box->grab().toImage();
    }
    const QVector<bool> drawn = inkProfile(image, area);
    const QVector<bool> expected = inkOfText(seen, font, direction);
    const int differ = inkDistance(drawn, expected);
    QVERIFY2(differ * 10 < expected.size(), qPrintable(QStringLiteral("%1 of %2 columns differ from \"%3\"")
                                                         .arg(differ).arg(expected.size()).arg(seen)));
}

void InterfaceLanguageTest::mnemonicsOnlyWithAlt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("button") << "button";
    QTest::newRow("menu") << "menu";
}

// An underlined letter is drawn apart from its word, which breaks a Persian
// word's joining ("ب|رش"): mnemonics are drawn as plain text until Alt is
// held down, and underlined while it is.
void InterfaceLanguageTest::mnemonicsOnlyWithAlt()
{
    QFETCH(QString, kind);
    useInterface(true);
    const QStringList words{QStringLiteral("برش"), QStringLiteral("ذخیره")};
    std::unique_ptr<QWidget> marked;
    std::unique_ptr<QWidget> plain;
    if (kind == QLatin1String("button")) {
        marked = std::make_unique<QPushButton>(QLatin1Char('&') + words.first());
        plain = std::make_unique<QPushButton>(words.first());
    } else {
        auto *markedMenu = new QMenu;
        auto *plainMenu = new QMenu;
        for (const QString &word : words) {
            markedMenu->addAction(QLatin1Char('&') + word);
            plainMenu->addAction(word);
        }
        marked.reset(markedMenu);
        plain.reset(plainMenu);
    }
    for (QWidget *widget : {marked.get(), plain.get()}) {
        widget->ensurePolished();
        widget->resize(widget->sizeHint());
    }
    QCOMPARE(marked->size(), plain->size());
    QVERIFY(marked->grab().toImage() == plain->grab().toImage());

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(marked.get(), &press);
    const bool underlined = marked->grab().toImage() != plain->grab().toImage();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(marked.get(), &release);
    QVERIFY(underlined);
    QVERIFY(marked->grab().toImage() == plain->grab().toImage());
}

// The toolkit's file dialog of the Persian interface: a file's date and
// size written in Persian and drawn whole, the column heads at the right of
// their sections, the look-in list's paths read from their "/"; the
// program's proposed name stays as it is.
void InterfaceLanguageTest::fileDialogDetails()
{
    useInterface(true);
    const QString folder = FileDialog::desktopFolder();
    QFile file(folder + QStringLiteral("/earlier.7z"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(25, 'x')), 25);
    file.close();
    const QLocale persian(QLocale::Persian, QLocale::Iran);
    const QString date = persian.toString(QFileInfo(file.fileName()).lastModified(), QLocale::ShortFormat);
    withBackupSaveDialog([&](QFileDialog *dialog) {
        dialog->resize(900, 500);
        dialog->setViewMode(QFileDialog::Detail);
        auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(tree);
        const QModelIndex name = listedFile(tree, QStringLiteral("earlier.7z"));
        QVERIFY(name.isValid());
        QCOMPARE(name.siblingAtColumn(1).data().toString(), persian.formattedDataSize(25));
        QCOMPARE(name.siblingAtColumn(3).data().toString(), date);
        QVERIFY(hasLetterOf(persian.formattedDataSize(25), QChar::Script_Arabic));
        tree->resizeColumnToContents(3);
        QCoreApplication::processEvents();
        // Drawn whole, not cut.
        const QImage cells = tree->viewport()->grab().toImage();
        const int drawn = inkProfile(cells, tree->visualRect(name.siblingAtColumn(3)).adjusted(1, 1, -1, -1)).size();
        const int whole = tree->fontMetrics().horizontalAdvance(date);
        QVERIFY2(qAbs(drawn - whole) <= 4, qPrintable(QStringLiteral("%1 of %2 px").arg(drawn).arg(whole)));

        QHeaderView *header = tree->header();
        const QImage heads = header->grab().toImage();
        // The type's head: the name's carries the sort mark at its other end.
        const int logical = 2;
        const QRect section(header->sectionViewportPosition(logical) + 4, 3, header->sectionSize(logical) - 8,
                            header->height() - 6);
        const QPair<int, int> ink = inkColumns(heads, section);
        QVERIFY(ink.first >= 0);
        QVERIFY2(section.right() - ink.second < ink.first - section.left(), "the type's head stands at its left");

        // Its look-in list: the folders above, each path read from its "/".
        auto *lookIn = dialog->findChild<QComboBox *>(QStringLiteral("lookInCombo"));
        QVERIFY(lookIn);
        lookIn->showPopup();
        QAbstractItemView *folders = lookIn->view();
        QTRY_VERIFY(folders->isVisible());
        QCoreApplication::processEvents();
        // The shortest folder but "/", drawn whole wherever the tests run.
        QModelIndex parentFolder;
        for (int row = 1; row < folders->model()->rowCount(); ++row) {
            const QModelIndex index = folders->model()->index(row, 0);
            const QString folder = index.data().toString();
            if (folder.startsWith(QLatin1Char('/')) && folder.size() > 2
                && (!parentFolder.isValid() || folder.size() < parentFolder.data().toString().size()))
                parentFolder = index;
        }
        QVERIFY(parentFolder.isValid());
        folders->scrollTo(parentFolder);
        QCoreApplication::processEvents();
        const QImage listed = folders->viewport()->grab().toImage();
        // The text without the folder's icon at the entry's right.
        const QRect entry = (folders->visualRect(parentFolder) & listed.rect())
                                .adjusted(2, 2, -(lookIn->iconSize().width() + 14), -2);
        const QString path = readsIn(listed, entry, parentFolder.data().toString(), folders->font(), Qt::LeftToRight);
        lookIn->hidePopup();
        QVERIFY2(path.isEmpty(), qPrintable(path));

        static const QRegularExpression ownName(
            QStringLiteral("^Velmor Backup at [0-9]{4}-[0-9]{1,2}-[0-9]{1,2} [0-9]{1,2}-[0-9]{1,2}-[0-9]{1,2}$"));
        const QString proposed = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        QVERIFY2(ownName.match(proposed).hasMatch(), qPrintable(proposed));
    });
}

void InterfaceLanguageTest::fileDialogSizesAndDates_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("size");
    QTest::newRow("bytes") << qint64(25) << QStringLiteral("۲۵ بایت");
    QTest::newRow("kilobytes") << qint64(3000) << QStringLiteral("۲٫۹۳ کیلوبایت");
    QTest::newRow("megabytes") << qint64(7036000) << QStringLiteral("۶٫۷۱ مگابایت");
    QTest::newRow("gigabytes") << qint64(5) * 1024 * 1024 * 1024 << QStringLiteral("۵٫۰۰ گیگابایت");
}

// At the dialog's own size, a file's size reads as a Persian reader writes
// it, the number then its Persian unit, and its date is drawn whole inside
// the view.
void InterfaceLanguageTest::fileDialogSizesAndDates()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, size);
    useInterface(true);
    // As the dialog first opens: not as an earlier one was left.
    QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
    const QString folder = FileDialog::desktopFolder();
    QFile file(folder + QStringLiteral("/sized.7z"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(bytes));  // sparse
    file.close();
    const QString date = QLocale(QLocale::Persian, QLocale::Iran)
                             .toString(QFileInfo(file.fileName()).lastModified(), QLocale::ShortFormat);
    withBackupSaveDialog([&](QFileDialog *dialog) {
        dialog->setViewMode(QFileDialog::Detail);
        auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(tree);
        const QModelIndex name = listedFile(tree, QStringLiteral("sized.7z"));
        QVERIFY(name.isValid());
        QCOMPARE(name.siblingAtColumn(1).data().toString(), size);
        QCoreApplication::processEvents();
        const QImage cells = tree->viewport()->grab().toImage();
        const QRect sizeCell = tree->visualRect(name.siblingAtColumn(1)) & cells.rect();
        const QString order = readsIn(cells, sizeCell.adjusted(1, 1, -1, -1), size, tree->font(), Qt::RightToLeft);
        QVERIFY2(order.isEmpty(), qPrintable(order));
        const QRect dateCell = tree->visualRect(name.siblingAtColumn(3));
        QVERIFY2(tree->viewport()->rect().contains(dateCell),
                 qPrintable(QStringLiteral("the date's cell from %1 to %2 in a view of %3")
                                .arg(dateCell.left()).arg(dateCell.right()).arg(tree->viewport()->width())));
        const int drawn = inkProfile(cells, dateCell.adjusted(1, 1, -1, -1)).size();
        const int whole = tree->fontMetrics().horizontalAdvance(date);
        QVERIFY2(qAbs(drawn - whole) <= 4, qPrintable(QStringLiteral("%1 of %2 px").arg(drawn).arg(whole)));
    });
    QVERIFY(file.remove());
}

// The program's own numbers and names stay as the program writes them, with
// the file dialog's Persian locale in use, and even with Persian as the
// application's default locale.
void InterfaceLanguageTest::programNumbersUnchanged()
{
    useInterface(true);
    withBackupSaveDialog([](QFileDialog *dialog) { QCOMPARE(dialog->locale().language(), QLocale::Persian); });
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    const QString name = cardquestions::backupFileName(QDateTime(QDate(2026, 12, 17), QTime(4, 47, 14)));
    const QString took = OperationDuration::fromMilliseconds(83456).successMessage();
    MainWindow2 window;
    const QString title = window.windowTitle();
    QLocale::setDefault(before);
    QCOMPARE(name, QStringLiteral("Velmor Backup at 2026-12-17 4-47-14"));
    QCOMPARE(took, QStringLiteral("عملیات با موفقیت در طول 1:23 انجام شد"));
    QVERIFY2(title.endsWith(QStringLiteral(" - ") + appVersionShort), qPrintable(title));
    static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+)+$"));
    QVERIFY2(dotted.match(appVersionShort).hasMatch(), qPrintable(appVersionShort));
}

QTEST_MAIN(InterfaceLanguageTest)
#include "tst_interfacelanguage.moc"
