// The toolkit's side of the Persian interface: the save dialog, the standard
// buttons of message boxes and the toolkit's menus read Persian, its windows
// and the lists' popups are laid out right to left, while the program's own
// windows read and look exactly as on a left-to-right application. The
// English interface of the older systems keeps the toolkit as it is.
#include "ui/mainwindow2.h"

#include "core/messagebox.h"
#include "core/metatypes.h"
#include "fixtures/cards/cardtree.h"
#include "ui/dlgsettings.h"
#include "ui/form/mainform.h"
#include "ui/handlers/cardquestions.h"
#include "ui/interfacelanguage.h"
#include "ui/restoredriverselectdialog.h"
#include "ui/windowtesting.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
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

// The program's buttons, boxes, titles and lists were written on a
// left-to-right base ("(Backup) تهیه نسخه ی پشتیبان ", "پیش فرض - default",
// "NAVI (Write Protected)"): in the right-to-left application they are drawn
// as they were, pixel for pixel, and no text of theirs is translated.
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

QTEST_MAIN(InterfaceLanguageTest)
#include "tst_interfacelanguage.moc"
