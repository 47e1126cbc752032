// The program's message dialog, the settings dialog and the tray question:
// what each shows, what each gives back for every way of closing it, and
// what the settings dialog stores.
#include "core/messagebox.h"
#include "operations/basefilecopier.h"
#include "ui/dialogshowintaskbar.h"
#include "ui/dlgsettings.h"
#include "ui/yesnodialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Plays the user on a dialog once its modal loop runs; a dialog that is
// still up much later is rejected, so that a failed step cannot hang.
void later(std::function<void()> action)
{
    // The action runs on the first turn of an event loop, so the tests call later() before exec().
    // By then later() has returned, and the lambdas therefore capture by value.
    QTimer::singleShot(0, qApp, std::move(action));
    // The guard asks for the active modal widget when it fires, not when it is set, and does
    // nothing if none is open. No test expects -100, so a stuck step ends as a failed comparison
    // of the result of exec().
    QTimer::singleShot(10000, qApp, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->done(-100);
    });
}

QWidget *modal()
{
    return QApplication::activeModalWidget();
}

QComboBox *combo(QDialog *dialog, const char *name)
{
    return dialog->findChild<QComboBox *>(QLatin1String(name));
}

void choose(QComboBox *box, const QString &text)
{
    // findText() wants the whole text, case included, and gives -1 if no item has it. A failed
    // check returns from choose() alone: the test is marked failed, but its caller goes on.
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
}

} // namespace

// QtTest finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data fills the table for its namesake, which then runs once per row.
class DialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void messageDialogShowsItsTexts();
    void iconPlace_data();
    void iconPlace();
    void detailsPane();
    void longMessageShownWhole();
    void result_data();
    void result();
    void recordedBySeam();

    void settingsStartAtDefaults();
    void settingsStored_data();
    void settingsStored();
    void settingsKeptOnCancelAndEscape_data();
    void settingsKeptOnCancelAndEscape();
    void copyToolRefusedBeforeVista();

    void trayQuestion_data();
    void trayQuestion();
};

// Runs after each test and each data row, failed ones included. The three method ids are globals
// that the settings dialog reads and writes; setting them to 0 lets settingsStartAtDefaults()
// expect the first entry in each box, whatever ran before.
void DialogsTest::cleanup()
{
    MessageBox::stopScripting();
    copyMethod = 0;
    cardPreparationMethod = 0;
    compressionMethod = 0;
    qunsetenv("VELMOR_WINDOWS_VERSION");
}

void DialogsTest::messageDialogShowsItsTexts()
{
    YesNoDialog dialog;
    QCOMPARE(dialog.layoutDirection(), Qt::RightToLeft);
    dialog.setSubject("موضوع");
    dialog.setMessage("<b>پیام</b> با متن");
    QCOMPARE(dialog.findChild<QLabel *>("lblSubject")->text(), QString("موضوع"));
    auto *message = dialog.findChild<QLabel *>("lblMessage");
    // text() returns the string as set under any text format, so this check alone would also pass
    // for a label that renders the markup. The format check below settles that.
    QCOMPARE(message->text(), QString("<b>پیام</b> با متن"));
    // Shown as written: the texts hold card paths and labels.
    for (const char *name : {"lblSubject", "lblMessage"})
        QCOMPARE(dialog.findChild<QLabel *>(name)->textFormat(), Qt::PlainText);
}

void DialogsTest::iconPlace_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("picture");
    // -1 is a mark for the test itself: setIcon() is not called. The rows with 0 and 5 do call it,
    // and expect the placeholder text to go although no picture comes.
    QTest::newRow("never set") << -1 << false;
    QTest::newRow("information") << 1 << true;
    QTest::newRow("warning") << 2 << true;
    QTest::newRow("critical") << 3 << true;
    QTest::newRow("question") << 4 << true;
    QTest::newRow("none") << 0 << false;
    QTest::newRow("out of range") << 5 << false;
}

void DialogsTest::iconPlace()
{
    QFETCH(int, icon);
    QFETCH(bool, picture);
    YesNoDialog dialog;
    auto *place = dialog.findChild<QLabel *>("lblIco");
    if (icon >= 0)
        dialog.setIcon(icon);
    const QPixmap shown = place->pixmap(Qt::ReturnByValue);
    QCOMPARE(!shown.isNull(), picture);
    // The placeholder text stays until an icon is set, and goes with it.
    QCOMPARE(place->text(), QString(icon < 0 ? "Icon" : ""));
    if (picture) {
        // The style's metric is in device-independent pixels, hence the division by the pixel
        // ratio below: a picture 96 pixels wide at ratio 2 counts as 48.
        const int size = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, place);
        // Never larger than the style's message-box icon size (a smaller
        // picture is not scaled up).
        QVERIFY(shown.width() / shown.devicePixelRatio() <= size);
        // Compared as images because QPixmap has no equality operator.
        QVERIFY(standardIconPixmap(icon, nullptr).toImage() == shown.toImage());
    }
}

void DialogsTest::detailsPane()
{
    YesNoDialog dialog;
    auto *button = dialog.findChild<QPushButton *>("btnShowDetails");
    auto *pane = dialog.findChild<QPlainTextEdit *>("txtDetails");
    // The dialog is not shown in this test, so isVisible() would be false for each child.
    // isHidden() tells whether the widget itself was hidden, which is what setDetails() and the
    // button change.
    QVERIFY(button->isHidden());
    QVERIFY(pane->isHidden());

    dialog.setDetails("<b>not markup</b>");
    QVERIFY(!button->isHidden());
    QVERIFY(!pane->isHidden());
    QCOMPARE(pane->toPlainText(), QString("<b>not markup</b>"));
    QVERIFY(pane->isReadOnly());
    button->click();
    QVERIFY(pane->isHidden());
    QVERIFY(!button->isHidden());
    button->click();
    QVERIFY(!pane->isHidden());

    // The pane is open at this point, so empty details must close it as well as take the button
    // away.
    dialog.setDetails(QString());
    QVERIFY(button->isHidden());
    QVERIFY(pane->isHidden());
}

void DialogsTest::longMessageShownWhole()
{
    // A result with its tracking text and support sentence wraps to more
    // lines than the label's own guess holds; none of them may be cut off.
    YesNoDialog dialog;
    dialog.setSubject("عملیات با موفقیت انجام شد");
    dialog.setMessage(QString("عملیات با موفقیت در طول 0:1 انجام شد\r\n") + QString("شناسه پیگیری این عملیات 42 ").repeated(12));
    dialog.setIcon(1);
    dialog.addButton("تایید", QDialogButtonBox::AcceptRole);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *message = dialog.findChild<QLabel *>("lblMessage");
    // The layout may settle only after the window is exposed, so the check is repeated while
    // events run, until it holds or times out. heightForWidth() gives the height the wrapped text
    // needs at the label's present width.
    QTRY_VERIFY(message->height() >= message->heightForWidth(message->width()));
    QVERIFY(message->geometry().bottom() <= dialog.findChild<QFrame *>("line")->geometry().top());
}

void DialogsTest::result_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    // The expected numbers are the values of the button roles: YesRole is 5, NoRole 6, AcceptRole
    // 0. They are not QDialog's codes, where 0 means rejected and 1 accepted.
    QTest::newRow("yes") << "بله" << 5;
    QTest::newRow("no") << "خیر" << 6;
    QTest::newRow("accept role") << "تایید" << 0;
    QTest::newRow("escape") << "escape" << int(YesNoDialog::Closed);
    QTest::newRow("close button") << "close" << int(YesNoDialog::Closed);
}

void DialogsTest::result()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    YesNoDialog dialog;
    dialog.addButton("بله", QDialogButtonBox::YesRole);
    dialog.addButton("خیر", QDialogButtonBox::NoRole);
    dialog.addButton("تایید", QDialogButtonBox::AcceptRole);
    later([how] {
        auto *shown = qobject_cast<YesNoDialog *>(modal());
        // A failed check here leaves the lambda, not the test. The dialog then stays up until the
        // guard in later() closes it.
        QVERIFY(shown);
        if (how == "escape")
            QTest::keyClick(shown, Qt::Key_Escape);
        else if (how == "close")
            shown->close();
        else
            for (QAbstractButton *button : shown->findChild<QDialogButtonBox *>()->buttons())
                if (button->text() == how)
                    button->click();
    });
    QCOMPARE(dialog.exec(), result);
}

void DialogsTest::recordedBySeam()
{
    YesNoDialog dialog;
    dialog.setWindowTitle("پشتیبان گیری");
    dialog.setSubject("آیا؟");
    dialog.setMessage("توصیه میشود");
    dialog.setIcon(QMessageBox::Question);
    dialog.addButton("بله", QDialogButtonBox::YesRole);
    dialog.addButton("لغو عملیات", QDialogButtonBox::RejectRole);

    // From here MessageBox::exec() takes its answer from a queue instead of waiting for a user.
    // One answer is queued for two calls: the first uses it and returns the role of the button
    // with that text, the second finds the queue empty.
    MessageBox::scriptAnswers();
    MessageBox::addButtonAnswer("لغو عملیات");
    QCOMPARE(MessageBox::exec(&dialog), int(QDialogButtonBox::RejectRole));
    // Nothing queued: closed without a button.
    QCOMPARE(MessageBox::exec(&dialog), int(YesNoDialog::Closed));

    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 2);
    const MessageBox::Request &asked = requests.first();
    QCOMPARE(asked.kind, QString("YesNoDialog"));
    QCOMPARE(asked.title, QString("پشتیبان گیری"));
    QCOMPARE(asked.subject, QString("آیا؟"));
    QCOMPARE(asked.message, QString("توصیه میشود"));
    QCOMPARE(asked.icon, QMessageBox::Question);
    // The choices come in the order the buttons were added, each with the role that exec() would
    // return: 5 for YesRole, 1 for RejectRole.
    QCOMPARE(asked.choices.size(), 2);
    QCOMPARE(asked.choices.at(0).text, QString("بله"));
    QCOMPARE(asked.choices.at(0).result, 5);
    QCOMPARE(asked.choices.at(1).result, 1);
}

void DialogsTest::settingsStartAtDefaults()
{
    DlgSettings dialog;
    QCOMPARE(dialog.windowTitle(), QString("تنظیمات"));
    QCOMPARE(dialog.layoutDirection(), Qt::RightToLeft);
    const QStringList preparation{"پیش فرض - default", "آماده سازی با فرمت کردن مموری", "آماده سازی با اسکن دیسک",
                                  "بدون نیاز به آماده سازی"};
    const QStringList copy{"پیش فرض - default", "ماژول IFileOperation", "ماژول ShFileOperation", "ماژول داخلی"};
    const QStringList compression{"پیش فرض - default", "ماژول SevenZip"};
    const QList<QPair<const char *, QStringList>> lists{
        {"cmb_prepair", preparation}, {"cmb_fileCopy", copy}, {"cmb_compress", compression}};
    for (const auto &list : lists) {
        QComboBox *box = combo(&dialog, list.first);
        QStringList texts;
        // Collecting the texts in item order lets one comparison cover the count, the wording and
        // the sequence. The item data must repeat the text.
        for (int i = 0; i < box->count(); ++i) {
            texts << box->itemText(i);
            QCOMPARE(box->itemData(i).toString(), box->itemText(i));
        }
        QCOMPARE(texts, list.second);
        QCOMPARE(box->currentIndex(), 0);
    }
}

// The stored id is not the position in the list. For the preparation, positions 0, 1, 2 and 3
// store 0, 2, 3 and 1; the copy ids do follow the positions. Between them, the rows cover each
// entry of the three boxes.
void DialogsTest::settingsStored_data()
{
    QTest::addColumn<QString>("preparation");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QString>("compression");
    QTest::addColumn<int>("preparationId");
    QTest::addColumn<int>("copyId");
    QTest::addColumn<int>("compressionId");
    QTest::newRow("internal copy") << "پیش فرض - default" << "ماژول داخلی" << "پیش فرض - default" << 0 << 3 << 0;
    QTest::newRow("disk scan") << "آماده سازی با اسکن دیسک" << "پیش فرض - default" << "ماژول SevenZip" << 3 << 0 << 1;
    QTest::newRow("format") << "آماده سازی با فرمت کردن مموری" << "ماژول ShFileOperation" << "پیش فرض - default" << 2
                            << 2 << 0;
    QTest::newRow("no preparation") << "بدون نیاز به آماده سازی" << "ماژول IFileOperation" << "پیش فرض - default" << 1
                                    << 1 << 0;
}

void DialogsTest::settingsStored()
{
    QFETCH(QString, preparation);
    QFETCH(QString, copy);
    QFETCH(QString, compression);
    QFETCH(int, preparationId);
    QFETCH(int, copyId);
    QFETCH(int, compressionId);
    {
        // The block destroys the dialog before the stored values are read and before a second
        // dialog is built from them.
        DlgSettings dialog;
        later([=] {
            auto *shown = qobject_cast<DlgSettings *>(modal());
            QVERIFY(shown);
            choose(combo(shown, "cmb_prepair"), preparation);
            choose(combo(shown, "cmb_fileCopy"), copy);
            choose(combo(shown, "cmb_compress"), compression);
            shown->findChild<QPushButton *>("btnOk")->click();
        });
        // Ok gives 0, the same as Escape in the cancel test below, so the result does not show
        // that anything was stored. The comparisons after the block do.
        QCOMPARE(dialog.exec(), 0);
    }
    QCOMPARE(cardPreparationMethod, preparationId);
    QCOMPARE(copyMethod.load(), copyId);
    QCOMPARE(compressionMethod, compressionId);

    // The next opening shows the stored choices.
    DlgSettings again;
    // The constructor alone must turn the ids back into entries, as this dialog is not executed:
    // id 3 has to select the disk scan at position 2.
    QCOMPARE(combo(&again, "cmb_prepair")->currentText(), preparation);
    QCOMPARE(combo(&again, "cmb_fileCopy")->currentText(), copy);
    QCOMPARE(combo(&again, "cmb_compress")->currentText(), compression);
}

void DialogsTest::settingsKeptOnCancelAndEscape_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("cancel") << "cancel" << 1;
    QTest::newRow("escape") << "escape" << 0;
    QTest::newRow("close button") << "close" << 0;
}

void DialogsTest::settingsKeptOnCancelAndEscape()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    // Both values differ from what the lambda chooses, so a wrongly stored choice would show: the
    // copy would become 3 and the preparation 0.
    copyMethod = 2;
    cardPreparationMethod = 3;
    DlgSettings dialog;
    later([how] {
        auto *shown = qobject_cast<DlgSettings *>(modal());
        QVERIFY(shown);
        choose(combo(shown, "cmb_fileCopy"), "ماژول داخلی");
        choose(combo(shown, "cmb_prepair"), "پیش فرض - default");
        if (how == "cancel")
            shown->findChild<QPushButton *>("btnCancel")->click();
        else if (how == "escape")
            QTest::keyClick(shown, Qt::Key_Escape);
        else
            shown->close();
    });
    QCOMPARE(dialog.exec(), result);
    QCOMPARE(copyMethod.load(), 2);
    QCOMPARE(cardPreparationMethod, 3);
    QCOMPARE(compressionMethod, 0);
}

void DialogsTest::copyToolRefusedBeforeVista()
{
    // Set before the dialog is built. cleanup() removes the variable again; the settingsStored()
    // row that picks the same copy tool expects it to be accepted.
    qputenv("VELMOR_WINDOWS_VERSION", "0x0030");
    DlgSettings dialog;
    choose(combo(&dialog, "cmb_fileCopy"), "ماژول IFileOperation");
    choose(combo(&dialog, "cmb_prepair"), "آماده سازی با اسکن دیسک");
    // No answer is queued, so the warning returns at once instead of blocking the test. The dialog
    // is shown rather than executed, which lets the test click and check in plain sequence.
    MessageBox::scriptAnswers();
    dialog.show();
    dialog.findChild<QPushButton *>("btnOk")->click();

    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().title, QString("خطا"));
    QCOMPARE(requests.first().icon, QMessageBox::Warning);
    QVERIFY(requests.first().text.startsWith("گزینه ی انتخاب شده برای نحوه ی کپی فایلها"));
    QCOMPARE(requests.first().choices.size(), 1);
    QCOMPARE(requests.first().choices.first().text, QString("OK"));
    // The dialog stays open and nothing is stored.
    QVERIFY(dialog.isVisible());
    // The preparation choice is valid by itself, yet it must not be stored either: a refusal
    // stores nothing at all.
    QCOMPARE(copyMethod.load(), 0);
    QCOMPARE(cardPreparationMethod, 0);

    // The automatic choice is allowed on every system.
    choose(combo(&dialog, "cmb_fileCopy"), "پیش فرض - default");
    dialog.findChild<QPushButton *>("btnOk")->click();
    // takeRequests() emptied the record earlier, so an empty list here means that the second click
    // raised no new message.
    QVERIFY(MessageBox::takeRequests().isEmpty());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    // The disk scan chosen before the refusal is still selected and is now stored under id 3.
    QCOMPARE(cardPreparationMethod, 3);
}

void DialogsTest::trayQuestion_data()
{
    // The value of "how" is either a key to press or the object name of the button to click.
    // Escape counts as no.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("yes") << "btnYes" << 1;
    QTest::newRow("no") << "btnNo" << 0;
    QTest::newRow("escape") << "escape" << 0;
    QTest::newRow("enter takes the default, yes") << "enter" << 1;
}

void DialogsTest::trayQuestion()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    DialogShowInTaskbar dialog;
    QCOMPARE(dialog.windowTitle(), QString("نوار ابزار"));
    later([how] {
        QWidget *shown = modal();
        QVERIFY(qobject_cast<DialogShowInTaskbar *>(shown));
        if (how == "escape")
            QTest::keyClick(shown, Qt::Key_Escape);
        else if (how == "enter")
            QTest::keyClick(shown, Qt::Key_Return);
        else
            shown->findChild<QPushButton *>(how)->click();
    });
    QCOMPARE(dialog.exec(), result);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
