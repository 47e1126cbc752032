// The card update, the backup and the restore run from the real main window
// against the stand-in service, the disk stand-ins, the real 7-Zip, Wget and
// copy tool and a simulated card holding an older installation. Dialogs are
// answered through the message-box and file-dialog seams.
#include "ui/mainwindow2.h"

#include "cards/detectinstalled.h"
#include "cards/modelupdate.h"
#include "core/appglobals.h"
#include "core/filedialog.h"
#include "core/messagebox.h"
#include "core/metatypes.h"
#include "core/operationgate.h"
#include "core/programarguments.h"
#include "core/utility.h"
#include "fixtures/cards/cardarchives.h"
#include "fixtures/cards/cardfiles.h"
#include "fixtures/cards/cardtree.h"
#include "operations/cardwaits.h"
#include "operations/keptfiles.h"
#include "operations/memoryupdater.h"
#include "operations/unprovencard.h"
#include "platform/driveroot.h"
#include "standins/service/standinthread.h"
#include "ui/form/mainform.h"
#include "ui/handlers/cardquestions.h"
#include "ui/handlers/handlertypes.h"
#include "ui/handlers/operationstarter.h"
#include "ui/restoredriverselectdialog.h"
#include "ui/windowtesting.h"
#include "ui/yesnodialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace cardtree;
using standin::OperationRecord;

namespace {

const QString successSubject = QStringLiteral("عملیات با موفقیت انجام شد");
const QString cancelSubject = QStringLiteral("لغو عملیات");
const QString trackingLead = QStringLiteral("شناسه پیگیری این عملیات ");
const QString oldVersion = QStringLiteral("1398h1");
const QString newVersion = QStringLiteral("1400h1");
const QString startBackup = QStringLiteral("شروع پشتیبان گیری");
const QString startRestore = QStringLiteral("شروع بازیابی");
const QString cancelButton = QStringLiteral("لغو عملیات");

// The card as the user keeps it: the older installation and files of the
// user's own, a hidden one and an empty folder among them.
Tree userCard()
{
    Tree tree = installation("Navngo", oldVersion);
    tree << qMakePair(QString("notes.txt"), QByteArray("notes"))
         << qMakePair(QString("Music/Persian/song.mp3"), QByteArray(40000, 's'))
         << qMakePair(QString(".hidden"), QByteArray("h")) << qMakePair(QString("empty/"), QByteArray());
    return tree;
}

// A port on 127.0.0.1 where nobody listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// What the drive dialog showed and did when a test answered it.
struct DriveAnswer
{
    bool listed = false;  // the wanted root was among the entries
    QString invitation;   // lblInform's text
};

// Answers the next drive dialog: the entry of root, then Continue; meanwhile
// runs between the choice and Continue.
std::shared_ptr<DriveAnswer> chooseDrive(const QString &root, std::function<void()> meanwhile = {})
{
    auto answer = std::make_shared<DriveAnswer>();
    MessageBox::addDialogAnswer([root, meanwhile, answer](QDialog *dialog) {
        auto *list = dialog->findChild<QComboBox *>("cmb_drv");
        answer->invitation = dialog->findChild<QLabel *>("lblInform")->text();
        const int index = list->findData(root);
        answer->listed = index >= 0;
        list->setCurrentIndex(index);
        if (meanwhile)
            meanwhile();
        dialog->findChild<QPushButton *>("btnContinue")->click();
        return dialog->result();
    });
    return answer;
}

// Escape or the close button on the next dialog.
void closeNextDialog()
{
    MessageBox::addDialogAnswer([](QDialog *dialog) {
        dialog->reject();
        return dialog->result();
    });
}

// Shows the next dialog for real and presses Enter in it, as a user who
// only hits the key; a dialog that Enter leaves open is closed without a
// button. Gives exec's result.
void pressEnterInNextDialog()
{
    MessageBox::addDialogAnswer([](QDialog *dialog) {
        QTimer::singleShot(0, dialog, [dialog] {
            if (QTest::qWaitForWindowExposed(dialog))
                QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
            if (dialog->isVisible())
                dialog->reject();
        });
        return dialog->exec();
    });
}

// The file requests the stand-in served (archives, not SOAP calls).
int downloadsOf(const QList<standin::RecordedRequest> &requests)
{
    int files = 0;
    for (const standin::RecordedRequest &request : requests)
        files += request.operation.isEmpty();
    return files;
}

// Counts the progress bar's changes, and those made outside the GUI thread.
struct ProgressWatch
{
    int changes = 0;
    int offGuiThread = 0;
};

} // namespace

class CardOpsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void update_data();
    void update();
    void backupAndRestoreGiveBackTheCard();
    void abandonedOrRefused_data();
    void abandonedOrRefused();
    void enterStartsNothing_data();
    void enterStartsNothing();
    void closeDuringTheUpdate();
    void driveDialog();
    void startRefusals_data();
    void startRefusals();
    void backupFileName();

private:
    QString cardFolder() const { return cards.path("card"); }
    QString cardRoot() const { return platform::normalizeRoot(cardFolder()); }
    // A fresh card holding userCard(), published as the only card.
    bool publishCard(bool readOnly = false);
    // The catalogue: the card's key file, a newer release and one car model
    // whose archive lies at url with the digest md5.
    void offerUpdate(const QString &url, const QString &md5);
    // The scan and the lookup that offer the update of the card, its one
    // car model chosen.
    void lookUpTheUpdate();
    // The service's records of one operation type since the test began.
    QList<OperationRecord> operationsOf(int type, QStringList *ids = nullptr) const;
    QByteArray runLog() const { return readFile(Utility::DataPath() + "/log.txt"); }

    standin::StandinThread standin;
    CardSet cards;
    QTemporaryDir work;
    QString served;       // the stand-in's files
    QString updateMd5;    // of served/u.7z
    QString restoreFile;  // an archive outside the card
    QStringList knownOperations;
    std::unique_ptr<MainWindow2> window;
    ProgressWatch progress;
};

void CardOpsTest::initTestCase()
{
    RegisterMetaTypes();
    RegisterHandlerTypes();
    QVERIFY(standin.start());
    qputenv("VELMOR_SERVICE_URL", standin.service()->endpointUrl().toUtf8());
    served = work.filePath("served");
    QVERIFY(QDir().mkpath(served));
    standin.service()->setFilesFolder(served);

    // The update brings a new program and a newer key file into the
    // installation, spelling its map folder in other letters than the card.
    const Tree update{{"Navngo.exe", "MZ new"},
                      {"MAP/NEW.key", keyText(QStringLiteral("20240101000000"), newVersion)},
                      {"Sound/new.wav", "wav"}};
    QVERIFY(packTree(served + "/u.7z", update, work.filePath("pack")));
    updateMd5 = md5Of(served + "/u.7z");
    restoreFile = work.filePath("restore.7z");
    QVERIFY(packTree(restoreFile, {{"restored.txt", "restored"}}, work.filePath("pack")));
    QVERIFY(QDir().mkpath(work.filePath("backups")));

    // The format stand-in's card is back at once, and nobody waits for it.
    qputenv("VELMOR_DISKPREP_AWAY_MS", "50");
    CardWaits waits;
    waits.toolSeconds = 20;
    waits.comebackMs = 5000;
    waits.settleMs = 0;
    waits.pollMs = 10;
    waits.quickPollMs = 10;
    setCardWaits(waits);
}

void CardOpsTest::init()
{
    standin.service()->clearBehaviours();
    standin.service()->clearRequests();
    standin.service()->setCatalogue({});
    knownOperations = standin.service()->operations().keys();
    // An archive of an earlier test would be taken without a download.
    for (const char *name : {"u.7z", "u.7z.part"})
        QFile::remove(Utility::DataPath() + "/" + QLatin1String(name));
    QFile::remove(Utility::DataPath() + "/log.txt");
    setProgramArgumentsForTests({"velmor", "debug"});
    MessageBox::scriptAnswers();
    FileDialog::scriptAnswers();
    pleaseUpdateFlag = false;
    window = std::make_unique<MainWindow2>();
    mainWindow = window.get();
    progress = {};
    connect(mainWindowUi->statusProgressBar, &QProgressBar::valueChanged, this,
            [this] {
                ++progress.changes;
                progress.offGuiThread += QThread::currentThread() != qApp->thread();
            },
            Qt::DirectConnection);
}

void CardOpsTest::cleanup()
{
    OperationStarter::finishAll();
    QCOMPARE(OperationStarter::liveOperations(), 0);
    mainWindow = nullptr;
    window.reset();
    MessageBox::stopScripting();
    FileDialog::stopScripting();
    OperationGate::setOperationRunning(false);
    setProgramArgumentsForTests({});
    pleaseUpdateFlag = false;
    QCOMPARE(progress.offGuiThread, 0);
}

bool CardOpsTest::publishCard(bool readOnly)
{
    QDir(cardFolder()).removeRecursively();
    return cards.publish({Card{"card", userCard(), "NAVI", readOnly}});
}

void CardOpsTest::offerUpdate(const QString &url, const QString &md5)
{
    standin::CatalogueLicense license;
    license.licName = "CARD01";
    license.licContent = QString::fromUtf8(keyText("20190301101500", oldVersion));
    license.type = "1";
    license.carBrand = QStringLiteral("چری");
    license.releaseName = "1399h1";
    license.updateFiles = {{"Model S7", url, int(QFileInfo(served + "/u.7z").size()), md5}};
    standin::Catalogue catalogue;
    catalogue.licenses = {license};
    standin.service()->setCatalogue(catalogue);
}

QList<OperationRecord> CardOpsTest::operationsOf(int type, QStringList *ids) const
{
    QList<OperationRecord> found;
    const QMap<QString, OperationRecord> all = standin.service()->operations();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (knownOperations.contains(it.key()) || it.value().operationType != type)
            continue;
        found << it.value();
        if (ids)
            *ids << it.key();
    }
    return found;
}

void CardOpsTest::update_data()
{
    QTest::addColumn<QString>("setup");     // what happens between the lookup and the click
    QTest::addColumn<QString>("answer");    // to the backup question; "escape" closes it
    QTest::addColumn<QString>("backupTo");  // "outside", "card", "cancel" (the save dialog)
    QTest::addColumn<QString>("archive");   // "good", "bad md5", "server gone"
    QTest::addColumn<QString>("subject");   // the result dialog's
    QTest::addColumn<QString>("detail");    // the failure's detail, as it starts
    QTest::addColumn<bool>("logged");       // the detail in the log files
    QTest::addColumn<int>("downloads");

    const QString yes = QStringLiteral("بله");
    const QString no = QStringLiteral("خیر");
    QTest::newRow("backup, then the update") << "" << yes << "outside" << "good" << successSubject << "" << false << 1;
    QTest::newRow("no backup") << "" << no << "" << "good" << successSubject << "" << false << 1;
    // Kept files marked for this root that are not this card's stay; the
    // result names their archive.
    QTest::newRow("kept files of another card") << "kept files of another card" << no << "" << "good"
                                                << successSubject << "" << false << 1;
    QTest::newRow("MD5 mismatch") << "" << no << "" << "bad md5" << QStringLiteral("مشکل در فایل دانلود شده")
                                  << "dowloaded file is curropted" << true << 1;
    QTest::newRow("download server gone") << "" << no << "" << "server gone"
                                          << QStringLiteral("خطا در دانلود کردن فایلها") << "wget.exe error: " << true
                                          << 0;
    QTest::newRow("backup question closed by Escape")
        << "" << "escape" << "" << "good" << cancelSubject << "operation canceled" << true << 0;
    QTest::newRow("save dialog cancelled") << "" << yes << "cancel" << "good" << cancelSubject << "operation canceled"
                                           << true << 0;
    QTest::newRow("backup file on the card")
        << "" << yes << "card" << "good" << QStringLiteral("محل فایل پشتیبان غیر قابل قبول است")
        << "zip file location inside the path to backup" << true << 0;
    // Only a diagnostic, as the card's recognition failing is.
    QTest::newRow("second installation since the lookup")
        << "second installation" << no << "" << "good" << QStringLiteral("خطا") << "invalid number of patterns 2"
        << false << 0;
    QTest::newRow("car model unreadable") << "unreadable model" << no << "" << "good" << QStringLiteral("خطا")
                                          << "cmb_car_model->currentData() not valid ModelUpdate" << true << 0;
}

// The scan picks the card, the lookup fills the car models, the install
// button runs the update; one result dialog, the service told, and the card
// either updated or byte for byte as it was.
void CardOpsTest::update()
{
    QFETCH(QString, setup);
    QFETCH(QString, answer);
    QFETCH(QString, backupTo);
    QFETCH(QString, archive);
    QFETCH(QString, subject);
    QFETCH(QString, detail);
    QFETCH(bool, logged);
    QFETCH(int, downloads);
    const bool succeeds = subject == successSubject;

    QVERIFY(publishCard());
    QString url = standin.service()->baseUrl() + "/u.7z";
    if (archive == "server gone")
        url = QString("http://127.0.0.1:%1/u.7z").arg(closedPort());
    offerUpdate(url, archive == "bad md5" ? QString(32, '0') : updateMd5);

    window->on_btn_refr_drvs_clicked();
    QVERIFY(waitUntilIdle());
    QCOMPARE(mainWindowUi->cmb_drv->currentData().toString(), cardRoot());
    QCOMPARE(mainWindowUi->cmb_car_model->count(), 1);
    mainWindowUi->cmb_car_model->setCurrentIndex(0);
    QVERIFY(resultDialogs(MessageBox::takeRequests()).isEmpty());
    QCOMPARE(operationsOf(0x500000).size(), 1);
    standin.service()->clearRequests();

    if (setup == "second installation")
        QVERIFY(write(cardFolder(), installation("Navitel")));
    if (setup == "unreadable model")
        mainWindowUi->cmb_car_model->setItemData(0, QByteArray("not a record"), Qt::UserRole);
    const QString otherKept = tempBase() + "/" + Utility::TempFolderPrefix() + "othercard";
    const QString otherArchive = work.filePath("licensebackup/other.7z");
    if (setup == "kept files of another card") {
        QVERIFY(writeFile(keptfiles::filesFolder(otherKept) + "/notes.txt", "another card's notes"));
        // Kept from another card, which nothing tells from this one.
        platform::Volume other = *platform::volumeAtRoot(cardRoot());
        other.medium = QStringLiteral("another card's medium");
        QVERIFY(keptfiles::markPending(otherKept, other, otherArchive));
    }
    const QByteArray before = treeDigest(cardFolder());
    const QStringList beforeTree = listTree(cardFolder());

    if (answer == "escape")
        closeNextDialog();
    else
        MessageBox::addButtonAnswer(answer);
    const QString backups = work.filePath("backups");
    QFile::remove(backups + "/card.7z");
    if (backupTo == "outside")
        FileDialog::addAnswer(backups + "/card");
    if (backupTo == "card")
        FileDialog::addAnswer(cardFolder() + "/card");
    if (backupTo == "cancel")
        FileDialog::addAnswer(QString());

    mainWindowUi->btn_download_install->click();
    QVERIFY(!mainWindowUi->centralWidget->isEnabled());
    QVERIFY(waitUntilIdle(60000));
    QCoreApplication::sendPostedEvents();
    QVERIFY(mainWindowUi->centralWidget->isEnabled());
    QCOMPARE(mainWindowUi->lbl_status->text(), QString());

    // The question, and the save dialog after a yes.
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QVERIFY(!requests.isEmpty());
    const MessageBox::Request &question = requests.first();
    QCOMPARE(question.kind, QString("YesNoDialog"));
    QCOMPARE(question.title, QStringLiteral("پشتیبان گیری"));
    QCOMPARE(question.subject, QStringLiteral("آیا تمایل به ساخت نسخه پشتیبان از مموری کارت را دارید؟"));
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.choices.size(), 3);
    QCOMPARE(question.choices.at(0).result, int(QDialogButtonBox::YesRole));
    QCOMPARE(question.choices.at(1).result, int(QDialogButtonBox::NoRole));
    QCOMPARE(question.choices.at(2).text, cancelButton);
    QCOMPARE(question.choices.at(2).result, int(QDialogButtonBox::RejectRole));
    const QList<FileDialog::Request> saves = FileDialog::takeRequests();
    QCOMPARE(saves.size(), backupTo.isEmpty() ? 0 : 1);
    if (!saves.isEmpty()) {
        const FileDialog::Request &save = saves.first();
        QCOMPARE(save.mode, QFileDialog::AcceptSave);
        QCOMPARE(save.title, QStringLiteral("ذخیره ی پشتیبان"));
        QCOMPARE(save.nameFilters, QStringList{"7zArchive Files (*.7z)"});
        QCOMPARE(save.defaultSuffix, QString("7z"));
        QCOMPARE(save.folder, FileDialog::desktopFolder());
        // Proposed with the suffix the dialog adds, so the restore finds it.
        QVERIFY2(QRegularExpression("/Velmor Backup at \\d{4}(-\\d{1,2}){2} \\d{1,2}(-\\d{1,2}){2}\\.7z$")
                     .match(save.proposedFile)
                     .hasMatch(),
                 qPrintable(save.proposedFile));
    }

    // One result, with the update's tracking number.
    QStringList ids;
    const QList<OperationRecord> updates = operationsOf(0x100000, &ids);
    QCOMPARE(updates.size(), 1);
    const QList<MessageBox::Request> results = resultDialogs(requests);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().subject, subject);
    QVERIFY2(results.first().message.contains(trackingLead + QString::number(QUuid(ids.first()).data1) + "\r\n"),
             qPrintable(results.first().message));
    QCOMPARE(downloadsOf(standin.service()->requests()), downloads);

    const QByteArray log = runLog();
    if (succeeds) {
        QCOMPARE(updates.first().state, OperationRecord::Succeeded);
        QCOMPARE(results.first().icon, QMessageBox::Information);
        QVERIFY(log.contains("20000101 : Memory updated started"));
        QVERIFY(log.contains("20000102 : Memory updated successfully"));
        // The card holds the new version, in its own folders.
        const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(cardRoot());
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first()->InstalledVersion(), newVersion);
        qDeleteAll(found);
        QCOMPARE(readFile(cardFolder() + "/Navngo/Navngo.exe"), QByteArray("MZ new"));
        QVERIFY(QFile::exists(cardFolder() + "/Navngo/Map/NEW.key"));
        QVERIFY(QFile::exists(cardFolder() + "/notes.txt"));
        QVERIFY(progress.changes > 0);
        const QString keptLine = KeptFilesRestoreLine(otherArchive);
        QCOMPARE(results.first().message.contains(keptLine), setup == "kept files of another card");
        QCOMPARE(QFileInfo::exists(otherKept), setup == "kept files of another card");
        QDir(otherKept).removeRecursively();
    } else {
        QCOMPARE(updates.first().state, OperationRecord::Failed);
        QCOMPARE(results.first().icon, QMessageBox::Critical);
        QCOMPARE(updates.first().failure.value("friendlyMessage"), subject);
        QVERIFY2(updates.first().failure.value("detailedMessage").startsWith(detail),
                 qPrintable(updates.first().failure.value("detailedMessage")));
        QCOMPARE(log.contains(detail.toUtf8()), logged);
        QCOMPARE(log.contains("Memory updated started"), subject != cancelSubject);
        QCOMPARE(treeDigest(cardFolder()), before);
    }
    // The backup holds the card as it was before the update.
    QCOMPARE(QFile::exists(backups + "/card.7z"), succeeds && backupTo == "outside");
    if (succeeds && backupTo == "outside")
        QCOMPARE(archiveTree(backups + "/card.7z"), beforeTree);
}

// A backup of the card, then its restore onto the emptied card, give back
// the same tree byte for byte.
void CardOpsTest::backupAndRestoreGiveBackTheCard()
{
    QVERIFY(publishCard());
    const QByteArray before = treeDigest(cardFolder());
    const QString archive = work.filePath("backups/whole.7z");
    QFile::remove(archive);

    const auto backupDrive = chooseDrive(cardRoot());
    FileDialog::addAnswer(work.filePath("backups/whole"));
    MessageBox::addButtonAnswer(startBackup);
    mainWindowUi->btn_backup->click();
    QVERIFY(waitUntilIdle(60000));

    QVERIFY(backupDrive->listed);
    QCOMPARE(backupDrive->invitation, QStringLiteral("لطفا درایو مورد نظر را جهت پشتیبان گیری انتخاب نمایید"));
    const QList<FileDialog::Request> saves = FileDialog::takeRequests();
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().title, QStringLiteral("ذخیره ی فایل پشتیبان گیری"));
    QCOMPARE(saves.first().mode, QFileDialog::AcceptSave);
    QCOMPARE(saves.first().defaultSuffix, QString("7z"));
    QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).kind, QString("RestoreDriverSelectDialog"));
    const MessageBox::Request &confirmation = requests.at(1);
    QCOMPARE(confirmation.kind, QString("QMessageBox"));
    QCOMPARE(confirmation.title, QStringLiteral("پشتیبان گیری"));
    QCOMPARE(confirmation.icon, QMessageBox::Question);
    QCOMPARE(confirmation.text, QStringLiteral("آیا تمایل به ساخت نسخه ی پشتیبان از مسیر ")
                                    + platform::isolatedLeftToRight(cardRoot()) + QStringLiteral(" را دارید؟"));
    QCOMPARE(confirmation.choices.size(), 2);
    QCOMPARE(confirmation.choices.at(1).text, cancelButton);
    QCOMPARE(resultDialogs(requests).size(), 1);
    QCOMPARE(resultDialogs(requests).first().subject, successSubject);
    QList<OperationRecord> records = operationsOf(0x200000);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().state, OperationRecord::Succeeded);
    QVERIFY(QFile::exists(archive));
    QCOMPARE(treeDigest(cardFolder()), before);
    QVERIFY(runLog().contains("0 : Backup operation started"));
    QVERIFY(runLog().contains("0 : Backup successfully done"));

    // The card emptied, then restored.
    QVERIFY(QDir(cardFolder()).removeRecursively());
    QVERIFY(QDir().mkpath(cardFolder()));
    const auto restoreDrive = chooseDrive(cardRoot());
    FileDialog::addAnswer(archive);
    MessageBox::addButtonAnswer(startRestore);
    mainWindowUi->btn_restor->click();
    QVERIFY(waitUntilIdle(60000));

    QCOMPARE(restoreDrive->invitation, QStringLiteral("لطفا درایو مورد نظر را جهت بازیابی انتخاب نمایید"));
    const QList<FileDialog::Request> opens = FileDialog::takeRequests();
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens.first().mode, QFileDialog::AcceptOpen);
    QCOMPARE(opens.first().title, QStringLiteral("باز کردن فایل بازیابی"));
    QCOMPARE(opens.first().nameFilters, QStringList{"7zArchive Files (*.7z)"});
    QCOMPARE(opens.first().proposedFile, QString());
    requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 3);
    const MessageBox::Request &restoreQuestion = requests.at(1);
    QCOMPARE(restoreQuestion.kind, QString("YesNoDialog"));
    QCOMPARE(restoreQuestion.title, QStringLiteral("بازیابی"));
    QCOMPARE(restoreQuestion.subject, QStringLiteral("تاییدیه ی بازیابی"));
    QCOMPARE(restoreQuestion.message,
             QStringLiteral("بازیابی اطلاعات ممکن است محتوای فایلهای مسیر ذیل را تغییر دهد\r\n")
                 + platform::isolatedLeftToRight(cardRoot())
                 + QStringLiteral("\r\nآیا شروع عملیات بازیابی را تایید می نمایید؟"));
    QCOMPARE(resultDialogs(requests).first().subject, successSubject);
    records = operationsOf(0x300000);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().state, OperationRecord::Succeeded);
    QCOMPARE(treeDigest(cardFolder()), before);
    QVERIFY(runLog().contains("30000101 : Restore operation started"));
    QVERIFY(runLog().contains("0 : Restore successfully done"));
}

void CardOpsTest::abandonedOrRefused_data()
{
    QTest::addColumn<QString>("operation"); // "backup" or "restore"
    QTest::addColumn<QString>("step");      // what the user does, or what went wrong
    QTest::addColumn<QString>("subject");   // the result dialog's; "" : abandoned, nothing reported
    QTest::addColumn<QString>("box");       // the title of a box shown on the way; "" none

    for (const char *operation : {"backup", "restore"}) {
        const QByteArray tag = operation;
        const QString op = QString::fromLatin1(operation);
        QTest::newRow(tag + ": drive dialog cancelled") << op << "drive cancelled" << "" << "";
        QTest::newRow(tag + ": card no longer removable") << op << "fixed disk" << "" << "Caution";
        QTest::newRow(tag + ": card gone meanwhile") << op << "card gone" << "" << "";
        QTest::newRow(tag + ": file dialog cancelled") << op << "file cancelled" << "" << "";
        QTest::newRow(tag + ": confirmation closed") << op << "confirmation closed" << "" << "";
        QTest::newRow(tag + ": confirmation cancelled") << op << "confirmation cancelled" << "" << "";
    }
    QTest::newRow("backup: archive on the card")
        << "backup" << "archive on the card" << QStringLiteral("محل فایل پشتیبان غیر قابل قبول است") << "";
    QTest::newRow("restore: archive on the card")
        << "restore" << "archive on the card" << QStringLiteral("محل فایل بازیابی غیر قابل قبول است") << "";
    QTest::newRow("restore: write-protected card")
        << "restore" << "write-protected" << QStringLiteral("خطا در نوشتن بروی مموری کارت") << "";
    QTest::newRow("restore: archive missing")
        << "restore" << "archive missing" << QStringLiteral("خطا در بازیابی اطلاعات") << "";
}

// Backing out of any question starts nothing and reports nothing; a refusal
// by the worker's check is reported and leaves the card as it was.
void CardOpsTest::abandonedOrRefused()
{
    QFETCH(QString, operation);
    QFETCH(QString, step);
    QFETCH(QString, subject);
    QFETCH(QString, box);
    const bool backup = operation == "backup";

    QVERIFY(publishCard(step == "write-protected"));
    QString archive = backup ? work.filePath("backups/refused") : restoreFile;
    if (step == "archive on the card") {
        archive = cardFolder() + "/card.7z";
        if (!backup)
            QVERIFY(QFile::copy(restoreFile, archive));
    }
    if (step == "archive missing")
        archive = work.filePath("missing.7z");
    const QByteArray before = treeDigest(cardFolder());

    // The answers as far as the questions get.
    if (step == "drive cancelled") {
        MessageBox::addAnswer(QDialog::Rejected);
    } else if (step == "fixed disk") {
        chooseDrive(cardRoot(), [this] {
            QVERIFY(writeCardTable({QJsonObject{{"root", cardFolder()}, {"label", "NAVI"}, {"removable", false}}}));
        });
    } else if (step == "card gone") {
        chooseDrive(cardRoot(), [] { QVERIFY(writeCardTable({})); });
    } else if (step == "file cancelled") {
        chooseDrive(cardRoot());
        FileDialog::addAnswer(QString());
    } else {
        chooseDrive(cardRoot());
        FileDialog::addAnswer(archive);
        if (step == "confirmation closed")
            closeNextDialog();
        else if (step == "confirmation cancelled")
            MessageBox::addButtonAnswer(cancelButton);
        else
            MessageBox::addButtonAnswer(backup ? startBackup : startRestore);
    }

    if (backup)
        window->on_btn_backup_clicked();
    else
        window->on_btn_restor_clicked();
    QVERIFY(waitUntilIdle(60000));
    QCoreApplication::sendPostedEvents();
    QVERIFY(mainWindowUi->centralWidget->isEnabled());

    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(subjectsOf(requests, "QMessageBox").contains("Caution"), !box.isEmpty());
    if (!box.isEmpty()) {
        for (const MessageBox::Request &request : requests)
            if (request.title == box)
                QCOMPARE(request.text, cardRoot() + (backup ? " is not a removable drive to backup"
                                                            : " is not a removable drive to restore"));
    }
    const QList<MessageBox::Request> results = resultDialogs(requests);
    const QList<OperationRecord> records = operationsOf(backup ? 0x200000 : 0x300000);
    if (subject.isEmpty()) {
        QVERIFY(results.isEmpty());
        QVERIFY(standin.service()->requests().isEmpty());
    } else {
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().subject, subject);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().state, OperationRecord::Failed);
        QCOMPARE(records.first().failure.value("friendlyMessage"), subject);
    }
    QCOMPARE(treeDigest(cardFolder()), before);
    QVERIFY(!QFile::exists(work.filePath("backups/refused.7z")));
}

void CardOpsTest::lookUpTheUpdate()
{
    offerUpdate(standin.service()->baseUrl() + "/u.7z", updateMd5);
    window->on_btn_refr_drvs_clicked();
    QVERIFY(waitUntilIdle());
    QCOMPARE(mainWindowUi->cmb_car_model->count(), 1);
    mainWindowUi->cmb_car_model->setCurrentIndex(0);
    QVERIFY(resultDialogs(MessageBox::takeRequests()).isEmpty());
    standin.service()->clearRequests();
}

void CardOpsTest::enterStartsNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("restore confirmation") << "restore";
    QTest::newRow("backup confirmation") << "backup";
    QTest::newRow("backup question before the update") << "update";
}

// Enter on a question whose accepting button overwrites the card or an
// archive presses the harmless button: the operation is cancelled.
void CardOpsTest::enterStartsNothing()
{
    QFETCH(QString, operation);
    QVERIFY(publishCard());
    const QString archive = work.filePath("backups/entered.7z");
    QFile::remove(archive);
    if (operation == "update")
        lookUpTheUpdate();
    const QByteArray before = treeDigest(cardFolder());

    if (operation != "update") {
        chooseDrive(cardRoot());
        FileDialog::addAnswer(operation == "backup" ? archive : restoreFile);
    }
    pressEnterInNextDialog();
    if (operation == "restore")
        mainWindowUi->btn_restor->click();
    else if (operation == "backup")
        mainWindowUi->btn_backup->click();
    else
        mainWindowUi->btn_download_install->click();
    QVERIFY(waitUntilIdle(60000));

    const QList<MessageBox::Request> results = resultDialogs(MessageBox::takeRequests());
    // The update reports its cancellation; the backup and the restore,
    // abandoned in their questions, nothing.
    QCOMPARE(results.size(), operation == "update" ? 1 : 0);
    if (operation == "update")
        QCOMPARE(results.first().subject, cancelSubject);
    else
        QVERIFY(operationsOf(operation == "restore" ? 0x300000 : 0x200000).isEmpty());
    QCOMPARE(downloadsOf(standin.service()->requests()), 0);
    QVERIFY(!QFile::exists(archive));
    QCOMPARE(treeDigest(cardFolder()), before);
}

// The window closed while the update works, the program not kept in the
// tray: the window stays and shows the update, its result dialog comes, and
// the program ends once the user has closed it.
void CardOpsTest::closeDuringTheUpdate()
{
    QVERIFY(publishCard());
    lookUpTheUpdate();
    {
        // Not kept in the tray: the close asks.
        const QSignalBlocker blocker(mainWindowUi->chk_loadOnStartup);
        mainWindowUi->chk_loadOnStartup->setChecked(false);
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QuitRecorder quits;

    MessageBox::addButtonAnswer(QStringLiteral("خیر"));
    mainWindowUi->btn_download_install->click();
    QVERIFY(OperationGate::isOperationRunning());
    // The tray question: "no", the program is to end.
    MessageBox::addAnswer(0);
    bool visibleAtResult = false;
    QList<int> quitsAtResult{-1};
    MessageBox::addDialogAnswer([&](QDialog *) {
        visibleAtResult = window->isVisible();
        quitsAtResult = quits.codes;
        return int(QDialogButtonBox::AcceptRole);
    });
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    // A second close while it waits asks nothing more.
    QVERIFY(!window->close());

    QVERIFY(waitUntilIdle(60000));
    QCoreApplication::sendPostedEvents();
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(subjectsOf(requests, "DialogShowInTaskbar").size(), 1);
    QCOMPARE(resultDialogs(requests).size(), 1);
    QCOMPARE(resultDialogs(requests).first().subject, successSubject);
    QVERIFY(visibleAtResult);
    QCOMPARE(quitsAtResult, QList<int>{});
    QCOMPARE(quits.codes, QList<int>{0});
    QVERIFY(!window->isVisible());
}

// The drive dialog lists the ready removable volumes by their true labels,
// chooses none by itself, and gives the chosen root.
void CardOpsTest::driveDialog()
{
    for (const char *folder : {"e", "f", "disk"})
        QVERIFY(QDir().mkpath(cards.path(folder)));
    QVERIFY(writeCardTable({QJsonObject{{"root", cards.path("e")}, {"label", "MAPS"}},
                            QJsonObject{{"root", cards.path("f")}, {"label", ""}, {"readOnly", true}},
                            QJsonObject{{"root", cards.path("disk")}, {"label", "DISK"}, {"removable", false}},
                            QJsonObject{{"root", cards.path("away")}, {"label", "AWAY"}, {"ready", false}}}));
    const QString e = platform::normalizeRoot(cards.path("e"));
    const QString f = platform::normalizeRoot(cards.path("f"));
    {
        RestoreDriverSelectDialog dialog;
        auto *list = dialog.findChild<QComboBox *>("cmb_drv");
        auto *next = dialog.findChild<QPushButton *>("btnContinue");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("انتخاب درایو"));
        QCOMPARE(list->count(), 2);
        // The label in an isolate of its own, the program's words outside it.
        QCOMPARE(list->itemText(0), e + QStringLiteral(" (\u2068MAPS\u2069)"));
        QCOMPARE(list->itemData(0).toString(), e);
        QCOMPARE(list->itemText(1), f + " (Write Protected)");
        QCOMPARE(list->itemData(1).toString(), f);
        QVERIFY(dialog.findChild<QLabel *>("lblNoDriveToShow")->isHidden());
        QCOMPARE(list->currentIndex(), -1);
        QVERIFY(!next->isEnabled());
        list->setCurrentIndex(1);
        QVERIFY(next->isEnabled());
        next->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.SelectedDrive, f);
    }
    QVERIFY(writeCardTable({}));
    RestoreDriverSelectDialog empty;
    QCOMPARE(empty.findChild<QComboBox *>("cmb_drv")->count(), 0);
    QVERIFY(!empty.findChild<QLabel *>("lblNoDriveToShow")->isHidden());
    QVERIFY(!empty.findChild<QPushButton *>("btnContinue")->isEnabled());
    empty.findChild<QPushButton *>("btnCancel")->click();
    QCOMPARE(empty.result(), int(QDialog::Rejected));
    QCOMPARE(empty.SelectedDrive, QString());
}

void CardOpsTest::startRefusals_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("carModel");
    QTest::addColumn<bool>("newerUpdater");
    QTest::addColumn<QString>("box");

    const QString noModel = QStringLiteral("خطا");
    const QString notice = QStringLiteral("اعلان");
    QTest::newRow("install without a car model") << "install" << false << false << noModel;
    QTest::newRow("install without a car model, newer updater") << "install" << false << true << noModel;
    QTest::newRow("install, newer updater") << "install" << true << true << notice;
    QTest::newRow("backup, newer updater") << "backup" << false << true << notice;
    QTest::newRow("restore, newer updater") << "restore" << false << true << notice;
}

// Refused starts show their box and nothing else: no handler, no question,
// no service traffic, the window usable.
void CardOpsTest::startRefusals()
{
    QFETCH(QString, button);
    QFETCH(bool, carModel);
    QFETCH(bool, newerUpdater);
    QFETCH(QString, box);

    if (carModel)
        mainWindowUi->cmb_car_model->addItem("Model S7", modelUpdateDocument("Model S7", "http://h/u.7z", 1, ""));
    pleaseUpdateFlag = newerUpdater;
    if (button == "install")
        window->on_btn_download_install_clicked();
    else if (button == "backup")
        window->on_btn_backup_clicked();
    else
        window->on_btn_restor_clicked();
    QCoreApplication::processEvents();

    QCOMPARE(OperationStarter::liveOperations(), 0);
    QVERIFY(mainWindowUi->centralWidget->isEnabled());
    QVERIFY(standin.service()->requests().isEmpty());
    QVERIFY(FileDialog::takeRequests().isEmpty());
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().kind, QString("QMessageBox"));
    QCOMPARE(requests.first().title, box);
    if (box == QStringLiteral("خطا")) {
        QCOMPARE(requests.first().icon, QMessageBox::Critical);
        QCOMPARE(requests.first().text,
                 QStringLiteral("لطفا مدل خودروی خود را از لیست مربوط به مدل 'خودرو/دستگاه' انتخاب نمایید"));
        QCOMPARE(int(requests.first().buttons), int(QMessageBox::Ok));
    }
}

void CardOpsTest::backupFileName()
{
    QCOMPARE(cardquestions::backupFileName(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2))),
             QString("Velmor Backup at 2024-3-5 9-7-2"));
    QCOMPARE(cardquestions::backupFileName(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 0))),
             QString("Velmor Backup at 2023-12-31 23-59-0"));
}

QTEST_MAIN(CardOpsTest)
#include "tst_cardops.moc"
