// Error box, service address, dialog centring and the reset of the main
// form's update fields, from the GUI thread and from a worker thread.
#include "core/appglobals.h"
#include "core/messagebox.h"
#include "core/metatypes.h"
#include "core/utility.h"
#include "core/website.h"
#include "ui/form/mainform.h"

#include <QtTest>
#include <QDialog>
#include <QLabel>
#include <QTextDocument>
#include <QMainWindow>
#include <QMessageBox>
#include <QThread>

// Drives the dialog helpers against a MessageBox that can be scripted: boxes are recorded as
// requests and answered from a queue, so no test waits for a user. One form, set up once in
// initTestCase and published through mainWindowUi, is shared by the reset tests. Each test queues
// its answers first, calls the helper, then drains the record with takeRequests and compares.
// Tests with a worker thread also pump the GUI event loop, because work handed over by the worker
// runs only there. Environment variables and the main window pointer are put back after every
// test.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void errorBoxPadding_data();
    void errorBoxPadding();
    void errorBoxFromWorker();
    void serviceBaseUrl();
    void webSite_data();
    void webSite();
    void boxesOfTheInterface_data();
    void boxesOfTheInterface();
    void centerOnMainWindow();
    void resetUpdateFields();
    void resetFromWorkerComesFirst();
    void scriptedDialogs();
    void answersByButtonText();
    void answerPlaysTheUser();

private:
    void fillFields();
    QMainWindow m_window;
    Ui_MainWindow2 m_form;
};

void TestDialogs::initTestCase()
{
    // A queued call that carries a QMessageBox::Icon needs the type known to Qt's meta-type
    // system, hence the check that follows.
    RegisterMetaTypes();
    QVERIFY(QMetaType::type("QMessageBox::Icon") != QMetaType::UnknownType);
    m_form.setupUi(&m_window);
    // The reset helper takes no argument and reaches the fields through this pointer. m_form is a
    // member, so it stays valid for the whole run.
    mainWindowUi = &m_form;
    // As the main window does: an emptied car-model list writes a hint.
    connect(m_form.cmb_car_model, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        // An emptied combo box reports index -1. The hint written here lands in a field that the
        // reset must also leave empty, which makes the order of clearing visible to
        // resetUpdateFields.
        if (index == -1)
            m_form.txt_ize->setText(QStringLiteral("لطفا از لیست بالا انتخاب کنبد"));
    });
    // With an empty queue a box is still recorded, but it is closed without a button instead of
    // waiting for someone to click.
    MessageBox::scriptAnswers();
}

// Runs after each test and each data row, also when a compare has failed and left the test early.
// Without it a leftover request would spoil the next count, and a set address would hide the
// built-in one.
void TestDialogs::cleanup()
{
    MessageBox::takeRequests();
    // centerOnMainWindow points this at a window on its own stack, which is gone by now.
    mainWindow = nullptr;
    qunsetenv("VELMOR_SERVICE_URL");
    qunsetenv("VELMOR_WEBSITE_URL");
    qunsetenv("VELMOR_WINDOWS_VERSION");
}

// The text is filled up until it ends in at least four blanks: "a" with two blanks gets two more,
// one with five stays as it is, and an empty text becomes four blanks.
void TestDialogs::errorBoxPadding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("word") << QStringLiteral("خطا") << QStringLiteral("خطا    ");
    QTest::newRow("two blanks") << "a  " << "a    ";
    QTest::newRow("five blanks") << "a     " << "a     ";
    QTest::newRow("empty") << "" << "    ";
}

void TestDialogs::errorBoxPadding()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    Utility::ShowErrorBox("title", text);
    // On the GUI thread the request is already recorded when ShowErrorBox returns, so no event
    // processing is needed here, unlike in errorBoxFromWorker.
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].icon, QMessageBox::Critical);
    QCOMPARE(requests[0].title, QStringLiteral("title"));
    QCOMPARE(requests[0].text, shown);
    QCOMPARE(requests[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void TestDialogs::errorBoxFromWorker()
{
    // The worker hands the box to the GUI thread and goes on at once.
    QThread *worker = QThread::create([] { Utility::ShowErrorBox("t", "from worker"); });
    worker->start();
    // wait blocks the GUI thread without running its events. If ShowErrorBox waited for the box to
    // be closed, the worker could not finish and this would fail after five seconds.
    QVERIFY(worker->wait(5000));
    delete worker;
    // The box is still only a pending event of the GUI thread. It is recorded once processEvents
    // has delivered it.
    QVERIFY(MessageBox::takeRequests().isEmpty());
    QCoreApplication::processEvents();
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].text, QStringLiteral("from worker    "));
}

void TestDialogs::serviceBaseUrl()
{
    QCOMPARE(Utility::ServiceBaseUrl(), QStringLiteral("http://127.0.0.1:8080/myservice.asmx"));
    QCOMPARE(Utility::ServiceBaseUrl(), QString::fromLatin1(serviceEndpointUrl));
    // An address from the environment replaces the built-in one, and its trailing slash is
    // dropped, so that a method name can be appended with one slash.
    qputenv("VELMOR_SERVICE_URL", "http://127.0.0.1:40123/myservice.asmx/");
    QCOMPARE(Utility::ServiceBaseUrl(), QStringLiteral("http://127.0.0.1:40123/myservice.asmx"));
}

void TestDialogs::webSite_data()
{
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArray>("website");
    QTest::addColumn<QString>("site");
    QTest::newRow("built-in") << QByteArray() << QByteArray() << "http://127.0.0.1:8080";
    QTest::newRow("service elsewhere") << QByteArray("http://10.1.2.3:40123/myservice.asmx") << QByteArray()
                                       << "http://10.1.2.3:40123";
    QTest::newRow("https, deeper path") << QByteArray("HTTPS://updates.example:8443/a/b/service.asmx/")
                                        << QByteArray() << "https://updates.example:8443";
    QTest::newRow("default port") << QByteArray("http://updates.example/service.asmx") << QByteArray()
                                  << "http://updates.example";
    QTest::newRow("IPv6 host") << QByteArray("http://[::1]:9000/service.asmx") << QByteArray() << "http://[::1]:9000";
    QTest::newRow("no host in the endpoint") << QByteArray("not an address") << QByteArray()
                                             << "http://127.0.0.1:8080";
    QTest::newRow("site set") << QByteArray("http://10.1.2.3:40123/myservice.asmx")
                              << QByteArray(" http://www.velmor.test/ ") << "http://www.velmor.test";
}

// The support sentence and the updater page name the site where the
// service runs, unless a site of its own is set.
void TestDialogs::webSite()
{
    QFETCH(QByteArray, service);
    QFETCH(QByteArray, website);
    QFETCH(QString, site);
    // Nothing is unset here: cleanup has removed both variables after the row before.
    if (!service.isEmpty())
        qputenv("VELMOR_SERVICE_URL", service);
    if (!website.isEmpty())
        qputenv("VELMOR_WEBSITE_URL", website);
    QCOMPARE(productWebSite(), site);
}

// Both ways to a box, show and execBox, are tried with and without a set Windows version. The icon
// is expected on the right only where no version is set.
void TestDialogs::boxesOfTheInterface_data()
{
    QTest::addColumn<bool>("standard");  // show's standard buttons, else execBox's own
    QTest::addColumn<QByteArray>("windowsVersion");
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("standard box") << true << QByteArray() << true;
    QTest::newRow("box of its caller's") << false << QByteArray() << true;
    QTest::newRow("standard box before Vista") << true << QByteArray("0x0030") << false;
    QTest::newRow("box of its caller's before Vista") << false << QByteArray("0x0030") << false;
}

// Shown for real: in the Persian interface the icon stands right of the
// text, as in the program's own dialogs; a card label with markup in the
// text is shown as written.
void TestDialogs::boxesOfTheInterface()
{
    QFETCH(bool, standard);
    QFETCH(QByteArray, windowsVersion);
    QFETCH(bool, rightToLeft);
    if (!windowsVersion.isEmpty())
        qputenv("VELMOR_WINDOWS_VERSION", windowsVersion);
    const QString text = QStringLiteral("/media/u/<img src=x.png>NAVI/ is not a removable drive to backup");

    // Filled in by the action and checked after the box has returned, because QVERIFY leaves with
    // a plain return and cannot stand in a lambda that returns an int. The starting values of
    // exposed, labels and markup make the test fail if the action never ran.
    struct Seen {
        bool exposed = false;
        bool labels = false;
        QString text;
        bool markup = true;
        bool iconOnTheRight = false;
    } seen;
    MessageBox::addDialogAnswer([&](QDialog *dialog) {
        // The action gets the dialog unshown. The label positions mean something only after the
        // window has been shown and laid out, hence the wait for exposure.
        dialog->show();
        seen.exposed = QTest::qWaitForWindowExposed(dialog);
        // These are the object names Qt itself gives to the two labels inside a QMessageBox. If
        // either is not found, labels stays false and the test fails without touching a null
        // pointer.
        auto *icon = dialog->findChild<QLabel *>("qt_msgboxex_icon_label");
        auto *label = dialog->findChild<QLabel *>("qt_msgbox_label");
        seen.labels = icon && label;
        if (seen.labels) {
            seen.text = label->text();
            // What QLabel draws as markup: auto format and a text that
            // looks like it.
            seen.markup = label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text());
            // Both labels lie in the same box, so their centres can be compared directly.
            seen.iconOnTheRight = icon->geometry().center().x() > label->geometry().center().x();
        }
        dialog->reject();
        return 0;
    });
    if (standard) {
        MessageBox::show(nullptr, QMessageBox::Critical, "Caution", text, QMessageBox::Ok);
    } else {
        // The box is built by the caller here, so the layout and plain-text rules have to be
        // applied by execBox and not at construction.
        QMessageBox box;
        box.setIcon(QMessageBox::Question);
        box.setText(text);
        box.addButton(QStringLiteral("شروع پشتیبان گیری"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("لغو عملیات"), QMessageBox::RejectRole);
        MessageBox::execBox(&box);
    }
    QVERIFY(seen.exposed);
    QVERIFY(seen.labels);
    QCOMPARE(seen.text, text);
    QVERIFY(!seen.markup);
    QCOMPARE(seen.iconOnTheRight, rightToLeft);
}

void TestDialogs::centerOnMainWindow()
{
    QDialog dialog;
    dialog.setGeometry(10, 20, 301, 201);
    // With a null main window the dialog must stay where it is.
    Utility::CenterOnMainWindow(&dialog);  // no main window yet
    QCOMPARE(dialog.pos(), QPoint(10, 20));

    QMainWindow main;
    main.setGeometry(100, 50, 801, 601);
    mainWindow = &main;
    const QPoint frame = main.frameGeometry().topLeft();
    Utility::CenterOnMainWindow(&dialog);
    // Half the main window less half the dialog, in whole numbers: 801 / 2 - 301 / 2 = 250 and 601
    // / 2 - 201 / 2 = 200. From the frame at (100, 50) the dialog lands at (350, 250).
    QCOMPARE(dialog.frameGeometry().topLeft(), frame + QPoint(400 - 150, 300 - 100));
    // The window is never shown and so has no decoration: its frame begins where its geometry
    // does.
    QCOMPARE(frame, QPoint(100, 50));

    // A message box is measured by its size hint.
    QMessageBox box(QMessageBox::Information, "t", "a text of some length", QMessageBox::Ok);
    const QSize hint = box.sizeHint();
    Utility::CenterOnMainWindow(&box);
    QCOMPARE(box.pos(), frame + QPoint(400 - hint.width() / 2, 300 - hint.height() / 2));
}

// Puts every field into a state the reset has to change, including the three group boxes, whose
// enabled flags are the reverse of what is expected afterwards. The models are appended, so the
// list must be empty on entry.
void TestDialogs::fillFields()
{
    m_form.txt_releaseDate->setText("2021h1");
    m_form.txt_installed_version->setText("2019h2");
    m_form.txt_car_company->setText("brand");
    m_form.cmb_car_model->addItems({"one", "two"});
    m_form.cmb_car_model->setCurrentIndex(1);
    m_form.txt_ize->setText("12.00");
    m_form.grdLatestVerStuff->setEnabled(true);
    m_form.grdinstallStuff->setEnabled(true);
    m_form.grpCurrentVer->setEnabled(false);
}

void TestDialogs::resetUpdateFields()
{
    fillFields();
    Utility::ResetUpdateFields();
    QVERIFY(m_form.txt_releaseDate->text().isEmpty());
    QVERIFY(m_form.txt_installed_version->text().isEmpty());
    QVERIFY(m_form.txt_car_company->text().isEmpty());
    QCOMPARE(m_form.cmb_car_model->count(), 0);
    // Clearing the list fires the handler from initTestCase, which writes the hint into this
    // field. It ends up empty only if the reset clears it after the list.
    QVERIFY(m_form.txt_ize->text().isEmpty());  // the hint came first and is gone
    QVERIFY(!m_form.grdLatestVerStuff->isEnabled());
    QVERIFY(!m_form.grdinstallStuff->isEnabled());
    QVERIFY(m_form.grpCurrentVer->isEnabled());
}

// A worker resets the fields and then queues new values. Those must survive, so the reset has to
// take effect before anything the worker posts after it; a late reset would wipe "2022h1" and
// "fresh".
void TestDialogs::resetFromWorkerComesFirst()
{
    fillFields();
    QLineEdit *release = m_form.txt_releaseDate;
    QComboBox *models = m_form.cmb_car_model;
    QThread *worker = QThread::create([release, models] {
        Utility::ResetUpdateFields();
        // The worker never touches a widget directly: both updates are queued to the GUI thread,
        // which runs them in the order they were posted.
        QMetaObject::invokeMethod(release, "setText", Qt::QueuedConnection, Q_ARG(QString, "2022h1"));
        QMetaObject::invokeMethod(models, [models] { models->addItem("fresh"); }, Qt::QueuedConnection);
    });
    worker->start();
    // Unlike QThread::wait, this keeps the event loop turning, so the worker can finish even if
    // the reset waits for the GUI thread.
    QTRY_VERIFY(worker->isFinished());
    delete worker;
    QCoreApplication::processEvents();
    QCOMPARE(m_form.txt_releaseDate->text(), QStringLiteral("2022h1"));
    QCOMPARE(m_form.cmb_car_model->count(), 1);
    QVERIFY(m_form.txt_car_company->text().isEmpty());
    QVERIFY(m_form.grpCurrentVer->isEnabled());
}

void TestDialogs::scriptedDialogs()
{
    // One queue serves both kinds of call: the first answer goes to the message box, the second to
    // the plain dialog.
    MessageBox::scriptAnswers({QMessageBox::Yes, QDialog::Accepted});
    QCOMPARE(MessageBox::show(nullptr, QMessageBox::Question, "q", "go?", QMessageBox::Yes | QMessageBox::No),
             QMessageBox::Yes);
    QDialog dialog;
    dialog.setWindowTitle("settings");
    QCOMPARE(MessageBox::exec(&dialog), int(QDialog::Accepted));
    // Nothing queued: the box is closed without a button, the dialog rejected.
    QCOMPARE(MessageBox::show(nullptr, QMessageBox::Question, "q", "again?", QMessageBox::Yes | QMessageBox::No),
             QMessageBox::NoButton);
    QCOMPARE(MessageBox::exec(&dialog), int(QDialog::Rejected));
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    // Calls that found no answer are recorded too: two answered and two unanswered make four.
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests[1].title, QStringLiteral("settings"));
    QCOMPARE(requests[2].text, QStringLiteral("again?"));
}

// A box with buttons of its caller's: answered by index or by text; an
// unknown text, or no answer, leaves it closed without a button.
void TestDialogs::answersByButtonText()
{
    QMessageBox box;
    box.setWindowTitle("اعلان");
    box.setText("نسخه ی جدید");
    box.setIcon(QMessageBox::Information);
    QAbstractButton *download = box.addButton("دانلود", QMessageBox::AcceptRole);
    QAbstractButton *later = box.addButton("بعدا", QMessageBox::RejectRole);

    // Answers are used up in the order queued: by text, by index, then a text that matches
    // nothing. Index 0 is the button added first.
    MessageBox::addButtonAnswer("بعدا");
    MessageBox::addAnswer(0);
    MessageBox::addButtonAnswer("no such button");
    QCOMPARE(MessageBox::execBox(&box), later);
    QCOMPARE(MessageBox::execBox(&box), download);
    // Has to be announced before the call that warns. The fourth call finds an empty queue and
    // returns null without a warning.
    QTest::ignoreMessage(QtWarningMsg, "MessageBox: no button \"no such button\" to answer with");
    QCOMPARE(MessageBox::execBox(&box), nullptr);
    QCOMPARE(MessageBox::execBox(&box), nullptr);

    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests[0].kind, QStringLiteral("QMessageBox"));
    QCOMPARE(requests[0].title, QStringLiteral("اعلان"));
    QCOMPARE(requests[0].text, QStringLiteral("نسخه ی جدید"));
    QCOMPARE(requests[0].icon, QMessageBox::Information);
    QCOMPARE(requests[0].choices.size(), 2);
    QCOMPARE(requests[0].choices[0].text, QStringLiteral("دانلود"));
    QCOMPARE(requests[0].choices[1].text, QStringLiteral("بعدا"));
}

// A dialog answered by an action: the action sees the dialog itself, its
// result is exec's, and a question the dialog asks meanwhile takes the
// next answer.
void TestDialogs::answerPlaysTheUser()
{
    QDialog dialog;
    dialog.setWindowTitle("settings");
    MessageBox::addDialogAnswer([](QDialog *shown) {
        shown->setObjectName("touched");
        const QMessageBox::StandardButton inner = MessageBox::show(nullptr, QMessageBox::Warning, "w", "inner");
        // 7 is neither Accepted nor Rejected, so exec can only have got it from the action; -7
        // would show that the inner box did not take the queued Ok.
        return inner == QMessageBox::Ok ? 7 : -7;
    });
    MessageBox::addAnswer(QMessageBox::Ok);
    QCOMPARE(MessageBox::exec(&dialog), 7);
    QCOMPARE(dialog.objectName(), QStringLiteral("touched"));
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    // The outer dialog is recorded before its action runs, so the inner question comes second.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].kind, QStringLiteral("QDialog"));
    QCOMPARE(requests[1].text, QStringLiteral("inner"));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
