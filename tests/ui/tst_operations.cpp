// The operations run from the real main window: the drive scan and the
// update lookup against the stand-in service and simulated cards, the
// handler framework (announcement, work, report, one result), the result
// dialog, the refusals, quitting and the program's end while an operation
// runs. Dialogs are answered through the message-box seam.
#include "ui/mainwindow2.h"

#include "core/appglobals.h"
#include "core/logger.h"
#include "core/messagebox.h"
#include "core/metatypes.h"
#include "core/operationgate.h"
#include "core/programarguments.h"
#include "core/programquit.h"
#include "core/utility.h"
#include "core/website.h"
#include "fixtures/cards/cardtree.h"
#include "service/serviceclient.h"
#include "standins/service/standinthread.h"
#include "testfiles.h"
#include "ui/form/mainform.h"
#include "ui/handlers/baseguihandler.h"
#include "ui/handlers/handlertypes.h"
#include "ui/handlers/operationstarter.h"
#include "ui/windowtesting.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTextDocument>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

using cardtree::Card;
using cardtree::CardSet;
using cardtree::installation;
using cardtree::keyText;
using standin::Behaviour;
using standin::OperationRecord;

using Behaviours = QMap<QString, int>;

namespace {

// Evaluated before main, when no application object exists yet; the tests compare it with the text
// of the result dialog's one button.
const QString resultButton = resultButtonText();
// The decimal tracking number follows directly after the closing blank. The tests search messages
// for this lead plus the number.
const QString trackingLead = QStringLiteral("شناسه پیگیری این عملیات ");
const QString noCardTitle = QStringLiteral("مموری کارت متصل به سیستم پیدا نشد");
const QString invalidCardTitle = QStringLiteral("مموری کارت نامعتبر");
const QString connectionTitle = QStringLiteral("خطا در برقراری ارتباط با سرور");
const QString upToDateSubject = QStringLiteral("نرم افزار شما به روز میباشد");
// Written into the cards and into the key text of the catalogue. A release of the same value, as
// in the up-to-date row, brings the notice; "1399h1" does not.
const QString installedVersion = QStringLiteral("1398h1");

// Counts the times a widget became enabled.
class EnableCounter : public QObject
{
public:
    // The widget is only watched, not owned. The counter may be a local of a test, because a
    // QObject that is destroyed drops out of the filters it was installed in.
    explicit EnableCounter(QWidget *widget)
        : widget(widget)
    {
        widget->installEventFilter(this);
    }
    int enabled = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends EnabledChange after the state has changed, so isEnabled() already tells the new
        // state and a disabling is not counted. Enabling a widget that is enabled already sends no
        // event, so each count stands for a real change from disabled to enabled.
        if (watched == widget && event->type() == QEvent::EnabledChange && widget->isEnabled())
            ++enabled;
        // The event goes on to the widget, whose behaviour the counting must not change.
        return false;
    }

private:
    QWidget *widget;
};

// A handler whose work is told what to do.
class ScriptedHandler : public BaseGuiHandler
{
public:
    enum Outcome { Succeeds, Fails, Throws };

    // The counter belongs to the test, since the handler itself is moved away into the starter and
    // cannot be asked afterwards. It must outlive the handler, and it is atomic because the work
    // may run on another thread than the checks.
    ScriptedHandler(bool reports, bool cancel, Outcome outcome, std::atomic<int> *workRuns)
        : reports(reports)
        , cancel(cancel)
        , outcome(outcome)
        , workRuns(workRuns)
    {
    }

    // Stands for the user backing out of the questions asked before the work. The framework is
    // then expected to skip DoWork and the service, and still to emit OperationFinished once.
    void Prepare() override { Cancelled = cancel; }
    int OperationType() override { return OperationTypes::Backup; }
    bool ReportsToService() override { return reports; }
    // Ends in one of three ways: a successful result, a failed one with its three texts, or an
    // exception that leaves the method with no result at all.
    std::unique_ptr<WorkResult> DoWork() override
    {
        // Counted before the throw, so that a run that throws is still seen as one run.
        ++*workRuns;
        if (outcome == Throws)
            throw std::runtime_error("disk gone");
        auto work = std::make_unique<WorkResult>();
        if (outcome == Succeeds) {
            work->Success = true;
        } else {
            // Three different letters show where each text ends up: T as the dialog's subject and
            // the report's friendlyMessage, M as the dialog's message, D only in the report's
            // detailedMessage.
            work->ErrorTitle = "T";
            work->ErrorMessage = "M";
            work->ErrorDetail = "D";
        }
        return work;
    }

private:
    bool reports;
    bool cancel;
    Outcome outcome;
    std::atomic<int> *workRuns;
};

} // namespace

// Qt Test calls init and cleanup around every data row, so each row gets a new window and reset
// globals. The service and the card set live for the whole run, and what they gather must be
// cleared or subtracted for each row.
class OperationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scanAndLookUp_data();
    void scanAndLookUp();
    void framework_data();
    void framework();
    void duration_data();
    void duration();
    void resultDialog_data();
    void resultDialog();
    void refusals_data();
    void refusals();
    void cardTextsShownAsWritten();
    void quitWaitsForTheChain();
    void quitDuringResultDialogRunsAtOnce();
    void endOfProgramWaitsForTheOperation();
    void firstScanAtNormalStart();

private:
    // Publishes cards of the given kinds ("" for a card without the
    // software) and a catalogue that knows their key file.
    void setUpCards(const QStringList &kinds, const QString &release);
    // The service's operations announced since the test began.
    QMap<QString, OperationRecord> newOperations() const;

    // Started once in initTestCase. Its operation records pile up over the run, which is why init
    // notes the ids already there.
    standin::StandinThread standin;
    CardSet cards;
    // Owns the window, while the global mainWindow only points to it. The two are set together,
    // and the pointer is cleared before the window is destroyed.
    std::unique_ptr<MainWindow2> window;
    // The operation ids present when the current row began; newOperations() takes them out of the
    // service's list.
    QStringList knownOperations;
};

// Runs once, ahead of every window. The types are registered before any signal can carry them
// through a queued connection, and the service is started before its address is asked for and
// handed to the program through the environment.
void OperationsTest::initTestCase()
{
    RegisterMetaTypes();
    RegisterHandlerTypes();
    QVERIFY(standin.start());
    qputenv("VELMOR_SERVICE_URL", standin.service()->endpointUrl().toUtf8());
    // A silent service ends each call after a second.
    service::setCallTimeoutSeconds(1);
}

// Behaviours set by an earlier row would otherwise still be in force, as cleanup leaves the
// service alone.
void OperationsTest::init()
{
    standin.service()->clearBehaviours();
    standin.service()->clearRequests();
    standin.service()->setCatalogue({});
    knownOperations = standin.service()->operations().keys();
    // No start entry and no first drive scan unless a test asks for them.
    setProgramArgumentsForTests({"velmor", "debug"});
    // Scripting is on before the window exists, so a dialog is answered by the script and does not
    // block the run waiting for a user.
    MessageBox::scriptAnswers();
    pleaseUpdateFlag = false;
    window = std::make_unique<MainWindow2>();
    mainWindow = window.get();
}

// The order matters: operations are finished while the window still exists to receive their
// results, then the global pointer is cleared, and only then is the window destroyed.
void OperationsTest::cleanup()
{
    // As main ends the program: no handler outlives the window.
    OperationStarter::finishAll();
    QCOMPARE(OperationStarter::liveOperations(), 0);
    mainWindow = nullptr;
    window.reset();
    MessageBox::stopScripting();
    // The quit tests install a function that holds references to their local variables. Those are
    // gone by now, so it must not stay installed.
    ProgramQuit::setEndForTests(nullptr);
    // The refusals test sets this flag by hand, and a failed check there returns before its own
    // reset. The same holds for the Windows version variable set in resultDialog.
    OperationGate::setOperationRunning(false);
    setProgramArgumentsForTests({});
    qunsetenv("VELMOR_WINDOWS_VERSION");
    pleaseUpdateFlag = false;
}

// The catalogue's one licence holds the key text for installedVersion, the version the cards are
// built with, so a lookup of such a card finds its entry. An empty list of kinds publishes no card
// but still sets the catalogue.
void OperationsTest::setUpCards(const QStringList &kinds, const QString &release)
{
    // Static, so that names differ over the whole run and not only within one call: a call with
    // one card gives card1, a following call with two gives card2 and card3.
    static int serial = 0;
    QList<Card> published;
    for (const QString &kind : kinds)
        published.append(Card{QString("card%1").arg(++serial),
                              kind.isEmpty() ? cardtree::Tree{} : installation(kind, installedVersion), "NAVI"});
    QVERIFY(cards.publish(published));

    standin::CatalogueLicense license;
    license.licName = "CARD01";
    license.licContent = QString::fromUtf8(keyText("20190301101500", installedVersion));
    license.type = "1";
    license.carBrand = QStringLiteral("چری");
    license.releaseName = release;
    // Two files, so a lookup that succeeds leaves two entries in the car model list, "Model S7"
    // first. The tests use that count of 2 as the sign that the lookup is complete.
    license.updateFiles = {{"Model S7", "http://127.0.0.1/t7.7z", 123456789, "abcdef0123456789abcdef0123456789"},
                           {QStringLiteral("مدل ۵"), "http://127.0.0.1/a5.7z", 2000000, ""}};
    standin::Catalogue catalogue;
    catalogue.licenses = {license};
    standin.service()->setCatalogue(catalogue);
}

// Works on a copy of the service's map. If three operations were known at init and the test causes
// one more, the result holds exactly that one, and firstKey() and first() speak of it.
QMap<QString, OperationRecord> OperationsTest::newOperations() const
{
    QMap<QString, OperationRecord> operations = standin.service()->operations();
    for (const QString &id : knownOperations)
        operations.remove(id);
    return operations;
}

// Each row gives the cards, the user's pick and the service's behaviour, then what must be left in
// the window, the dialog, the service's record and the log. A lone card with the software is
// expected to be selected by the scan itself; two cards, or one without the software, wait for a
// pick.
void OperationsTest::scanAndLookUp_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<int>("pick");           // the entry the user picks after the scan; -1 none
    QTest::addColumn<Behaviours>("behaviours");
    QTest::addColumn<QString>("release");
    QTest::addColumn<int>("selected");       // the drive list's current entry at the end
    QTest::addColumn<QString>("dialog");     // the result dialog's subject; "" for none
    QTest::addColumn<bool>("tracking");
    QTest::addColumn<int>("state");          // the lookup's record at the service; -1 none
    QTest::addColumn<bool>("upToDate");
    QTest::addColumn<QString>("logged");     // detail written to the log; "" for none
    QTest::addColumn<QString>("fault");      // the service's fault text; "" for its usual one

    const int none = -1;
    const int open = OperationRecord::Open;
    const int succeeded = OperationRecord::Succeeded;
    const int failed = OperationRecord::Failed;

    QTest::newRow("one card: picked and looked up")
        << QStringList{"Navngo"} << -1 << Behaviours{} << "1399h1" << 0 << "" << false << succeeded << false << ""
        << "";
    // The release equals the installed version. The notice is no failure: the operation is still
    // reported as succeeded and no result dialog follows.
    QTest::newRow("one card, up to date: the notice, then success")
        << QStringList{"Navngo"} << -1 << Behaviours{} << "1398h1" << 0 << "" << false << succeeded << true << ""
        << "";
    // The scan fails before any lookup exists, so the service has no record and the dialog carries
    // no tracking number.
    QTest::newRow("no card")
        << QStringList{} << -1 << Behaviours{} << "1399h1" << -1 << noCardTitle << false << none << false
        << "no removable drive found at all" << "";
    QTest::newRow("two cards: none picked")
        << QStringList{"Navngo", "Velmor"} << -1 << Behaviours{} << "1399h1" << -1 << "" << false << none << false
        << "" << "";
    QTest::newRow("two cards: the user picks the second")
        << QStringList{"Navngo", "Navngo"} << 1 << Behaviours{} << "1399h1" << 1 << "" << false << succeeded << false
        << "" << "";
    // The lookup is announced before it finds the card invalid. That is why this failure, unlike
    // the one without a card, has a record and a tracking number.
    QTest::newRow("card without the software, picked by the user")
        << QStringList{""} << 0 << Behaviours{} << "1399h1" << 0 << invalidCardTitle << true << failed << false
        << "invalid number of velmor patterns matched: 0" << "";
    QTest::newRow("service faults the lookup")
        << QStringList{"Navngo"} << -1 << Behaviours{{"GetLicContents", Behaviour::Fault}} << "1399h1" << 0
        << connectionTitle << true << failed << false << "webservice response Error:" << "";
    // The failed announcement leaves no record to check, but the user sees a normal lookup: the
    // window is filled, no dialog comes and nothing is logged.
    QTest::newRow("service faults the announcement: the lookup still runs")
        << QStringList{"Navngo"} << -1 << Behaviours{{"NewOperation", Behaviour::Fault}} << "1399h1" << 0 << ""
        << false << none << false << "" << "";
    // With no answer to the announcement there is no operation record and so no tracking number,
    // yet the failed lookup must still show its dialog.
    QTest::newRow("silent service")
        << QStringList{"Navngo"} << -1 << Behaviours{{"", Behaviour::Silent}} << "1399h1" << 0 << connectionTitle
        << false << none << false << "webservice response Error:" << "";
    // Megabytes in one text of the answer: the call fails at its bound, and
    // neither the log nor the report grows with it.
    QTest::newRow("huge text in the answer")
        << QStringList{"Navngo"} << -1 << Behaviours{} << QString(8 * 1024 * 1024, QLatin1Char('9')) << 0
        << connectionTitle << true << failed << false << "webservice response Error:" << "";
    // A kilobyte of fault text, the most of it the lookup quotes: with the
    // detail's lead the report's text is 1050 characters, and goes whole.
    const QString faultLead = "Server was unable to process request. ---> ";
    // The lead has 43 characters, so 981 fill characters bring the text to 1024; the 26 characters
    // of "webservice response Error:" make it 1050. The fill letter takes two bytes in UTF-8, so a
    // limit counted in bytes would be reached sooner than one counted in characters.
    QTest::newRow("service faults the lookup with a long text")
        << QStringList{"Navngo"} << -1 << Behaviours{{"GetLicContents", Behaviour::Fault}} << "1399h1" << 0
        << connectionTitle << true << failed << false << "webservice response Error:"
        << faultLead + QString(1024 - faultLead.size(), QChar(0x062e));
    // The announcement worked, so the dialog has its tracking number, but the report goes
    // unanswered and the record stays Open instead of becoming Failed.
    QTest::newRow("silent failure report: the dialog still comes")
        << QStringList{"Navngo"} << -1
        << Behaviours{{"GetLicContents", Behaviour::Fault}, {"MarkFailed", Behaviour::Silent}} << "1399h1" << 0
        << connectionTitle << true << open << false << "webservice response Error:" << "";
}

void OperationsTest::scanAndLookUp()
{
    QFETCH(QStringList, kinds);
    QFETCH(int, pick);
    QFETCH(Behaviours, behaviours);
    QFETCH(QString, release);
    QFETCH(int, selected);
    QFETCH(QString, dialog);
    QFETCH(bool, tracking);
    QFETCH(int, state);
    QFETCH(bool, upToDate);
    QFETCH(QString, logged);
    QFETCH(QString, fault);

    setUpCards(kinds, release);
    // Time enough for a huge answer to arrive whole: only its bounds may stop it.
    if (release.size() > service::MaxAnswerTextLength)
        service::setCallTimeoutSeconds(20);
    // A guard rather than a last statement, because a failing QVERIFY or QCOMPARE returns from the
    // function at once and the long timeout would reach the following tests.
    const auto restoreTimeout = qScopeGuard([] { service::setCallTimeoutSeconds(1); });
    for (auto it = behaviours.cbegin(); it != behaviours.cend(); ++it) {
        Behaviour behaviour;
        behaviour.kind = Behaviour::Kind(it.value());
        // Rows without a fault text of their own keep the service's default, and are then checked
        // only by the start of the detail.
        if (!fault.isEmpty())
            behaviour.faultText = fault;
        standin.service()->setBehaviour(it.key(), behaviour);
    }
    const QString log = Utility::DataPath() + "/log.txt";
    // Removed so that everything found in the log afterwards was written by this row.
    QFile::remove(log);

    // Installed while the window is still enabled, so that the scan's disabling and the enabling
    // after it both happen under watch.
    EnableCounter enables(mainWindowUi->centralWidget);
    window->on_btn_refr_drvs_clicked();
    // Checked without serving any events: the click itself must lock the window, or a second click
    // could slip in before the scan starts.
    QVERIFY(!mainWindowUi->centralWidget->isEnabled());
    QVERIFY(waitUntilIdle());
    QCOMPARE(mainWindowUi->cmb_drv->count(), kinds.size());
    int userActions = 1;
    if (pick >= 0) {
        // The scan left no entry current; the user's choice starts the lookup.
        QCOMPARE(mainWindowUi->cmb_drv->currentIndex(), -1);
        QVERIFY(resultDialogs(MessageBox::takeRequests()).isEmpty());
        // The change of the current entry starts the lookup, just as a choice by the user does. It
        // counts as a second action, so two enablings are expected in the end, one after the scan
        // and one after this lookup.
        mainWindowUi->cmb_drv->setCurrentIndex(pick);
        ++userActions;
        QVERIFY(waitUntilIdle());
    }
    QCOMPARE(mainWindowUi->cmb_drv->currentIndex(), selected);
    // Once per user action: never between the scan and the lookup it chains.
    QCoreApplication::sendPostedEvents();
    QVERIFY(mainWindowUi->centralWidget->isEnabled());
    QCOMPARE(enables.enabled, userActions);

    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    // The up-to-date notice is a YesNoDialog like the result dialog, so it is told apart by its
    // subject, and resultDialogs() must not count it.
    QCOMPARE(subjectsOf(requests, "YesNoDialog").contains(upToDateSubject), upToDate);
    const QList<MessageBox::Request> results = resultDialogs(requests);
    QCOMPARE(results.size(), dialog.isEmpty() ? 0 : 1);

    // The lookup's announcement and report.
    const QMap<QString, OperationRecord> operations = newOperations();
    QCOMPARE(operations.size(), state == -1 ? 0 : 1);
    QString operationId;
    if (state != -1) {
        operationId = operations.firstKey();
        const OperationRecord record = operations.first();
        // The type under which the service knows a lookup. The handlers of the framework test
        // announce themselves with another one.
        QCOMPARE(record.operationType, 0x500000);
        QCOMPARE(record.hostOs, Utility::CurrentWindowsVersionName());
        QCOMPARE(record.hostMachineId, Utility::MachineGuid().toString());
        QCOMPARE(int(record.state), state);
        if (state == OperationRecord::Failed) {
            QCOMPARE(record.failure.value("friendlyMessage"), dialog);
            // With a fault text given by the row the whole detail is known and compared exactly,
            // which shows that nothing was cut off. Otherwise only its lead is certain.
            if (fault.isEmpty())
                QVERIFY(record.failure.value("detailedMessage").startsWith(logged));
            else
                QCOMPARE(record.failure.value("detailedMessage"), logged + fault);
            // This keeps the report small in the row whose answer holds eight megabytes of text.
            QVERIFY(record.failure.value("detailedMessage").size() <= Logger::ValueLimit);
            QCOMPARE(record.failure.value("callStack"), QString());
            QCOMPARE(record.failure.value("errorCode"), QString("0"));
        }
    }

    if (!dialog.isEmpty()) {
        const MessageBox::Request &result = results.first();
        QCOMPARE(result.subject, dialog);
        QCOMPARE(result.title, QString("خطا"));
        QCOMPARE(result.icon, QMessageBox::Critical);
        QCOMPARE(result.message.contains(trackingLead), tracking);
        // The tracking number is the first 32-bit field of the operation's UUID in decimal: an id
        // that begins with 0000007b is shown as 123. The line break after it makes sure that the
        // number ends there.
        if (tracking)
            QVERIFY(result.message.contains(trackingLead + QString::number(QUuid(operationId).data1) + "\r\n"));
        QCOMPARE(mainWindowUi->cmb_car_model->count(), 0);
    } else if (selected >= 0) {
        // The lookup filled the window.
        QCOMPARE(mainWindowUi->txt_installed_version->text(), installedVersion);
        QCOMPARE(mainWindowUi->txt_releaseDate->text(), release);
        QCOMPARE(mainWindowUi->cmb_car_model->count(), 2);
        QCOMPARE(mainWindowUi->cmb_car_model->itemText(0), QString("Model S7"));
        QVERIFY(mainWindowUi->grdinstallStuff->isEnabled());
    }

    const QByteArray logText = readTestFile(log);
    // A fixed bound for every row. It matters for the huge answer, which would swell the log by
    // megabytes if it were quoted whole.
    QVERIFY2(logText.size() < 16 * 1024, QByteArray::number(logText.size()).constData());
    if (logged.isEmpty())
        QVERIFY2(logText.isEmpty(), logText.constData());
    else
        QVERIFY2(logText.contains(logged.toUtf8()), logText.constData());

    // Status and progress of the operation are reset.
    QCoreApplication::sendPostedEvents();
    // The handler's last status and progress signals may still be queued when the operation is
    // over, hence the posted events served just before. The resting state is an empty line and a
    // bar at 0 of 100.
    QCOMPARE(mainWindowUi->lbl_status->text(), QString());
    QCOMPARE(mainWindowUi->statusProgressBar->maximum(), 100);
    QCOMPARE(mainWindowUi->statusProgressBar->value(), 0);
}

// The rows vary three things: whether the handler reports to the service, whether it is cancelled
// in Prepare, and how its work ends. However these combine, the test expects one OperationFinished
// and one enabling of the window.
void OperationsTest::framework_data()
{
    QTest::addColumn<bool>("reports");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("workRuns");
    QTest::addColumn<QString>("dialog"); // the result dialog's subject; "" for none
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("state");      // -1: nothing reached the service

    // The duration reads minutes:seconds, so 0:0 holds for work that ends within its first second.
    QTest::newRow("reported success")
        << true << false << int(ScriptedHandler::Succeeds) << 1 << "عملیات با موفقیت انجام شد"
        << "عملیات با موفقیت در طول 0:0 انجام شد" << int(OperationRecord::Succeeded);
    QTest::newRow("reported failure")
        << true << false << int(ScriptedHandler::Fails) << 1 << "T" << "M" << int(OperationRecord::Failed);
    // The exception must not end the thread or the program: it becomes a failed result with a
    // general subject, reported to the service like any other failure.
    QTest::newRow("work throws: still one result")
        << true << false << int(ScriptedHandler::Throws) << 1 << "خطا" << "" << int(OperationRecord::Failed);
    QTest::newRow("cancelled in its questions")
        << true << true << int(ScriptedHandler::Succeeds) << 0 << "" << "" << -1;
    // Reporting and showing are separate: nothing is sent to the service, but the user still gets
    // the failure in a dialog, without a tracking number.
    QTest::newRow("not reported") << false << false << int(ScriptedHandler::Fails) << 1 << "T" << "M" << -1;
}

void OperationsTest::framework()
{
    QFETCH(bool, reports);
    QFETCH(bool, cancel);
    QFETCH(int, outcome);
    QFETCH(int, workRuns);
    QFETCH(QString, dialog);
    QFETCH(QString, message);
    QFETCH(int, state);

    std::atomic<int> runs{0};
    auto handler = std::make_unique<ScriptedHandler>(reports, cancel, ScriptedHandler::Outcome(outcome), &runs);
    // The spies are connected before the handler is moved into the starter, since the test has no
    // pointer to it afterwards. They keep their own lists, which stay readable once the handler is
    // gone.
    QSignalSpy finished(handler.get(), &BaseGuiHandler::OperationFinished);
    QSignalSpy statuses(handler.get(), &BaseGuiHandler::StatusChanged);
    EnableCounter enables(mainWindowUi->centralWidget);

    OperationStarter::start(window.get(), std::move(handler), {true, true});
    // Read before any event is served: when start() returns, the gate is already closed, a further
    // start is refused and the window is locked.
    QVERIFY(OperationGate::isOperationRunning());
    QVERIFY(!OperationStarter::mayStart());
    QVERIFY(!mainWindowUi->centralWidget->isEnabled());
    QVERIFY(waitUntilIdle());

    QCOMPARE(finished.count(), 1);
    QCOMPARE(runs.load(), workRuns);
    QCOMPARE(enables.enabled, 1);

    const QList<MessageBox::Request> results = resultDialogs(MessageBox::takeRequests());
    QCOMPARE(results.size(), dialog.isEmpty() ? 0 : 1);

    const QMap<QString, OperationRecord> operations = newOperations();
    QCOMPARE(operations.size(), state == -1 ? 0 : 1);
    if (state != -1) {
        const OperationRecord record = operations.first();
        QCOMPARE(record.operationType, 0x200000);
        QCOMPARE(int(record.state), state);
        if (outcome == ScriptedHandler::Fails) {
            QCOMPARE(record.failure.value("friendlyMessage"), QString("T"));
            QCOMPARE(record.failure.value("detailedMessage"), QString("D"));
        }
        // The status line tells of the service, then empties for the work.
        QCOMPARE(statuses.count(), 2);
        QCOMPARE(statuses.at(0).at(0).toString(), QString("در حال برقراری ارتباط با سرور"));
        QCOMPARE(statuses.at(1).at(0).toString(), QString());
    } else {
        QVERIFY(standin.service()->requests().isEmpty());
        QCOMPARE(statuses.count(), 0);
    }

    if (!dialog.isEmpty()) {
        const MessageBox::Request &result = results.first();
        QCOMPARE(result.subject, dialog);
        QVERIFY2(result.message.startsWith(message), qPrintable(result.message));
        // Without a record the null UUID gives the number 0, and the message must not contain the
        // lead with it.
        QCOMPARE(result.message.contains(trackingLead + QString::number(QUuid(operations.isEmpty() ? QString() : operations.firstKey()).data1)),
                 state != -1);
        QCOMPARE(result.icon, outcome == ScriptedHandler::Succeeds ? QMessageBox::Information : QMessageBox::Critical);
    }
}

void OperationsTest::duration_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("message");
    // 125345 ms is 2 times 60000 with 5345 left, which is 5 seconds and 345 ms. The message does
    // not pad the seconds: 2:5, not 2:05.
    QTest::newRow("two minutes and a bit") << qint64(125345) << qint64(2) << qint64(5) << qint64(345)
                                           << "عملیات با موفقیت در طول 2:5 انجام شد";
    // The parts are cut, not rounded: 59999 ms stays at 0:59 although it is one millisecond short
    // of a minute.
    QTest::newRow("just under a minute") << qint64(59999) << qint64(0) << qint64(59) << qint64(999)
                                         << "عملیات با موفقیت در طول 0:59 انجام شد";
    // Minutes are the largest unit and run on past 59, so an hour reads 60:0.
    QTest::newRow("an hour") << qint64(3600000) << qint64(60) << qint64(0) << qint64(0)
                             << "عملیات با موفقیت در طول 60:0 انجام شد";
}

void OperationsTest::duration()
{
    QFETCH(qint64, elapsed);
    QFETCH(qint64, minutes);
    QFETCH(qint64, seconds);
    QFETCH(qint64, milliseconds);
    QFETCH(QString, message);
    const OperationDuration took = OperationDuration::fromMilliseconds(elapsed);
    QCOMPARE(took.minutes, minutes);
    QCOMPARE(took.seconds, seconds);
    QCOMPARE(took.milliseconds, milliseconds);
    QCOMPARE(took.successMessage(), message);
}

// Severity 0 is a message, 1 a warning and 2 an error. A warning shares the critical icon with an
// error and differs only in its title.
void OperationsTest::resultDialog_data()
{
    QTest::addColumn<int>("severity");
    QTest::addColumn<quint32>("trackingId");
    QTest::addColumn<bool>("showDialog");
    QTest::addColumn<QByteArray>("windowsVersion");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");

    QTest::newRow("success") << 0 << quint32(0) << true << QByteArray() << "پیام" << int(QMessageBox::Information);
    QTest::newRow("error with tracking number") << 2 << quint32(123) << true << QByteArray() << "خطا"
                                                << int(QMessageBox::Critical);
    QTest::newRow("warning") << 1 << quint32(0) << true << QByteArray() << "هشدار" << int(QMessageBox::Critical);
    // A value outside 0 to 2 falls back to the title of a plain message, but with no icon.
    QTest::newRow("unknown severity") << 7 << quint32(0) << true << QByteArray() << "پیام" << int(QMessageBox::NoIcon);
    // The version set through the environment changes the language of the title only; the icon and
    // the message's own text stay the same.
    QTest::newRow("error before Vista") << 2 << quint32(42) << true << QByteArray("0x0030") << "Error"
                                        << int(QMessageBox::Critical);
    QTest::newRow("warning before Vista") << 1 << quint32(0) << true << QByteArray("0x0030") << "Warning"
                                          << int(QMessageBox::Critical);
    QTest::newRow("no dialog") << 2 << quint32(123) << false << QByteArray() << "" << 0;
}

// Calls the window's result slots directly, without handler, thread or service, so that each field
// of the result can be set freely.
void OperationsTest::resultDialog()
{
    QFETCH(int, severity);
    QFETCH(quint32, trackingId);
    QFETCH(bool, showDialog);
    QFETCH(QByteArray, windowsVersion);
    QFETCH(QString, title);
    QFETCH(int, icon);
    if (!windowsVersion.isEmpty())
        qputenv("VELMOR_WINDOWS_VERSION", windowsVersion);

    {
        // Two drives listed, the second current: SelectDrive 0 keeps it.
        const QSignalBlocker blocker(mainWindowUi->cmb_drv);
        // Signals are blocked because the first entry added to an empty combo box becomes current,
        // and that change would start a lookup.
        mainWindowUi->cmb_drv->addItem("a", "/a/");
        mainWindowUi->cmb_drv->addItem("b", "/b/");
        mainWindowUi->cmb_drv->setCurrentIndex(1);
    }
    // Puts the window into the state of a running operation, so that the checks after the slot see
    // a real reset and not values that were never changed.
    mainWindowUi->centralWidget->setEnabled(false);
    window->SetStatus("working");
    window->SetProgressDouble(0.5);
    QCoreApplication::sendPostedEvents();

    auto *result = new OperationResult;
    result->Subject = "S";
    result->Message = "M";
    result->Severity = severity;
    result->TrackingId = trackingId;
    result->ShowDialog = showDialog;
    window->OnProcessFinished3(nullptr, result);
    QCoreApplication::sendPostedEvents();

    QVERIFY(mainWindowUi->centralWidget->isEnabled());
    QCOMPARE(mainWindowUi->cmb_drv->currentIndex(), 1);
    QCOMPARE(mainWindowUi->lbl_status->text(), QString());
    QCOMPARE(mainWindowUi->statusProgressBar->maximum(), 100);
    QCOMPARE(mainWindowUi->statusProgressBar->value(), 0);

    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), showDialog ? 1 : 0);
    // With ShowDialog false the window is still unlocked and reset, as checked above; there is
    // just no dialog to look at.
    if (!showDialog)
        return;
    const MessageBox::Request &shown = requests.first();
    QCOMPARE(shown.kind, QString("YesNoDialog"));
    QCOMPARE(shown.title, title);
    QCOMPARE(int(shown.icon), icon);
    QCOMPARE(shown.subject, QString("S"));
    QString message = "M";
    // A tracking number of 0 means none, and the message then stays as it was. Otherwise the
    // number and the support hint, with the service's base address in it, are appended after line
    // breaks.
    if (trackingId != 0)
        message += "\r\n" + trackingLead + QString::number(trackingId) + "\r\n"
                   + "لطفا در صورت باقی بودن مشکل با ذکر شناسه ی پیگیری با شماره های پشتیبانی ذکر شده در وبسایت "
                   + standin.service()->baseUrl() + " تماس حاصل فرمایید";
    QCOMPARE(shown.message, message);
    QCOMPARE(shown.choices.size(), 1);
    QCOMPARE(shown.choices.first().text, resultButton);
    QCOMPARE(shown.choices.first().result, int(QDialogButtonBox::AcceptRole));

    // The plain box of the older result slot: the same title and icon.
    mainWindowUi->centralWidget->setEnabled(false);
    // The window was disabled again just before, so the last check proves that this slot unlocks
    // it too and does not lean on the earlier call.
    window->OnProcessFinished2(OperationResult{"S", "M", 0, severity, true, 0});
    const QList<MessageBox::Request> plain = MessageBox::takeRequests();
    QCOMPARE(plain.size(), 1);
    QCOMPARE(plain.first().kind, QString("QMessageBox"));
    QCOMPARE(plain.first().title, title);
    QCOMPARE(int(plain.first().icon), icon);
    // This box shows the subject as its text, followed by five blanks.
    QCOMPARE(plain.first().text, QString("S     "));
    QVERIFY(mainWindowUi->centralWidget->isEnabled());
}

// Two reasons to refuse, each tried with both ways to start an operation: the refresh button and a
// change of the drive.
void OperationsTest::refusals_data()
{
    QTest::addColumn<bool>("newerUpdater");
    QTest::addColumn<bool>("scan");
    QTest::newRow("newer updater: scan") << true << true;
    QTest::newRow("newer updater: drive choice") << true << false;
    QTest::newRow("operation running: scan") << false << true;
    QTest::newRow("operation running: drive choice") << false << false;
}

void OperationsTest::refusals()
{
    QFETCH(bool, newerUpdater);
    QFETCH(bool, scan);
    // A valid card is ready, so a scan that started in spite of the refusal would replace the two
    // made-up entries below with a single one and be noticed.
    setUpCards({"Navngo"}, "1399h1");
    {
        const QSignalBlocker blocker(mainWindowUi->cmb_drv);
        mainWindowUi->cmb_drv->addItem("kept", "/kept/");
        mainWindowUi->cmb_drv->addItem("other", "/other/");
        mainWindowUi->cmb_drv->setCurrentIndex(0);
    }
    mainWindowUi->txt_releaseDate->setText("kept");
    pleaseUpdateFlag = newerUpdater;
    // Exactly one of the two reasons holds in each row, so neither can hide that the other does
    // not work.
    OperationGate::setOperationRunning(!newerUpdater);

    if (scan)
        window->on_btn_refr_drvs_clicked();
    else
        mainWindowUi->cmb_drv->setCurrentIndex(1);
    // An operation that was only queued would get its chance to run here, before the checks that
    // nothing happened.
    QCoreApplication::processEvents();

    // Nothing started: the list, the fields and the window as they were.
    QCOMPARE(OperationStarter::liveOperations(), 0);
    QCOMPARE(mainWindowUi->cmb_drv->count(), 2);
    QCOMPARE(mainWindowUi->txt_releaseDate->text(), QString("kept"));
    QCOMPARE(mainWindowUi->centralWidget->isEnabled(), true);
    QVERIFY(standin.service()->requests().isEmpty());
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    // A newer updater is told to the user in a notice, while a running operation refuses silently.
    QCOMPARE(subjectsOf(requests, "QMessageBox"), newerUpdater ? QStringList{"اعلان"} : QStringList{});
    OperationGate::setOperationRunning(false);
}

// A card whose label holds markup, without the software: the invalid-card
// message names its path, shown as written, not as HTML.
void OperationsTest::cardTextsShownAsWritten()
{
    // Serves as the card's name as well as its label, so the markup is part of the path that the
    // message names.
    const QString label = QStringLiteral("<img src=x.png>NAVI");
    QVERIFY(cards.publish({Card{label, cardtree::Tree{}, label}}));
    struct Seen {
        QString message;
        bool markup = true;
    } seen;
    // The answer runs while the dialog is open, the only time its labels can be read. It writes
    // into seen by reference, so the texts are still there after the dialog has closed.
    MessageBox::addDialogAnswer([&](QDialog *dialog) {
        dialog->show();
        auto *message = dialog->findChild<QLabel *>("lblMessage");
        seen.message = message->text();
        seen.markup = false;
        for (const QLabel *shown : dialog->findChildren<QLabel *>())
            // What QLabel draws as markup.
            seen.markup |= shown->textFormat() != Qt::PlainText && Qt::mightBeRichText(shown->text());
        return 0;
    });
    window->on_btn_refr_drvs_clicked();
    QVERIFY(waitUntilIdle());
    // The scan does not select a card without the software; only this choice starts the lookup
    // that finds it invalid.
    mainWindowUi->cmb_drv->setCurrentIndex(0);
    QVERIFY(waitUntilIdle());
    QCOMPARE(subjectsOf(MessageBox::takeRequests(), "YesNoDialog"), QStringList{invalidCardTitle});
    // As it reads: the marks that hold a path's lines together draw nothing
    // (the joiner after each of its blanks among them), and its blanks are
    // no-break ones.
    QString read;
    // Turns the text back into what a reader sees: format characters are dropped and no-break
    // blanks become plain ones. U+034F is named separately because Unicode classes it as a mark
    // and not as a format character.
    for (const QChar c : qAsConst(seen.message))
        if (c.category() != QChar::Other_Format && c.unicode() != 0x034f)
            read += c == QChar::Nbsp ? QChar(QLatin1Char(' ')) : c;
    QVERIFY2(read.contains(label), qPrintable(seen.message));
    // The flag starts as true and is cleared only inside the answer, so this check also fails if
    // the dialog never came.
    QVERIFY(!seen.markup);
}

// A quit asked for during the scan waits for the lookup the scan starts.
void OperationsTest::quitWaitsForTheChain()
{
    setUpCards({"Navngo"}, "1399h1");
    // The lists record the state at the very moment the quit runs. Their length also tells how
    // often it ran, so comparing with a list of one value rules out both no quit and a second one.
    QList<int> modelsAtQuit;
    QList<int> succeededAtQuit;
    ProgramQuit::setEndForTests([&](int) {
        modelsAtQuit << mainWindowUi->cmb_car_model->count();
        int succeeded = 0;
        for (const OperationRecord &record : newOperations())
            succeeded += record.state == OperationRecord::Succeeded;
        succeededAtQuit << succeeded;
    });

    window->on_btn_refr_drvs_clicked();
    // Asked for while the scan is still on its way. Running the quit between scan and lookup would
    // record 0 models, whereas the value expected below is 2.
    ProgramQuit::whenIdle(0);
    QVERIFY(modelsAtQuit.isEmpty());
    QVERIFY(waitUntilIdle());
    QCOMPARE(modelsAtQuit, QList<int>{2});
    QCOMPARE(succeededAtQuit, QList<int>{1});
}

// The work is over once the result dialog shows: a quit then ends the
// program without waiting for the user to close it.
void OperationsTest::quitDuringResultDialogRunsAtOnce()
{
    setUpCards({}, "1399h1");
    int quits = 0;
    ProgramQuit::setEndForTests([&](int) { ++quits; });
    // Stays at -1 if the dialog never opens, which keeps that case apart from a quit that was put
    // off and would give 0.
    int quitsWhileOpen = -1;
    MessageBox::addDialogAnswer([&](QDialog *) {
        ProgramQuit::whenIdle(0);
        // Read inside the answer, before the dialog closes: a quit that waited for the closing
        // would come too late to be counted here.
        quitsWhileOpen = quits;
        return 0;
    });
    window->on_btn_refr_drvs_clicked();
    QVERIFY(waitUntilIdle());
    QCOMPARE(subjectsOf(MessageBox::takeRequests(), "YesNoDialog"), QStringList{noCardTitle});
    QCOMPARE(quitsWhileOpen, 1);
}

// main's end while the lookup's thread still works (the service is
// silent): the events are served until the operation is over, and nothing
// new starts meanwhile.
void OperationsTest::endOfProgramWaitsForTheOperation()
{
    setUpCards({"Navngo"}, "1399h1");
    Behaviour silent;
    silent.kind = Behaviour::Silent;
    standin.service()->setBehaviour("", silent);
    // Starts as true, so the check at the end fails if the dialog's answer never ran.
    bool startedMeanwhile = true;
    MessageBox::addDialogAnswer([&](QDialog *) {
        // Tries a scan from within the failed lookup's result dialog, while finishAll() is still
        // serving events. The gate must stay open afterwards, as a new operation would keep the
        // program from ending.
        window->on_btn_refr_drvs_clicked();
        startedMeanwhile = OperationGate::isOperationRunning();
        return 0;
    });

    window->on_btn_refr_drvs_clicked();
    // The scan runs queued; once it is done the lookup's thread works.
    QTRY_VERIFY(standin.service()->requests().size() >= 1);
    QVERIFY(OperationGate::isOperationRunning());
    // Returns only when the operation is over. The silent call ends by its one-second timeout, and
    // its failure still reaches the user as a dialog.
    OperationStarter::finishAll();

    QCOMPARE(OperationStarter::liveOperations(), 0);
    QVERIFY(!OperationGate::isOperationRunning());
    QVERIFY(!startedMeanwhile);
    QCOMPARE(subjectsOf(MessageBox::takeRequests(), "YesNoDialog"), QStringList{connectionTitle});
    // The window may go now.
    mainWindow = nullptr;
    // cleanup runs after this and finds the window already gone; its own reset of an empty pointer
    // does nothing.
    window.reset();
}

// A normal start (neither "resident" nor "debug") scans for the card by
// itself, and the lookup follows.
void OperationsTest::firstScanAtNormalStart()
{
    setUpCards({"Navngo"}, "1399h1");
    FakeTrays trays;
    // Replaces the "debug" argument set by init, and must come before startUp(), which decides by
    // the arguments whether to scan.
    setProgramArgumentsForTests({"velmor"});
    window->startUp();
    // No click of the test marks the beginning of this scan, so the filled model list is polled
    // for, up to 20 seconds, before waiting for the window to be idle.
    QTRY_COMPARE_WITH_TIMEOUT(mainWindowUi->cmb_car_model->count(), 2, 20000);
    QVERIFY(waitUntilIdle());
    QCOMPARE(mainWindowUi->cmb_drv->currentIndex(), 0);
    QVERIFY(mainWindowUi->centralWidget->isEnabled());
}

QTEST_MAIN(OperationsTest)
#include "tst_operations.moc"
