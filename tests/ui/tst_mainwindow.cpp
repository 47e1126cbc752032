// The main window's services to the core and the workers: construction and
// start-up, the console argument, the update-size field, the blocking
// message box and raising the window.
#include "ui/mainwindow2.h"

#include "cards/modelupdate.h"
#include "core/appglobals.h"
#include "core/messagebox.h"
#include "core/metatypes.h"
#include "core/startupentry.h"
#include "core/utility.h"
#include "platform/autostart.h"
#include "platform/console.h"
#include "ui/form/mainform.h"
#include "core/programarguments.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Answers the first message box that is shown by clicking its only button,
// noting what the box looked like and whether its caller was still waiting.
class BoxCloser : public QObject
{
public:
    explicit BoxCloser(const std::atomic<bool> &callerReturned)
        : callerReturned(callerReturned)
    {
        qApp->installEventFilter(this);
    }

    bool seen = false;
    bool callerWaited = false;
    QString title;
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool modal = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show && !seen) {
            seen = true;
            callerWaited = !callerReturned.load();
            title = box->windowTitle();
            text = box->text();
            informativeText = box->informativeText();
            icon = box->icon();
            modal = box->isModal();
            for (QAbstractButton *button : box->buttons())
                buttons << button->text();
            if (!box->buttons().isEmpty())
                QMetaObject::invokeMethod(box->buttons().first(), "click", Qt::QueuedConnection);
        }
        return false;
    }

private:
    const std::atomic<bool> &callerReturned;
};

void writeFile(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old entry\n");
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT
    QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");

private slots:
    void initTestCase();
    void cleanup();

    void construction();
    void debugArgument_data();
    void debugArgument();
    void updateSize_data();
    void updateSize();
    void sizeHintWhenListEmptied();
    void messageBoxBlocksWorker();
    void messageBoxTitle_data();
    void messageBoxTitle();
    void raisedFromTray();
    void raisedByOlderNewcomer();
    void startCheckBoxRemovesEntry();
    void startCheckBoxFailures_data();
    void startCheckBoxFailures();
};

void MainWindowTest::initTestCase()
{
    RegisterMetaTypes();
}

void MainWindowTest::cleanup()
{
    MessageBox::stopScripting();
    setProgramArgumentsForTests({});
    platform::setConsoleForTests(nullptr);
    qunsetenv("VELMOR_WINDOWS_VERSION");
    if (!savedDataHome.isNull())
        qputenv("XDG_DATA_HOME", savedDataHome);
    mainWindow = nullptr;
    appGlobals = nullptr;
    runGuardServer = nullptr;
}

void MainWindowTest::construction()
{
    const QString data = Utility::DataPath();
    QVERIFY(!data.isEmpty());
    writeFile(data + "/log.txt");
    writeFile(data + "/log-permanent.txt");

    QVERIFY(mainWindowUi == nullptr);
    {
        MainWindow2 window;
        QVERIFY(mainWindowUi != nullptr);
        QCOMPARE(mainWindowUi->centralWidget->window(), &window);
        QVERIFY(!window.isVisible());
        // A copy that the single-instance guard sends away keeps the log.
        QVERIFY(QFile::exists(data + "/log.txt"));

        window.startUp();
        QVERIFY(!QFile::exists(data + "/log.txt"));
        QVERIFY(QFile::exists(data + "/log-permanent.txt"));
        QVERIFY(!window.isVisible());

        // Once per run: a second call leaves this run's log alone.
        writeFile(data + "/log.txt");
        window.startUp();
        QVERIFY(QFile::exists(data + "/log.txt"));
    }
    QVERIFY(mainWindowUi == nullptr);
}

void MainWindowTest::debugArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("shown");
    QTest::newRow("debug") << QStringList{"velmor", "debug"} << true;
    QTest::newRow("debug after resident") << QStringList{"velmor", "resident", "debug"} << true;
    QTest::newRow("none") << QStringList{"velmor"} << false;
    QTest::newRow("other case") << QStringList{"velmor", "Debug"} << false;
    QTest::newRow("part of a word") << QStringList{"velmor", "--debug"} << false;
}

void MainWindowTest::debugArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, shown);

    platform::FakeConsole console;
    platform::setConsoleForTests(&console);
    setProgramArgumentsForTests(arguments);
    MainWindow2 window;
    QVERIFY(console.calls.isEmpty());
    window.startUp();
    QCOMPARE(console.isVisible(), shown);
    QCOMPARE(console.calls.contains("show"), shown);
    QVERIFY(!debugMode);
}

void MainWindowTest::updateSize_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("shown");
    auto doc = [](int size) { return modelUpdateDocument("Model", "http://127.0.0.1/a.7z", size, "abc"); };
    QTest::newRow("rounded up") << doc(123456789) << "123.46";
    QTest::newRow("half a hundredth") << doc(5000) << "0.01";
    QTest::newRow("below half") << doc(4999) << "0.00";
    QTest::newRow("decimal megabytes") << doc(1048576) << "1.05";
    QTest::newRow("zero") << doc(0) << "";
    QTest::newRow("no document") << QByteArray() << "";
    QTest::newRow("not json") << QByteArray("garbage") << "";
}

void MainWindowTest::updateSize()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, shown);

    MainWindow2 window;
    QComboBox *list = mainWindowUi->cmb_car_model;
    list->addItem("first", modelUpdateDocument("First", "http://127.0.0.1/f.7z", 777000000, ""));
    list->addItem("chosen", document);
    QCOMPARE(mainWindowUi->txt_ize->text(), QString("777.00"));
    list->setCurrentIndex(1);
    QCOMPARE(mainWindowUi->txt_ize->text(), shown);
}

void MainWindowTest::sizeHintWhenListEmptied()
{
    MainWindow2 window;
    QComboBox *list = mainWindowUi->cmb_car_model;
    list->addItem("one", modelUpdateDocument("One", "http://127.0.0.1/o.7z", 2500000, ""));
    QCOMPARE(mainWindowUi->txt_ize->text(), QString("2.50"));
    list->clear();
    QCOMPARE(mainWindowUi->txt_ize->text(), QString("لطفا از لیست بالا انتخاب کنبد"));
}

void MainWindowTest::messageBoxBlocksWorker()
{
    MainWindow2 window;
    mainWindow = &window;
    std::atomic<bool> returned{false};
    BoxCloser closer(returned);

    std::unique_ptr<QThread> worker(QThread::create([&window, &returned] {
        QMetaObject::invokeMethod(&window, "ShowMessageBox", Qt::BlockingQueuedConnection,
                                  Q_ARG(QString, "نسخه شما بروز است"), Q_ARG(QString, "پیامی برای کاربر"),
                                  Q_ARG(QMessageBox::Icon, QMessageBox::Information));
        returned = true;
    }));
    worker->start();
    QTRY_VERIFY(returned.load());
    QVERIFY(worker->wait(5000));

    QVERIFY(closer.seen);
    QVERIFY(closer.callerWaited);
    QVERIFY(closer.modal);
    QCOMPARE(closer.title, QString("پیام"));
    QCOMPARE(closer.text, QString("نسخه شما بروز است"));
    QCOMPARE(closer.informativeText, QString("پیامی برای کاربر"));
    QCOMPARE(closer.icon, QMessageBox::Information);
    QCOMPARE(closer.buttons, QStringList{"بستن"});
}

void MainWindowTest::messageBoxTitle_data()
{
    QTest::addColumn<QByteArray>("windowsVersion");
    QTest::addColumn<QString>("title");
    QTest::newRow("before Vista") << QByteArray("0x0030") << "Message";
    QTest::newRow("Vista") << QByteArray("0x0080") << "پیام";
    QTest::newRow("default") << QByteArray() << "پیام";
}

void MainWindowTest::messageBoxTitle()
{
    QFETCH(QByteArray, windowsVersion);
    QFETCH(QString, title);

    if (!windowsVersion.isEmpty())
        qputenv("VELMOR_WINDOWS_VERSION", windowsVersion);
    MainWindow2 window;
    MessageBox::scriptAnswers({QDialog::Accepted});
    window.ShowMessageBox("subject", "message", QMessageBox::Warning);
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().title, title);
}

void MainWindowTest::raisedFromTray()
{
    MainWindow2 window;
    window.showMinimized();
    window.hide();
    window.iconActivated();
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    // In front of another window that had the focus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    window.iconActivated();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

void MainWindowTest::raisedByOlderNewcomer()
{
    MainWindow2 window;
    AppGlobals globals;
    appGlobals = &globals;
    mainWindow = &window;

    // A server of the test's own name: the program's fixed name may be in use.
    // In the (short) runtime folder: under a deep TMPDIR it could not listen.
    QLocalServer server;
    const QString name = QString("%1/velmor-ui-test-%2")
                             .arg(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                             .arg(QCoreApplication::applicationPid());
    QVERIFY(server.listen(name));
    runGuardServer = &server;
    connect(&server, &QLocalServer::newConnection, &window, &MainWindow2::on_new_localserver_connection);

    QLocalSocket newcomer;
    newcomer.connectToServer(name);
    QVERIFY(newcomer.waitForConnected(5000));
    newcomer.write("0.0.0.1");
    newcomer.flush();

    QTRY_VERIFY(window.isVisible());
    QVERIFY(newcomer.waitForReadyRead(5000));
    QCOMPARE(newcomer.readAll(), appVersion.toUtf8());
}


// Unchecking the start box removes the entry that an earlier run left.
void MainWindowTest::startCheckBoxRemovesEntry()
{
    const QString entry = StartupEntry::shortcutPath(platform::autostartFolder());
    QVERIFY(QDir().mkpath(QFileInfo(entry).path()));
    writeFile(entry);
    MainWindow2 window;
    MessageBox::scriptAnswers();
    mainWindowUi->chk_loadOnStartup->setChecked(false);
    QVERIFY(!QFileInfo::exists(entry));
    QVERIFY(MessageBox::takeRequests().isEmpty());
}

// A step that fails shows its error box; the box keeps the state the user gave it.
void MainWindowTest::startCheckBoxFailures_data()
{
    QTest::addColumn<bool>("checking");
    QTest::addColumn<QString>("text");
    QTest::newRow("adding") << true << QString("خطا در ست کردن استارت آپ    ");
    QTest::newRow("removing") << false << QString("خطا در حذف کردن استارت آپ    ");
}

void MainWindowTest::startCheckBoxFailures()
{
    QFETCH(bool, checking);
    QFETCH(QString, text);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString entry = StartupEntry::shortcutPath(platform::autostartFolder());
    MainWindow2 window;
    {
        const QSignalBlocker blocker(mainWindowUi->chk_loadOnStartup);
        mainWindowUi->chk_loadOnStartup->setChecked(!checking);
    }
    if (checking) {
        // No data folder can be made under a plain file: nothing to copy the program to.
        const QString blocked = scratch.filePath("data-is-a-file");
        writeFile(blocked);
        qputenv("XDG_DATA_HOME", blocked.toUtf8());
    } else {
        // An entry that cannot be deleted: a folder with something in it.
        QFile::remove(entry);
        QVERIFY(QDir().mkpath(entry + "/inside"));
    }
    MessageBox::scriptAnswers();
    mainWindowUi->chk_loadOnStartup->setChecked(checking);
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.last().title, QString("Error"));
    QCOMPARE(requests.last().text, text);
    QCOMPARE(requests.last().icon, QMessageBox::Critical);
    QCOMPARE(mainWindowUi->chk_loadOnStartup->isChecked(), checking);
    if (!checking)
        QVERIFY(QDir(entry).removeRecursively());
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
