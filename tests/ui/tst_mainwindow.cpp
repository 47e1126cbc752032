// The main window: construction and start-up, the tray icon and its menu,
// hiding, restoring and quitting, status and progress, the message dialog
// that workers block on, the title and news line, the update-size field and
// the start-with-the-desktop check box.
#include "ui/mainwindow2.h"

#include "cards/modelupdate.h"
#include "core/appglobals.h"
#include "core/messagebox.h"
#include "core/metatypes.h"
#include "core/operationgate.h"
#include "core/programarguments.h"
#include "core/startupentry.h"
#include "core/textcipher.h"
#include "core/utility.h"
#include "platform/autostart.h"
#include "platform/console.h"
#include "platform/taskbar.h"
#include "standins/service/standinthread.h"
#include "ui/form/mainform.h"
#include "ui/dialogshowintaskbar.h"
#include "ui/dlgsettings.h"
#include "ui/restoredriverselectdialog.h"
#include "ui/yesnodialog.h"
#include "testfiles.h"
#include "ui/windowtesting.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QtTest>

#include <atomic>
#include <memory>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
QByteArray documentWithout(const QString &key)
{
    QJsonObject object = QJsonDocument::fromBinaryData(modelUpdateDocument("M", "http://127.0.0.1/m.7z", 3000000, "ab"))
                             .object();
    object.remove(key);
    return QJsonDocument(object).toBinaryData();
}
#pragma GCC diagnostic pop

namespace {

// Answers the first message dialog that is shown by clicking its first
// button, noting what it showed and whether its caller was still waiting.
class DialogCloser : public QObject
{
public:
    // The filter sits on the application, so the dialog need not be known or reachable beforehand.
    // The flag is held by reference and must outlive this object; Qt drops the filter when the
    // object is destroyed.
    explicit DialogCloser(const std::atomic<bool> &callerReturned)
        : callerReturned(callerReturned)
    {
        qApp->installEventFilter(this);
    }

    // Set by the first Show event and checked by the filter, so a later dialog neither gets
    // clicked nor overwrites what was noted.
    bool seen = false;
    // Read from the caller's flag at the moment the dialog appears: true means the calling thread
    // had not got past its call yet.
    bool callerWaited = false;
    bool modal = false;
    // Taken while the dialog is on screen, because the test looks at it only after the dialog has
    // been closed.
    MessageBox::Request shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<YesNoDialog *>(watched);
        if (dialog && event->type() == QEvent::Show && !seen) {
            seen = true;
            callerWaited = !callerReturned.load();
            modal = dialog->isModal();
            shown = dialog->describe();
            // The click is queued, so it runs from the dialog's own event loop once showing has
            // finished. Clicking right here would close the dialog in the middle of its Show
            // event, before that loop runs.
            const QList<QAbstractButton *> buttons = dialog->findChild<QDialogButtonBox *>()->buttons();
            if (!buttons.isEmpty())
                QMetaObject::invokeMethod(buttons.first(), "click", Qt::QueuedConnection);
        }
        // False lets every event go on to its receiver, so the dialog appears as it would without
        // the filter.
        return false;
    }

private:
    const std::atomic<bool> &callerReturned;
};

// Replaces the manifest with an encrypted line of four fields split by colons: a fixed tag, the
// Farsi title, the English title and the agent id. The file is closed on return, so its content is
// on disk before the caller builds a window.
void writeManifest(const QString &agentId)
{
    QFile file(AppGlobals::ManifestPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    TextCipher cipher(AppGlobals::ManifestKey());
    file.write(cipher.EncryptText(QStringLiteral("VMR:عنوان فارسی:English Title:") + agentId));
}

QString entryPath()
{
    return StartupEntry::shortcutPath(platform::autostartFolder());
}

// The three numbers of a progress bar, compared together. Qt draws a bar whose minimum and maximum
// are both 0 as busy, so {0, 0, 0} stands for "no known progress" while {0, 100, 0} is a plain
// zero.
struct BarState {
    int minimum, maximum, value;
    bool operator==(const BarState &o) const { return minimum == o.minimum && maximum == o.maximum && value == o.value; }
};

} // namespace

// The macro has to stand at global scope, which is why the unnamed namespace is closed and opened
// again around it. Declaring the element type is enough for QList<BarState> to serve as a test
// column too.
Q_DECLARE_METATYPE(BarState)

namespace {

// Reads through the global mainWindowUi, which is set only while a MainWindow2 exists, so call it
// with a window alive.
BarState bar()
{
    const QProgressBar *b = mainWindowUi->statusProgressBar;
    return {b->minimum(), b->maximum(), b->value()};
}

} // namespace

// Lets the activation reason be a test column in trayActivation_data.
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

class MainWindowTest : public QObject
{
    Q_OBJECT
    QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // One service for the whole run, started in initTestCase. Its recorded requests pile up from
    // test to test, so a test that counts them has to clear them first.
    std::unique_ptr<standin::StandinThread> service;

private slots:
    // QtTest runs these slots in the order declared, with init and cleanup around each data row,
    // not just around each function. A slot ending in _data supplies the rows of its namesake.
    void initTestCase();
    void init();
    void cleanup();

    void construction();
    void startUpMakesTimersTrayAndRequests();
    void debugArgument_data();
    void debugArgument();
    void trayIcon();
    void trayActivation_data();
    void trayActivation();
    void closing_data();
    void closing();
    void trayHintOncePerRun();
    void residentRun();
    void exitFromTrayMenu();
    void quitWaitsForOperation_data();
    void quitWaitsForOperation();
    void closingDialogsNeverEndsProgram();
    void progress_data();
    void progress();
    void taskbarBeforeWindows7();
    void percentAndBusy();
    void statusIsQueued();
    void titleAndNewsLine_data();
    void titleAndNewsLine();
    void settingsButton();
    void updateSize_data();
    void updateSize();
    void sizeHintWhenListEmptied();
    void messageBoxBlocksWorker();
    void messageBoxTitle_data();
    void messageBoxTitle();
    void raisedByOlderNewcomer();
    void startCheckBoxRemovesEntry();
    void startCheckBoxFailures_data();
    void startCheckBoxFailures();
    void tabOrderFollowsTheLayout_data();
    void tabOrderFollowsTheLayout();

private:
    // Made anew for each row, so tray messages and the availability setting never carry over.
    std::unique_ptr<FakeTrays> trays;
    // Collects the exit codes the program asks for in place of ending the test process.
    // closingDialogsNeverEndsProgram drops it to let a real quit through.
    std::unique_ptr<QuitRecorder> quits;
    platform::FakeConsole console;
};

void MainWindowTest::initTestCase()
{
    RegisterMetaTypes();
    // The start-up's news request and update check reach this stand-in.
    service = std::make_unique<standin::StandinThread>();
    QVERIFY(service->start());
    // Set before any window is built, because startUp already sends requests.
    qputenv("VELMOR_SERVICE_URL", service->service()->endpointUrl().toUtf8());
}

// The fakes are installed before the test body builds its window, since startUp creates the tray
// icon and may show the console. Tests that need other arguments set them again before their own
// startUp.
void MainWindowTest::init()
{
    trays = std::make_unique<FakeTrays>();
    quits = std::make_unique<QuitRecorder>();
    // "debug" keeps the start-up from registering the start entry 200 ms
    // later, in the middle of a test that looks at it.
    platform::setConsoleForTests(&console);
    setProgramArgumentsForTests({"velmor", "debug"});
}

// Undoes the global state here and not at the end of each test, because a failing QVERIFY leaves
// the test function early. The test's local windows and servers are already destroyed at this
// point.
void MainWindowTest::cleanup()
{
    trays.reset();
    quits.reset();
    MessageBox::stopScripting();
    setProgramArgumentsForTests({});
    platform::setConsoleForTests(nullptr);
    qunsetenv("VELMOR_WINDOWS_VERSION");
    if (!savedDataHome.isNull())
        qputenv("XDG_DATA_HOME", savedDataHome);
    QFile::remove(AppGlobals::ManifestPath());
    // A quit test that fails halfway would otherwise leave the gate closed and hold back the quit
    // in the tests after it.
    OperationGate::setOperationRunning(false);
    // These globals pointed at local objects of the finished test, so they must not keep their old
    // values.
    mainWindow = nullptr;
    appGlobals = nullptr;
    runGuardServer = nullptr;
}

void MainWindowTest::construction()
{
    const QString data = Utility::DataPath();
    QVERIFY(!data.isEmpty());
    // Both logs are planted so that their fates can be told apart: startUp deletes log.txt and
    // leaves log-permanent.txt.
    QVERIFY(writeTestFile(data + "/log.txt", "old entry\n"));
    QVERIFY(writeTestFile(data + "/log-permanent.txt", "old entry\n"));

    // The global follows the window's lifetime: null before, set by the constructor, null again
    // after the destructor. The inner block exists so that the last of these can be checked.
    QVERIFY(mainWindowUi == nullptr);
    {
        MainWindow2 window;
        QVERIFY(mainWindowUi != nullptr);
        QCOMPARE(mainWindowUi->centralWidget->window(), &window);
        QVERIFY(!window.isVisible());
        QVERIFY(!window.windowIcon().isNull());
        QVERIFY(!mainWindowUi->grdLatestVerStuff->isEnabled());
        QVERIFY(!mainWindowUi->grdinstallStuff->isEnabled());
        // A copy that the single-instance guard sends away keeps the log.
        QVERIFY(QFile::exists(data + "/log.txt"));

        window.startUp();
        QVERIFY(!QFile::exists(data + "/log.txt"));
        QVERIFY(QFile::exists(data + "/log-permanent.txt"));
        QVERIFY(!window.isVisible());

        // Once per run: a second call leaves this run's log alone.
        QVERIFY(writeTestFile(data + "/log.txt", "old entry\n"));
        window.startUp();
        QVERIFY(QFile::exists(data + "/log.txt"));
    }
    QVERIFY(mainWindowUi == nullptr);
    // The :: is needed because a plain trayIcon inside this class names the test function.
    QVERIFY(::trayIcon == nullptr);
}

// What a copy sent away must not start: timers, the tray icon, the news
// request and the update check all wait for startUp.
void MainWindowTest::startUpMakesTimersTrayAndRequests()
{
    // Earlier tests called startUp as well, and their requests would break the check for an empty
    // list below.
    service->service()->clearRequests();
    MainWindow2 window;
    QVERIFY(window.findChildren<QTimer *>().isEmpty());
    QVERIFY(trays->tray() == nullptr);
    QVERIFY(::trayIcon == nullptr);
    // Runs the event loop for a moment, so that anything the constructor had started would get the
    // chance to reach the service before the list is checked.
    QTest::qWait(50);
    QVERIFY(service->service()->requests().isEmpty());

    // Created before startUp so that no request can slip by uncounted.
    QSignalSpy served(service->service(), &standin::StandinService::requestReceived);
    window.startUp();
    // Only repeating, running timers count; single shots used for delayed work are left out. The
    // expected values are ten seconds and one hour.
    QList<int> intervals;
    for (QTimer *timer : window.findChildren<QTimer *>())
        if (!timer->isSingleShot() && timer->isActive())
            intervals << timer->interval();
    // findChildren gives no order worth relying on, so the intervals are sorted before comparing.
    std::sort(intervals.begin(), intervals.end());
    QCOMPARE(intervals, QList<int>({10000, 3600000}));
    QVERIFY(trays->tray() != nullptr);
    QCOMPARE(::trayIcon, trays->tray());

    // The update check as soon as the event loop runs, and the news request.
    QTRY_COMPARE(served.size(), 2);
    QStringList operations;
    for (const standin::RecordedRequest &request : service->service()->requests())
        operations << request.operation;
    // Either request may arrive first, so the names are compared sorted.
    operations.sort();
    QCOMPARE(operations, QStringList({"GetLatestUpdate", "GetNews_BannerByAgent"}));
}

// The argument counts at any place after the program name, but only as a whole word in lower case:
// "Debug" and "--debug" do nothing.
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

    // Hides the member of the same name, so the recorded calls belong to this row alone.
    platform::FakeConsole console;
    platform::setConsoleForTests(&console);
    setProgramArgumentsForTests(arguments);
    MainWindow2 window;
    // Building the window leaves the console alone; the argument takes effect in startUp.
    QVERIFY(console.calls.isEmpty());
    window.startUp();
    QCOMPARE(console.isVisible(), shown);
    QCOMPARE(console.calls.contains("show"), shown);
    // Holds in every row, including those that show the console: the argument does not switch on
    // the global debugMode.
    QVERIFY(!debugMode);
}

void MainWindowTest::trayIcon()
{
    MainWindow2 window;
    window.startUp();
    platform::FakeTray *tray = trays->tray();
    QVERIFY(tray->visible);
    QCOMPARE(tray->toolTip, QString("Velmor Navigation Updater"));
    QVERIFY(!tray->icon.isNull());
    QVERIFY(tray->menu != nullptr);
    // The menu reads left to right although the window's own texts are Farsi.
    QCOMPARE(tray->menu->layoutDirection(), Qt::LeftToRight);
    QStringList texts;
    for (QAction *action : tray->menu->actions())
        texts << action->text();
    // The order matters beyond this test: others trigger Show as action 0 and Exit as action 1.
    QCOMPARE(texts, QStringList({"&Show", "&Exit"}));

    window.hide();
    tray->menu->actions().at(0)->trigger();
    QVERIFY(window.isVisible());
}

void MainWindowTest::trayActivation_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("restored");
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << true;
    QTest::newRow("single click") << QSystemTrayIcon::Trigger << false;
    QTest::newRow("context click") << QSystemTrayIcon::Context << false;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << false;
}

void MainWindowTest::trayActivation()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, restored);
    MainWindow2 window;
    window.startUp();
    // Leaves the window both minimised and hidden, so that restoring it has to undo two states; a
    // bare show() would bring it back still minimised.
    window.showMinimized();
    window.hide();
    trays->tray()->activate(reason);
    QCOMPARE(window.isVisible(), restored);
    if (restored) {
        QVERIFY(!window.isMinimized());
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    // A click on a balloon always brings the window back.
    window.hide();
    trays->tray()->clickMessage();
    QVERIFY(window.isVisible());
}

// With the box checked, closing keeps the program without asking: hidden if there is a tray,
// minimised if not. Unchecked, it asks first; "بله" checks the box and goes on as if it had been
// checked, while "خیر" or closing the question quits.
void MainWindowTest::closing_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("trayAvailable");
    QTest::addColumn<QString>("answer");  // to the tray question; "" : closed without a button
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("outcome"); // "hidden", "minimised" or "quit"
    QTest::addColumn<bool>("checkedAfter");

    QTest::newRow("kept in tray") << true << true << "" << false << "hidden" << true;
    QTest::newRow("kept, no tray on the desktop") << true << false << "" << false << "minimised" << true;
    QTest::newRow("question: yes") << false << true << "بله" << true << "hidden" << true;
    QTest::newRow("question: yes, no tray") << false << false << "بله" << true << "minimised" << true;
    QTest::newRow("question: no") << false << true << "خیر" << true << "quit" << false;
    QTest::newRow("question closed") << false << true << "" << true << "quit" << false;
}

void MainWindowTest::closing()
{
    QFETCH(bool, checked);
    QFETCH(bool, trayAvailable);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(QString, outcome);
    QFETCH(bool, checkedAfter);

    trays->available = trayAvailable;
    MainWindow2 window;
    window.startUp();
    {
        // Signals are blocked so that setting the starting state does not itself add or remove the
        // start entry, which would spoil the check on that file below.
        const QSignalBlocker blocker(mainWindowUi->chk_loadOnStartup);
        mainWindowUi->chk_loadOnStartup->setChecked(checked);
    }
    QFile::remove(entryPath());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // From here on dialogs are recorded instead of opened and take their answers from the script.
    // With no answer queued, a question counts as closed without a button.
    MessageBox::scriptAnswers();
    if (!answer.isEmpty())
        MessageBox::addButtonAnswer(answer);
    window.close();

    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(requests.first().kind, QString("DialogShowInTaskbar"));
        QCOMPARE(requests.first().title, QString("نوار ابزار"));
    }
    QCOMPARE(mainWindowUi->chk_loadOnStartup->isChecked(), checkedAfter);
    // Answering yes turns the box on, which registers the start entry.
    QCOMPARE(QFileInfo::exists(entryPath()), asked && checkedAfter);
    if (outcome == "hidden") {
        QVERIFY(!window.isVisible());
        QVERIFY(quits->codes.isEmpty());
    } else if (outcome == "minimised") {
        // The window system may report the minimised state only after some events, so this one is
        // waited for.
        QTRY_VERIFY(window.isMinimized());
        QVERIFY(window.isVisible());
        QVERIFY(quits->codes.isEmpty());
        QVERIFY(trays->tray()->messages.isEmpty());
    } else {
        QVERIFY(!window.isVisible());
        QCOMPARE(quits->codes, QList<int>{0});
    }
    QFile::remove(entryPath());
}

void MainWindowTest::trayHintOncePerRun()
{
    MainWindow2 window;
    window.startUp();
    platform::FakeTray *tray = trays->tray();
    // No question is expected: the start box is on in a new window, so close() goes straight to
    // the tray.
    window.show();
    window.close();
    QCOMPARE(tray->messages.size(), 1);
    QCOMPARE(tray->messages.first().title, QString("doded ولمور"));
    QVERIFY(tray->messages.first().message.startsWith("بروز رسان ولمور"));
    QCOMPARE(tray->messages.first().icon, QSystemTrayIcon::Information);
    QCOMPARE(tray->messages.first().milliseconds, 15000);

    // Closing and minimising share one hint, so neither repeats it after the first close.
    window.show();
    window.close();
    window.show();
    window.showMinimized();
    QCOMPARE(tray->messages.size(), 1);

    // Minimising shows it too, the window staying on the taskbar.
    MainWindow2 other;
    other.startUp();
    other.show();
    other.showMinimized();
    QTRY_COMPARE(trays->tray()->messages.size(), 1);
    QVERIFY(other.isVisible());
}

void MainWindowTest::residentRun()
{
    setProgramArgumentsForTests({"velmor", "resident"});
    MessageBox::scriptAnswers();
    QFile::remove(entryPath());
    MainWindow2 window;
    window.startUp();
    // Straight into the tray, without a balloon or a question.
    QTest::qWait(50);
    QVERIFY(!window.isVisible());
    QVERIFY(trays->tray()->messages.isEmpty());
    QVERIFY(MessageBox::takeRequests().isEmpty());
    QVERIFY(quits->codes.isEmpty());
    QVERIFY(!QFileInfo::exists(entryPath()));
    // The hint stays away for a later minimising too, not just for the start.
    window.showMinimized();
    QVERIFY(trays->tray()->messages.isEmpty());
    window.hide();

    // Starting hidden must not lock the user out: the tray icon still brings the window back.
    trays->tray()->activate(QSystemTrayIcon::DoubleClick);
    QVERIFY(window.isVisible());
}

void MainWindowTest::exitFromTrayMenu()
{
    MainWindow2 window;
    window.startUp();
    // An entry is planted so that its removal can be seen. Exit means leaving for good: it
    // unchecks the box, deletes the entry and quits with code 0, without the question that closing
    // the window may ask.
    QVERIFY(writeTestFile(entryPath(), "old entry\n"));
    MessageBox::scriptAnswers();
    trays->tray()->menu->actions().at(1)->trigger();
    QVERIFY(!mainWindowUi->chk_loadOnStartup->isChecked());
    QVERIFY(!QFileInfo::exists(entryPath()));
    QCOMPARE(quits->codes, QList<int>{0});
    QVERIFY(MessageBox::takeRequests().isEmpty());
}

void MainWindowTest::quitWaitsForOperation_data()
{
    QTest::addColumn<bool>("fromTray");
    QTest::newRow("tray exit") << true;
    QTest::newRow("close, not kept in the tray") << false;
}

void MainWindowTest::quitWaitsForOperation()
{
    QFETCH(bool, fromTray);
    MainWindow2 window;
    window.startUp();
    MessageBox::scriptAnswers();
    // While the gate reports a running operation, both ways of leaving only note the wish to quit.
    OperationGate::setOperationRunning(true);
    if (fromTray) {
        trays->tray()->menu->actions().at(1)->trigger();
    } else {
        const QSignalBlocker blocker(mainWindowUi->chk_loadOnStartup);
        mainWindowUi->chk_loadOnStartup->setChecked(false);
        window.show();
        MessageBox::addButtonAnswer("خیر");
        window.close();
    }
    QVERIFY(quits->codes.isEmpty());
    OperationGate::setOperationRunning(false);
    // Compared without waiting: releasing the gate delivers the held quit within the call, and
    // exactly once.
    QCOMPARE(quits->codes, QList<int>{0});
}

// With the program's application settings, a dialog that closes while the
// window is in the tray leaves the event loop running; the tray's exit ends it.
void MainWindowTest::closingDialogsNeverEndsProgram()
{
    // Has to come before the window and the dialog, since this test is about how these settings
    // treat the last visible window closing.
    MainWindow2::configureApplication();
    quits.reset(); // the real quit this time
    MainWindow2 window;
    window.startUp();
    window.show();
    window.hide();

    bool dialogClosed = false;
    bool exitChosen = false;
    // Fires once exec() below is running. The lambdas capture locals by reference, which holds
    // because this function does not return until the loop ends.
    QTimer::singleShot(0, &window, [&] {
        // Escape closes the message dialog: the timer fires in its modal loop.
        QTimer::singleShot(0, [] {
            if (auto *dialog = qobject_cast<YesNoDialog *>(QApplication::activeModalWidget()))
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        window.ShowMessageBox("subject", "message", QMessageBox::Information);
        dialogClosed = true;
        // A quit for the closed dialog would be a posted event, handled well
        // before the user's exit a moment later.
        QTimer::singleShot(100, [&] {
            exitChosen = true;
            trays->tray()->menu->actions().at(1)->trigger();
        });
    });
    // Ends a loop that nothing else ends. Code 99 cannot be confused with the 0 of a proper exit,
    // so the test fails instead of hanging.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(dialogClosed);
    // Not before the user chose to leave.
    QVERIFY(exitChosen);
}

void MainWindowTest::progress_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QList<BarState>>("bars");
    QTest::addColumn<QList<int>>("taskbar");
    // The bar runs from 0 to 10000 and the taskbar from 0 to 100. 0.25006 would be 2500.6, which
    // still shows as 2500 and 25; 0.5 then moves them to 5000 and 50.
    QTest::newRow("small changes dropped") << QList<double>{0.25, 0.25, 0.25006, 0.5}
                                           << QList<BarState>{{0, 10000, 2500}, {0, 10000, 2500}, {0, 10000, 2500},
                                                              {0, 10000, 5000}}
                                           << QList<int>{25, 25, 25, 50};
    // A negative value makes the bar busy, with an empty range, and hides the taskbar progress.
    // The 0 after it must bring the normal range back and not be dropped as "nothing yet".
    QTest::newRow("busy, then zero") << QList<double>{-1, 0}
                                     << QList<BarState>{{0, 0, 0}, {0, 10000, 0}} << QList<int>{0, 0};
    QTest::newRow("whole") << QList<double>{1.0} << QList<BarState>{{0, 10000, 10000}} << QList<int>{100};
    // Fractions are cut, not rounded: 0.33339 gives 3333.9, shown as 3333, and 33 on the taskbar.
    QTest::newRow("truncated") << QList<double>{0.33339} << QList<BarState>{{0, 10000, 3333}} << QList<int>{33};
}

void MainWindowTest::progress()
{
    QFETCH(QList<double>, values);
    QFETCH(QList<BarState>, bars);
    QFETCH(QList<int>, taskbar);
    MainWindow2 window;
    // The taskbar button comes with the first value shown; a first 0 is none.
    window.SetProgressDouble(0);
    QVERIFY(window.findChild<platform::TaskbarProgress *>() == nullptr);
    for (int i = 0; i < values.size(); ++i) {
        window.SetProgressDouble(values.at(i));
        QVERIFY2(bar() == bars.at(i), qPrintable(QString::number(i)));
        auto *progress = window.findChild<platform::TaskbarProgress *>();
        QVERIFY(progress);
        QCOMPARE(progress->value(), taskbar.at(i));
        QCOMPARE(progress->isVisible(), values.at(i) >= 0);
    }
    // The object made for the first value is reused for all later ones.
    QCOMPARE(window.findChildren<platform::TaskbarProgress *>().size(), 1);
}

void MainWindowTest::taskbarBeforeWindows7()
{
    // Set before the window is built. With this older version the window's own bar still moves,
    // but the taskbar object stays hidden and at 0.
    qputenv("VELMOR_WINDOWS_VERSION", "0x0080");
    MainWindow2 window;
    window.SetProgressDouble(0.5);
    QCOMPARE(bar(), (BarState{0, 10000, 5000}));
    auto *progress = window.findChild<platform::TaskbarProgress *>();
    QVERIFY(progress);
    QVERIFY(!progress->isVisible());
    QCOMPARE(progress->value(), 0);
}

// SetProgress works on a range of 0 to 100, unlike the 0 to 10000 of SetProgressDouble. Leaving
// the busy state starts again at 0, and entering it forgets the 70 shown before.
void MainWindowTest::percentAndBusy()
{
    MainWindow2 window;
    window.SetProgress(40);
    QCOMPARE(bar(), (BarState{0, 100, 40}));
    window.SetProgress(-1);
    QCOMPARE(bar(), (BarState{0, 0, 0}));
    window.IndeterminantChanged(false);
    QCOMPARE(bar(), (BarState{0, 100, 0}));
    window.SetProgress(70);
    window.IndeterminantChanged(true);
    QCOMPARE(bar(), (BarState{0, 0, 0}));
}

void MainWindowTest::statusIsQueued()
{
    MainWindow2 window;
    window.SetStatus("در حال دانلود");
    // Still empty because no event has been processed since the call; the text arrives with the
    // next turn of the event loop.
    QCOMPARE(mainWindowUi->lbl_status->text(), QString());
    QTRY_COMPARE(mainWindowUi->lbl_status->text(), QString("در حال دانلود"));
}

// The title joins the manifest's name and the short version, in Farsi unless the Windows version
// is before Vista. The news line depends on the agent id as text: "1" shows it, "01" does not,
// though both are the same number.
void MainWindowTest::titleAndNewsLine_data()
{
    QTest::addColumn<QString>("agentId");
    QTest::addColumn<QByteArray>("windowsVersion");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("newsShown");
    QTest::newRow("agent 1") << "1" << QByteArray() << "عنوان فارسی - " + appVersionShort << true;
    QTest::newRow("agent 01") << "01" << QByteArray() << "عنوان فارسی - " + appVersionShort << false;
    QTest::newRow("agent 7") << "7" << QByteArray() << "عنوان فارسی - " + appVersionShort << false;
    QTest::newRow("before Vista") << "1" << QByteArray("0x0030") << "English Title - " + appVersionShort << true;
}

void MainWindowTest::titleAndNewsLine()
{
    QFETCH(QString, agentId);
    QFETCH(QByteArray, windowsVersion);
    QFETCH(QString, title);
    QFETCH(bool, newsShown);
    // The manifest and the version must be in place before the window is built, because its
    // constructor already sets the title and the news line.
    writeManifest(agentId);
    if (!windowsVersion.isEmpty())
        qputenv("VELMOR_WINDOWS_VERSION", windowsVersion);
    MainWindow2 window;
    QCOMPARE(window.windowTitle(), title);
    QCOMPARE(mainWindowUi->btn_refr_drvs->text(), QString(windowsVersion.isEmpty() ? "" : "R"));
    // isHidden is asked because this window is never shown: isVisible would be false for both
    // labels in every row.
    QCOMPARE(!mainWindowUi->lbl_news->isHidden(), newsShown);
    QCOMPARE(!mainWindowUi->label_9->isHidden(), newsShown);
}

void MainWindowTest::settingsButton()
{
    MainWindow2 window;
    MessageBox::scriptAnswers();
    mainWindowUi->btn_Settings->click();
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().kind, QString("DlgSettings"));
    QCOMPARE(requests.first().title, QString("تنظیمات"));
}

// Sizes are in millions of bytes with two decimals, rounded: 5000 bytes are 0.005 and give 0.01,
// 4999 give 0.00. 1048576 gives 1.05, where binary megabytes would give 1.00. A size of zero, a
// missing size or address, or unreadable data leaves the field blank; the digest is not needed.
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
    QTest::newRow("no digest") << documentWithout("Md5") << "3.00";
    QTest::newRow("no size") << documentWithout("Size") << "";
    QTest::newRow("no url") << documentWithout("Url") << "";
    QTest::newRow("no document") << QByteArray() << "";
    QTest::newRow("not json") << QByteArray("garbage") << "";
}

void MainWindowTest::updateSize()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, shown);

    MainWindow2 window;
    QComboBox *list = mainWindowUi->cmb_car_model;
    // A combo box selects the first item added to it, so its size shows at once. That leaves
    // 777.00 in the field, and a blank result later proves that it was cleared and not merely
    // never filled.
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
    // Clearing the list leaves no current item, and the field goes back to the hint asking the
    // user to choose.
    list->clear();
    QCOMPARE(mainWindowUi->txt_ize->text(), QString("لطفا از لیست بالا انتخاب کنبد"));
}

void MainWindowTest::messageBoxBlocksWorker()
{
    MainWindow2 window;
    mainWindow = &window;
    std::atomic<bool> returned{false};
    // Installed before the worker starts, so the dialog cannot appear unnoticed.
    DialogCloser closer(returned);

    std::unique_ptr<QThread> worker(QThread::create([&window, &returned] {
        // The window lives in the main thread, so the call is posted there and the worker sleeps
        // until ShowMessageBox returns, that is, until the dialog is closed. The same kind of call
        // from the main thread itself would deadlock.
        QMetaObject::invokeMethod(&window, "ShowMessageBox", Qt::BlockingQueuedConnection,
                                  Q_ARG(QString, "نسخه شما بروز است"), Q_ARG(QString, "پیامی برای کاربر"),
                                  Q_ARG(QMessageBox::Icon, QMessageBox::Information));
        returned = true;
    }));
    worker->start();
    // Also keeps the main event loop turning; without it the posted call would never run and the
    // worker would wait for ever.
    QTRY_VERIFY(returned.load());
    QVERIFY(worker->wait(5000));

    QVERIFY(closer.seen);
    QVERIFY(closer.callerWaited);
    QVERIFY(closer.modal);
    QCOMPARE(closer.shown.title, QString("پیام"));
    QCOMPARE(closer.shown.subject, QString("نسخه شما بروز است"));
    QCOMPARE(closer.shown.message, QString("پیامی برای کاربر"));
    QCOMPARE(closer.shown.icon, QMessageBox::Information);
    QCOMPARE(closer.shown.choices.size(), 1);
    QCOMPARE(closer.shown.choices.first().text, QString("بستن"));
}

// Vista itself is the first version with the Farsi title; only older ones get the English word.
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
    MessageBox::scriptAnswers();
    window.ShowMessageBox("subject", "message", QMessageBox::Warning);
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().kind, QString("YesNoDialog"));
    QCOMPARE(requests.first().title, title);
    QCOMPARE(requests.first().icon, QMessageBox::Warning);
    QCOMPARE(requests.first().choices.first().result, int(QDialogButtonBox::AcceptRole));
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
    // Set, like the connection below, before the newcomer connects, so that the slot finds
    // everything in place when the signal comes.
    runGuardServer = &server;
    connect(&server, &QLocalServer::newConnection, &window, &MainWindow2::on_new_localserver_connection);

    QLocalSocket newcomer;
    newcomer.connectToServer(name);
    QVERIFY(newcomer.waitForConnected(5000));
    // A copy that starts second sends its version. This one is lower than the running program's,
    // so the running window shows itself and answers with its own version.
    newcomer.write("0.0.0.1");
    newcomer.flush();

    QTRY_VERIFY(window.isVisible());
    QVERIFY(newcomer.waitForReadyRead(5000));
    QCOMPARE(newcomer.readAll(), appVersion.toUtf8());
}

// Unchecking the start box removes the entry that an earlier run left.
void MainWindowTest::startCheckBoxRemovesEntry()
{
    const QString entry = entryPath();
    QVERIFY(QDir().mkpath(QFileInfo(entry).path()));
    QVERIFY(writeTestFile(entry, "old entry\n"));
    // The entry is planted before the window exists. Unchecking then acts on it, as the box of a
    // new window starts out checked; setting an unchanged state would emit nothing.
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
    const QString entry = entryPath();
    MainWindow2 window;
    {
        // Puts the box silently into the opposite state, so that the setChecked further down is a
        // real change and runs the code under test.
        const QSignalBlocker blocker(mainWindowUi->chk_loadOnStartup);
        mainWindowUi->chk_loadOnStartup->setChecked(!checking);
    }
    if (checking) {
        // No data folder can be made under a plain file: nothing to copy the program to.
        const QString blocked = scratch.filePath("data-is-a-file");
        QVERIFY(writeTestFile(blocked, "old entry\n"));
        // Changed only after the entry path was worked out and the window was built; cleanup puts
        // the saved value back.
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
    // The last box is checked because others may come before it.
    QCOMPARE(requests.last().title, QString("Error"));
    QCOMPARE(requests.last().text, text);
    QCOMPARE(requests.last().icon, QMessageBox::Critical);
    QCOMPARE(mainWindowUi->chk_loadOnStartup->isChecked(), checking);
    // The folder stands where the start entry belongs and would get in the way of the tests that
    // follow.
    if (!checking)
        QVERIFY(QDir(entry).removeRecursively());
}

void MainWindowTest::tabOrderFollowsTheLayout_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("main window") << "main";
    QTest::newRow("message dialog with details") << "message";
    QTest::newRow("settings") << "settings";
    QTest::newRow("drive dialog") << "drives";
    QTest::newRow("tray question") << "tray";
}

// Tab walks each window right to left and top to bottom, as it is read.
void MainWindowTest::tabOrderFollowsTheLayout()
{
    QFETCH(QString, window);
    std::unique_ptr<QWidget> shown;
    if (window == "main") {
        // startUp is not called here, so the two groups are still disabled. They are switched on
        // below because Tab skips disabled widgets and their order would go untested.
        shown = std::make_unique<MainWindow2>();
        mainWindowUi->grdLatestVerStuff->setEnabled(true);
        mainWindowUi->grdinstallStuff->setEnabled(true);
    } else if (window == "message") {
        auto dialog = std::make_unique<YesNoDialog>();
        dialog->setSubject("موضوع");
        dialog->setMessage("پیام");
        dialog->addButton("بله", QDialogButtonBox::YesRole);
        dialog->addButton("خیر", QDialogButtonBox::NoRole);
        dialog->addButton("لغو عملیات", QDialogButtonBox::RejectRole);
        dialog->setDetails("details");
        shown = std::move(dialog);
    } else if (window == "settings") {
        shown = std::make_unique<DlgSettings>();
    } else if (window == "drives") {
        shown = std::make_unique<RestoreDriverSelectDialog>();
    } else {
        shown = std::make_unique<DialogShowInTaskbar>();
    }
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    // Lets pending layout and show events run, so the widgets are in their final places before
    // their order is judged.
    QCoreApplication::processEvents();
    int reached = 0;
    // The focus chain is a ring, so the walk ends when it is back at the window. Each visible
    // widget that takes Tab adds one.
    for (QWidget *w = shown->nextInFocusChain(); w != shown.get(); w = w->nextInFocusChain())
        reached += (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(shown.get());
    // With fewer than two stops there is no order to get wrong, and the check below would pass
    // without proving anything.
    QVERIFY(reached >= 2);
    const QStringList problems = tabOrderProblems(shown.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(", ")));
}

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
