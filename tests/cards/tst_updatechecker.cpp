// The update lookup against the stand-in service, run in a thread of its
// own as its handler runs it, with the main form set up here.
#include "cards/modelupdate.h"
#include "cards/updatechecker.h"
#include "fixtures/cards/cardtree.h"
#include "service/serviceclient.h"
#include "standins/service/standinthread.h"
#include "ui/form/mainform.h"

#include <QMainWindow>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QMutex>
#include <QTimer>
#include <functional>
#include <QtTest>

#include <sys/stat.h>

using cardtree::Card;
using cardtree::CardSet;
using cardtree::installation;
using cardtree::keyText;
using cardtree::Tree;

namespace {

// Runs the update lookup from the drive list to the filled form and checks the form, the message
// boxes, the recorded requests and the error texts. lookUp publishes a card and hands the work to
// runInThread, whose event loop lets the GUI thread serve the worker's calls while it waits.
// Window stores each message as a Box, a snapshot of the form at that moment. The lookup tests
// share one service, one form and the global mainWindowUi, so initTestCase connects them once and
// init resets them before each row.
struct Box {
    QString subject;
    QString message;
    QMessageBox::Icon icon;
    // The form as the box found it: the later steps wait for the box.
    QString installedShown;
    QString releaseShown;
    // Expected to be 0, since the list is filled after the box has been closed.
    int modelsListed;
    bool installEnabled;
};

// Plays the main window's part: shows (records) the box on the GUI thread.
class Window : public QObject
{
    Q_OBJECT
public:
    QList<Box> boxes;
public slots:
    void ShowMessageBox(QString subject, QString message, QMessageBox::Icon icon)
    {
        // Widgets may be touched on the GUI thread alone. On any other thread this records a
        // failure and leaves the slot without adding a box.
        QVERIFY(QThread::currentThread() == qApp->thread());
        // isEnabledTo asks about the group itself up to the central widget. Plain isEnabled would
        // also be false whenever the central widget is disabled, as it is after a successful
        // lookup.
        boxes.append({subject, message, icon, mainWindowUi->txt_installed_version->text(),
                      mainWindowUi->txt_releaseDate->text(), mainWindowUi->cmb_car_model->count(),
                      mainWindowUi->grdinstallStuff->isEnabledTo(mainWindowUi->centralWidget)});
    }
};

// The defaults describe a lookup that never ran, which is what lookUp returns when the card cannot
// be published.
struct Outcome {
    bool ok = false;
    bool hasError = false;
    QString title, message, detail;
    QStringList statuses;
    QStringList formChanges;  // the fields the run filled, in the order they changed
};

const QString connectionTitle = QString::fromUtf8("خطا در برقراری ارتباط با سرور");
const QString connectionMessage = QString::fromUtf8(
    "در برقراری ارتباط با سرورهای شرکت کویمار مشکلی پیش امد، لطفا اندکی صبر کرده و مجددا سعی نمایید");
const QString invalidCardTitle = QString::fromUtf8("مموری کارت نامعتبر");

// Without a chosen drive the argument is empty, and the two isolates then stand side by side.
// replace changes its string in place, so it works on a copy of the argument.
QString invalidCardMessage(const QString &drive)
{
    // The drive stands between left-to-right isolates, a left-to-right mark
    // after each "/".
    return QString::fromUtf8("مموری کارت نصب شده در درایو ") + QChar(0x2066)
           + QString(drive).replace(QLatin1Char('/'), QStringLiteral("/\u200e")) + QChar(0x2069)
           + QString::fromUtf8(" یک مموری کارت معتبر حاوی doded ولمور نیست. لطفا یک مموری کارت معتبر در درایو "
                               "قرار دهید یا یک درایو از لیست موجود انتخاب نمایید.");
}

// Runs work in a thread of its own while this thread serves the worker's
// queued and blocking calls into the form; false when it did not end.
bool runInThread(const std::function<void()> &work)
{
    // create returns a thread that is not yet started and belongs to the caller, which deletes it
    // below after wait.
    QThread *thread = QThread::create(work);
    QEventLoop loop;
    // The worker may end before loop.exec starts. A direct quit would then be lost, while a queued
    // one waits as an event until the loop runs.
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Ends the loop after 30 seconds if the worker has not finished. The loop is the receiver, so
    // a timer still pending when this function returns has nothing left to call.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    // Must be read before wait, because afterwards the thread has finished in either case and a
    // timeout could no longer be told.
    const bool finished = thread->isFinished();
    thread->wait();
    delete thread;
    // The form changes the worker posted last.
    QCoreApplication::sendPostedEvents();
    return finished;
}

} // namespace


class TestUpdateChecker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void parseVersion_data();
    void parseVersion();
    void success_data();
    void success();
    void cardFailures_data();
    void cardFailures();
    void cardFilesThroughLinks_data();
    void cardFilesThroughLinks();
    void serviceFailures_data();
    void serviceFailures();
    void versionFailures_data();
    void versionFailures();

private:
    // Publishes one card with tree, makes it the drive list's current entry
    // (unless tree is null) and runs the lookup.
    Outcome lookUp(const Tree &tree, bool chooseDrive = true);

    standin::StandinThread standin;
    QMainWindow mainWindow;
    // mainWindowUi points here from initTestCase to cleanupTestCase, so a worker may run just
    // between those two.
    Ui_MainWindow2 form;
    Window window;
    CardSet cards;
    // Set by lookUp on each call; cardFailures needs it afterwards to build the expected message.
    QString root;
};

void TestUpdateChecker::initTestCase()
{
    // The service starts first because its address goes into the environment variable, which has
    // to be set before a worker makes its call.
    QVERIFY(standin.start());
    qputenv("VELMOR_SERVICE_URL", standin.service()->endpointUrl().toUtf8());
    // A silent service ends the call after this many seconds.
    service::setCallTimeoutSeconds(1);
    // setupUi creates the widgets, so the global pointer is handed out after it.
    form.setupUi(&mainWindow);
    mainWindowUi = &form;
}

// Takes the global pointer back before the form goes away with the test object.
void TestUpdateChecker::cleanupTestCase() { mainWindowUi = nullptr; }

void TestUpdateChecker::init()
{
    // Tests count requests and boxes from zero, so nothing of the previous row may remain.
    standin.service()->clearBehaviours();
    standin.service()->clearRequests();
    standin.service()->setCatalogue({});
    window.boxes.clear();
    // An empty list is also the starting point of the row in which no drive is chosen.
    form.cmb_drv->clear();
    // A successful lookup leaves the central widget disabled, and the next row would otherwise
    // start in that state.
    form.centralWidget->setEnabled(true);
    // Leftovers of an earlier lookup, which the run must clear first.
    form.txt_car_company->setText("old brand");
    // This comes on top of models left by the row before. The tests expect exact counts, so a list
    // that is not emptied shows up.
    form.cmb_car_model->addItem("old model");
    form.grdLatestVerStuff->setEnabled(true);
    form.grdinstallStuff->setEnabled(true);
    // The three groups start in the state opposite to the one the lookup has to set first, so a
    // step that is left out cannot pass unnoticed.
    form.grpCurrentVer->setEnabled(false);
}

Outcome TestUpdateChecker::lookUp(const Tree &tree, bool chooseDrive)
{
    // Static, so that each call in the whole run gets a folder name of its own, card1, card2 and
    // so on, and no row finds the files of another.
    static int serial = 0;
    const QString folder = QString("card%1").arg(++serial);
    Outcome outcome;
    if (!cards.publish({Card{folder, tree, "NAVI"}}))
        return outcome;
    root = cards.root(folder);
    // The path is the item's data and the text is a label. The expected error message names the
    // root without the label.
    if (chooseDrive) {
        form.cmb_drv->addItem(root + " (NAVI)", root);
        form.cmb_drv->setCurrentIndex(0);
    }

    // The handlers hold a reference to the local outcome, so the connections are kept in order to
    // cut them before this method returns.
    QList<QMetaObject::Connection> watches;
    const auto watch = [&](QLineEdit *field, const QString &name) {
        watches << connect(field, &QLineEdit::textChanged, [&outcome, name](const QString &text) {
            // Clearing an old value also emits textChanged. Skipping empty text leaves just the
            // fills in the list.
            if (!text.isEmpty())
                outcome.formChanges << name;
        });
    };
    watch(form.txt_installed_version, "installed");
    watch(form.txt_releaseDate, "release");
    watch(form.txt_car_company, "brand");
    // The signal comes once per insertion, so adding the models one at a time gives one entry for
    // each, as the success test expects.
    watches << connect(form.cmb_car_model->model(), &QAbstractItemModel::rowsInserted,
                       [&outcome] { outcome.formChanges << "model"; });

    // The status handler is a lambda without a receiver object, so it runs in whichever thread
    // emits the signal. The lock guards the list against that.
    QMutex statusLock;
    // The worker is created inside the thread, so that it belongs to that thread and not to the
    // GUI thread.
    const bool finished = runInThread([&] {
        UpdateChecker worker;
        // The worker stands still until the slot has returned, so the box sees the form exactly as
        // it was at the call. This needs sender and receiver in different threads and a running
        // event loop on the GUI side; otherwise the call would never return.
        connect(&worker, &UpdateChecker::ShowMessageBox, &window, &Window::ShowMessageBox,
                Qt::BlockingQueuedConnection);
        connect(&worker, &BaseAsyncWorker::StatusChanged, [&](const QString &status) {
            QMutexLocker lock(&statusLock);
            outcome.statuses << status;
        });
        // Run is skipped when CheckParameters refuses. The error fields are copied in both cases,
        // and here rather than later because the worker ends with this lambda.
        outcome.ok = worker.CheckParameters() && worker.Run();
        outcome.hasError = worker.HasError;
        outcome.title = worker.ErrorTitle;
        outcome.message = worker.ErrorMessage;
        outcome.detail = worker.ErrorDetail;
    });
    // The form outlives this call. A handler left connected would write into an outcome that no
    // longer exists as soon as init changes the form.
    for (const QMetaObject::Connection &c : watches)
        disconnect(c);
    // Replaces the worker's own detail, so that the failing check prints the timeout as the
    // reason.
    if (!finished)
        outcome.detail = "the lookup did not end";
    return outcome;
}

// Builds the service's record for the card. A test that needs the card recognised passes its
// installed version, so that the content equals the card's key file. The blanks around "Model S7"
// must be trimmed by the lookup, and the second entry covers a non-Latin name, size 0 and an empty
// checksum.
static standin::CatalogueLicense license(const QString &release, const QString &type = "1",
                                         const QString &version = "1398h2")
{
    standin::CatalogueLicense l;
    l.licName = "CARD01";
    l.licContent = QString::fromUtf8(keyText("20190301101500", version));
    l.type = type;
    l.carBrand = QString::fromUtf8("چری");
    l.releaseName = release;
    l.updateFiles = {{"  Model S7 ", "http://127.0.0.1/t7.7z", 123456789, "ABCDEF0123456789abcdef0123456789"},
                     {QString::fromUtf8("مدل ۵"), "http://127.0.0.1/a5.7z", 0, ""}};
    return l;
}

void TestUpdateChecker::parseVersion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("number");
    // The digit after the h becomes the first decimal place: 1398 + 2 / 10 = 1398.2.
    QTest::newRow("lower h") << "1398h2" << true << 1398.2;
    QTest::newRow("upper H") << "1398H2" << true << 1398.2;
    QTest::newRow("inside text") << "Velmor 1399h1 final" << true << 1399.1;
    // Reading both digits as a number would give 1398 + 12 / 10 = 1399.2 and rank the release a
    // year too high.
    QTest::newRow("only one digit counts") << "1398h12" << true << 1398.1;
    QTest::newRow("first match") << "1397h1 then 1399h2" << true << 1397.1;
    // The pattern is searched for and not anchored, so the leading 2 is passed over.
    QTest::newRow("five digits use the last four") << "21398h2" << true << 1398.2;
    QTest::newRow("no digit after h") << "1398h" << false << 0.0;
    QTest::newRow("three-digit year") << "398h2" << false << 0.0;
    QTest::newRow("word") << "latest" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    // Only ASCII digits count: other digits would read as 0.0 and make
    // every card look up to date.
    QTest::newRow("Persian digits") << QString::fromUtf8("۱۳۹۸h۲") << false << 0.0;
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٣٩٨H٢") << false << 0.0;
    QTest::newRow("Persian digit after h") << QString::fromUtf8("1398h۲") << false << 0.0;
    QTest::newRow("Persian and ASCII digits mixed") << QString::fromUtf8("۱۳۹8h1") << false << 0.0;
}

void TestUpdateChecker::parseVersion()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, number);
    const std::pair<bool, double> parsed = ParseVersion(text);
    QCOMPARE(parsed.first, valid);
    // Checked for refused texts too: their number must be exactly 0.0, as the relative tolerance
    // of QCOMPARE is nothing at zero.
    QCOMPARE(parsed.second, number);
}

void TestUpdateChecker::success_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("upToDate");
    QTest::addColumn<bool>("noUpdateFiles");
    QTest::addColumn<QString>("keyName");

    QTest::newRow("update available") << "Navngo" << "1398h1" << "1399h1" << "1" << false << false << "CARD01.key";
    // Both texts parse to 1398.2, and equal numbers count as up to date.
    QTest::newRow("same release in other case") << "Navngo" << "1398h2" << "1398H2" << "1" << true << false << "CARD01.key";
    // The numbers are compared as they stand, 2019.1 against 1398.2, with no regard to the
    // calendar behind the year.
    QTest::newRow("installed newer") << "Velmor" << "2019h1" << "1398h2" << "1" << true << false << "CARD01.key";
    QTest::newRow("android layout sends type 2") << "velmor_android" << "1398h1" << "1399h1" << "2" << false << false << "CARD01.key";
    QTest::newRow("carinfo layout") << "carinfo" << "1398h1" << "1399h1" << "1" << false << false << "CARD01.key";
    QTest::newRow("byd layout") << "byd" << "1398h1" << "1399h1" << "1" << false << false << "CARD01.key";
    // A release without files is still a success; the model list just stays empty.
    QTest::newRow("no update files") << "Navngo" << "1398h1" << "1399h1" << "1" << false << true << "CARD01.key";
    // The name sent to the service ends at the first dot, so "CARD01.2019.Key" goes out as CARD01.
    // The pattern for listing key files sees the name without its last extension, "CARD01.2019".
    QTest::newRow("key name with two dots") << "Polnav6" << "1398h1" << "1399h1" << "1" << false << false
                                            << "CARD01.2019.Key";
    // The name is cut at the last separator of either kind.
    QTest::newRow("key name after a backslash") << "Litenav" << "1398h1" << "1399h1" << "1" << false << false
                                                << "OLD\\CARD01.key";
}

void TestUpdateChecker::success()
{
    QFETCH(QString, kind);
    QFETCH(QString, installed);
    QFETCH(QString, release);
    QFETCH(QString, type);
    QFETCH(bool, upToDate);
    QFETCH(bool, noUpdateFiles);
    QFETCH(QString, keyName);

    // The record carries the installed version, so its content equals the key file that the card
    // is given below.
    standin::CatalogueLicense l = license(release, type, installed);
    if (kind == "carinfo")  // its key file carries no marker; package.lst does
        l.licContent = QString::fromUtf8(keyText("20190301101500"));
    if (noUpdateFiles) {
        l.hasUpdateFiles = false;
        l.updateFiles.clear();
    }
    standin::Catalogue catalogue;
    catalogue.licenses = {l};
    standin.service()->setCatalogue(catalogue);

    const Outcome outcome = lookUp(installation(kind, installed, keyName));
    QVERIFY2(outcome.ok, qPrintable(outcome.detail));
    QVERIFY(!outcome.hasError);
    // Exactly two status texts are expected, first the search on the card and then the connection
    // to the server.
    QCOMPARE(outcome.statuses, (QStringList{QString::fromUtf8("در حال جستجو داخل مموری کارت"),
                                             QString::fromUtf8("در حال برقراری ارتباط با سرور")}));

    // The card's identity as the service received it.
    const QList<standin::RecordedRequest> requests = standin.service()->requests();
    // A single call is expected; a repeated request would fail here.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].operation, QString("GetLicContents"));
    QCOMPARE(requests[0].fields.value("LicName"), QString("CARD01"));
    QCOMPARE(requests[0].fields.value("Type"), type);
    // An XML parser reads CR LF as LF, so the line ends may change on the way. Carriage returns
    // are dropped on both sides and the rest must match.
    QCOMPARE(QString(requests[0].fields.value("LicContent")).remove('\r'), QString(l.licContent).remove('\r'));
    // The lookup identifies itself by the key file alone. A field that was not sent also reads as
    // empty here.
    QVERIFY(requests[0].fields.value("UserName").isEmpty());
    QVERIFY(requests[0].fields.value("Password").isEmpty());

    // The installed version is shown before the service answers, the release and brand after it,
    // and the models last, one entry per file.
    QStringList order{"installed", "release", "brand"};
    for (int i = 0; i < l.updateFiles.size(); ++i)
        order << "model";
    QCOMPARE(outcome.formChanges, order);

    QCOMPARE(window.boxes.size(), upToDate ? 1 : 0);
    if (upToDate) {
        const Box &box = window.boxes.first();
        QCOMPARE(box.subject, QString::fromUtf8("نرم افزار شما به روز میباشد"));
        QCOMPARE(box.message, QString::fromUtf8("نرم افزار ولمور روی مموری کارت به روز میباشد و نیاز به نصب بروز رسانی ندارید"));
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.installedShown, installed);
        QCOMPARE(box.releaseShown, release);
        // Still 0 and disabled while the box is open. The checks further down find the models
        // listed and the group enabled, so being up to date informs the user but does not end the
        // lookup.
        QCOMPARE(box.modelsListed, 0);
        QVERIFY(!box.installEnabled);
    }

    QCOMPARE(form.txt_installed_version->text(), installed);
    QCOMPARE(form.txt_releaseDate->text(), release);
    QCOMPARE(form.txt_car_company->text(), QString::fromUtf8("چری"));
    QVERIFY(form.grpCurrentVer->isEnabledTo(form.centralWidget));
    QVERIFY(!form.grdLatestVerStuff->isEnabledTo(form.centralWidget));
    QVERIFY(form.grdinstallStuff->isEnabledTo(form.centralWidget));
    QVERIFY(!form.centralWidget->isEnabled());  // the handler's end enables it again

    // A QComboBox selects the first item added to an empty list by itself. The value -1 shows that
    // the lookup removed that choice, so a model has to be picked on purpose.
    QCOMPARE(form.cmb_car_model->currentIndex(), -1);
    QCOMPARE(form.cmb_car_model->count(), l.updateFiles.size());
    for (int i = 0; i < l.updateFiles.size(); ++i) {
        const standin::CatalogueModelUpdate &sent = l.updateFiles[i];
        QCOMPARE(form.cmb_car_model->itemText(i), sent.carModel.trimmed());
        ModelUpdate update;
        // Each item carries its update as a binary JSON document in the user role, in the form
        // ModelUpdate reads.
        QVERIFY(update.FromBinaryJson(form.cmb_car_model->itemData(i, Qt::UserRole).toByteArray()));
        QCOMPARE(update.CarModel, sent.carModel.trimmed());
        QCOMPARE(update.Url, sent.url);
        QCOMPARE(update.Size, sent.size);
        QCOMPARE(update.Md5, sent.md5hash);
    }
}

void TestUpdateChecker::cardFailures_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<bool>("chooseDrive");
    QTest::addColumn<QString>("detail");

    QTest::newRow("no installation") << Tree{} << true << "invalid number of velmor patterns matched: 0";
    // Two matches are refused like none, because the lookup would not know which installation to
    // update; the detail gives the count.
    QTest::newRow("two installations") << installation("Navngo") + installation("Velmor") << true
                                       << "invalid number of velmor patterns matched: 2";
    // The card itself is good, but the drive list is empty, so there is no folder to search and
    // the count is 0.
    QTest::newRow("no drive chosen") << installation("Navngo") << false
                                     << "invalid number of velmor patterns matched: 0";
}

void TestUpdateChecker::cardFailures()
{
    QFETCH(Tree, tree);
    QFETCH(bool, chooseDrive);
    QFETCH(QString, detail);

    const Outcome outcome = lookUp(tree, chooseDrive);
    QVERIFY(!outcome.ok);
    QVERIFY(outcome.hasError);
    QCOMPARE(outcome.title, invalidCardTitle);
    QCOMPARE(outcome.message, invalidCardMessage(chooseDrive ? root : QString()));
    QCOMPARE(outcome.detail, detail);
    // The card is judged before the service is asked, so a refused card causes no request.
    QVERIFY(standin.service()->requests().isEmpty());
    QCOMPARE(form.cmb_car_model->count(), 0);
    // The leftovers from init must be gone even though the lookup failed, otherwise the form would
    // show data of an earlier card.
    QVERIFY(form.txt_car_company->text().isEmpty());
    QVERIFY(!form.grdinstallStuff->isEnabledTo(form.centralWidget));
}

void TestUpdateChecker::cardFilesThroughLinks_data()
{
    // links: "card path=outside path"; fifo: a card path made a named pipe.
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("fifo");
    QTest::addColumn<QString>("detail");

    // The Map folder exists but is empty, so that a link can be placed in it.
    const Tree program{{"Navngo/Navngo.exe", "MZ"}, {"Navngo/Map/", {}}};
    // A link is no key file: the folder holds none.
    QTest::newRow("key file linked outside") << program << QStringList{"Navngo/Map/CARD01.key=secret.key"} << ""
                                             << "invalid number of velmor patterns matched: 0";
    // The detail differs from the row above: the installation is still matched, but the key file
    // behind the linked folder is not accepted.
    QTest::newRow("key folder linked outside") << Tree{{"Navngo/Navngo.exe", "MZ"}} << QStringList{"Navngo/Map=Map"}
                                               << "" << "no (valid) key file found";
    QTest::newRow("installation folder linked outside") << Tree{} << QStringList{"Navngo=Navngo"} << ""
                                                        << "no (valid) key file found";
    // The text begins as a well-formed key file, so the 100000 extra bytes are the one reason to
    // refuse it.
    QTest::newRow("key file far too large")
        << Tree{{"Navngo/Navngo.exe", "MZ"},
                {"Navngo/Map/CARD01.key", keyText("20190301101500", "1398h2") + QByteArray(100000, 'S')}}
        << QStringList{} << "" << "no (valid) key file found";
    // The key is sent; the package list's link target is never read.
    const Tree carinfo{{"carinfo/CARD01.key", keyText("20190301101500")}};
    QTest::newRow("package list linked outside") << carinfo << QStringList{"carinfo/package.lst=package.lst"} << ""
                                                 << "invalid existing version: ";
    // Opening a named pipe for reading normally blocks until a writer opens it. The lookup has to
    // notice the kind of file and go on without a version.
    QTest::newRow("package list a named pipe") << carinfo << QStringList{} << "carinfo/package.lst"
                                               << "invalid existing version: ";
}

void TestUpdateChecker::cardFilesThroughLinks()
{
    QFETCH(Tree, tree);
    QFETCH(QStringList, links);
    QFETCH(QString, fifo);
    QFETCH(QString, detail);

    // Files elsewhere on the computer, each holding a text that must not
    // leave it.
    const QByteArray secret = "OUTSIDE-SECRET";
    // A complete key text with date and version, so that its content gives no cause for refusal
    // and the link alone must.
    const QByteArray outsideKey = keyText("20190301101500", "1398h2") + secret + "\r\n";
    QTemporaryDir outside;
    // Holds a target for each link named in the data rows. Were package.lst read, the installed
    // version would become "1398h2OUTSIDE-SECRET", which the last check would find.
    QVERIFY(cardtree::write(outside.path(), {{"secret.key", outsideKey},
                                             {"Map/CARD01.key", outsideKey},
                                             {"Navngo/Navngo.exe", "MZ"},
                                             {"Navngo/Map/CARD01.key", outsideKey},
                                             {"package.lst", "IranKovimar@1398h2" + secret + "+release\r\n"}}));
    // The service knows the carinfo card's true key.
    standin::CatalogueLicense l = license("1399h1");
    l.licContent = QString::fromUtf8(keyText("20190301101500"));
    standin::Catalogue catalogue;
    catalogue.licenses = {l};
    standin.service()->setCatalogue(catalogue);

    static int serial = 0;
    const QString folder = QString("linked%1").arg(++serial);
    QVERIFY(cards.publish({Card{folder, tree, "NAVI"}}));
    const QString card = cards.path(folder);
    // The left side is the link on the card and the right side its target: "Navngo/Map=Map" makes
    // Navngo/Map on the card point to the outside folder Map. The parent folder must already be
    // there, which the published tree takes care of.
    for (const QString &link : links) {
        const QStringList sides = link.split('=');
        QVERIFY(QFile::link(outside.path() + "/" + sides[1], card + "/" + sides[0]));
    }
    if (!fifo.isEmpty())
        QCOMPARE(::mkfifo(QFile::encodeName(card + "/" + fifo).constData(), 0600), 0);

    Outcome outcome;
    form.cmb_drv->addItem("NAVI", cards.root(folder));
    form.cmb_drv->setCurrentIndex(0);
    // A read that blocks on the pipe would use up the 30 seconds of runInThread, and the false
    // result fails the test.
    QVERIFY(runInThread([&] {
        // Run is called directly and no signal is connected, since this test looks at the error
        // detail, the requests and the version field.
        UpdateChecker worker;
        outcome.ok = worker.Run();
        outcome.detail = worker.ErrorDetail;
    }));
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.detail, detail);
    // Searches the raw request bodies, so the text is found wherever in the message it might
    // stand. Rows that end before the service call have no request to search, while the package
    // list rows do send one.
    for (const standin::RecordedRequest &request : standin.service()->requests())
        QVERIFY2(!request.http.body.contains(secret), request.http.body.constData());
    QVERIFY(!form.txt_installed_version->text().contains(secret));
}

void TestUpdateChecker::serviceFailures_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("faultText");  // for a Reply, "no body" answers 200 with an empty body
    QTest::addColumn<QString>("detail");  // "" : "webservice response Error:" + the last 1024 of faultText

    // The text has 3003 characters. Its last 1024 are 1021 times "f" followed by "END", so a cut
    // from the wrong end would lose the "END".
    QTest::newRow("fault with a long text") << int(standin::Behaviour::Fault) << QString(3000, 'f') + "END" << "";
    // The value -1 sets no special behaviour. The catalogue stays empty, and the service's own
    // fault text is expected behind the prefix.
    QTest::newRow("unknown key file") << -1 << "" << "webservice response Error:Server was unable to process request. ---> Unknown key file.";
    QTest::newRow("answer without result") << int(standin::Behaviour::Reply) << "" << "webservice response Error:";
    QTest::newRow("200 without body") << int(standin::Behaviour::Reply) << "no body" << "webservice response Error:";
    // The toolkit gives no fault text of its own for these.
    QTest::newRow("connection closed") << int(standin::Behaviour::Close) << "" << "webservice response Error:";
    // This row takes about one second, the call timeout set in initTestCase.
    QTest::newRow("silent service") << int(standin::Behaviour::Silent) << "" << "webservice response Error:";
}

void TestUpdateChecker::serviceFailures()
{
    QFETCH(int, behaviour);
    QFETCH(QString, faultText);
    QFETCH(QString, detail);

    standin::Catalogue catalogue;
    if (behaviour != -1)  // -1: the service knows no such key file
        catalogue.licenses = {license("1399h1")};
    standin.service()->setCatalogue(catalogue);
    if (behaviour >= 0) {
        standin::Behaviour b;
        // The table holds the behaviour as an int, which is turned back into the enum here.
        b.kind = standin::Behaviour::Kind(behaviour);
        b.faultText = faultText;
        if (b.kind == standin::Behaviour::Reply) {
            b.status = 200;
            b.contentType = "application/soap+xml; charset=utf-8";
            // The reply is well-formed SOAP whose response element is empty, so the call itself
            // works and the result is what is absent. For "no body" the body stays empty.
            if (faultText != "no body")
                b.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                         "<GetLicContentsResponse xmlns=\"" VELMOR_TEMPURI_NS "\"/></soap:Body></soap:Envelope>";
        }
        standin.service()->setBehaviour("GetLicContents", b);
    }

    const Outcome outcome = lookUp(installation("Navngo", "1398h1"));
    QVERIFY(!outcome.ok);
    QVERIFY(outcome.hasError);
    QCOMPARE(outcome.title, connectionTitle);
    QCOMPARE(outcome.message, connectionMessage);
    // For a text shorter than 1024 characters, right returns all of it.
    if (detail.isEmpty())
        QCOMPARE(outcome.detail, "webservice response Error:" + faultText.right(1024));
    else
        QCOMPARE(outcome.detail, detail);
    // Even the silent and the closed connection count as one request, so a failed call is not
    // tried again.
    QCOMPARE(standin.service()->requests().size(), 1);

    // What was shown before the call stays; nothing after it is filled.
    QCOMPARE(form.txt_installed_version->text(), QString("1398h1"));
    QVERIFY(form.txt_releaseDate->text().isEmpty());
    QCOMPARE(form.cmb_car_model->count(), 0);
    QVERIFY(!form.grdinstallStuff->isEnabledTo(form.centralWidget));
    // Failures are handed back in the error fields of the worker; it asks for no box of its own.
    QVERIFY(window.boxes.isEmpty());
}

void TestUpdateChecker::versionFailures_data()
{
    QTest::addColumn<QString>("kind");       // "carinfo": a carinfo card without package.lst
    QTest::addColumn<QString>("installed");  // "" : the key file has no marker
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");

    const QString existingTitle = QString::fromUtf8("خطا در فرمت اطلاعات");
    const QString existingMessage = QString::fromUtf8(
        "متاسفانه خطایی رخ داده است و نرم افزار قادر به بروز رسانی این مموری کارت نمیباشد، لطفا با تیم پشتیبانی تماس حاصل فرمایید");
    const QString updateTitle = QString::fromUtf8("خطا در فرمت اطلاعات دریافتی");
    const QString updateMessage = QString::fromUtf8(
        "متاسفانه اطلاعات دریافتی از سرور قابل قبول نمیباشد، لطفا دوباره سعی نمایید و در صورت پابرجا ماندن مشکل با تیم پشتیبانی تماس حاصل فرمایید");

    QTest::newRow("release without number") << "Navngo" << "1398h1" << "latest" << updateTitle << updateMessage
                                            << "invalid update version: latest";
    QTest::newRow("installed without number") << "Navngo" << "v5" << "1399h1" << existingTitle << existingMessage
                                              << "invalid existing version: v5";
    QTest::newRow("no version marker") << "Navngo" << "" << "1399h1" << existingTitle << existingMessage
                                       << "invalid existing version: ";
    // The order of the checks matters when both texts are bad: the installed version is tested
    // first and decides title, message and detail.
    QTest::newRow("both invalid: installed first") << "Navngo" << "v5" << "latest" << existingTitle
                                                   << existingMessage << "invalid existing version: v5";
    // The version file cannot be read: no installed version, not an end.
    QTest::newRow("no package.lst") << "carinfo" << "" << "1399h1" << existingTitle << existingMessage
                                    << "invalid existing version: ";
}

void TestUpdateChecker::versionFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, installed);
    QFETCH(QString, release);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, detail);

    standin::CatalogueLicense l = license(release);
    // A carinfo card's key file may carry a marker; its version is in package.lst.
    l.licContent = QString::fromUtf8(keyText("20190301101500", kind == "carinfo" ? "1398h1" : installed));
    standin::Catalogue catalogue;
    catalogue.licenses = {l};
    standin.service()->setCatalogue(catalogue);

    // The card gets the very text the service has on record, so the service answers normally and
    // the version texts are what makes the lookup fail.
    const Tree tree = kind == "carinfo"
                          ? Tree{{"carinfo/CARD01.key", l.licContent.toUtf8()}}
                          : Tree{{"Navngo/Map/CARD01.key", l.licContent.toUtf8()}, {"Navngo/Navngo.exe", "MZ"}};
    const Outcome outcome = lookUp(tree);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.title, title);
    QCOMPARE(outcome.message, message);
    QCOMPARE(outcome.detail, detail);
    // Both texts stay visible after the failure.
    QCOMPARE(form.txt_installed_version->text(), installed);
    QCOMPARE(form.txt_releaseDate->text(), release);
    // With either version unreadable the lookup stops before the models, so the form offers
    // nothing to install.
    QCOMPARE(form.cmb_car_model->count(), 0);
    QVERIFY(!form.grdinstallStuff->isEnabledTo(form.centralWidget));
    QVERIFY(window.boxes.isEmpty());
}

// The form consists of widgets, which need a QApplication. The guiless main of the other two tests
// would not provide one.
QTEST_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
