// The older download-and-install thread against the stand-in service's file
// downloads and a simulated card: a whole update, a download cut short and
// continued, every way a download or an installation fails, and the
// progress and size lines of a download.
#include "core/utility.h"
#include "fixtures/cards/cardfiles.h"
#include "operations/basefilecopier.h"
#include "operations/cardwaits.h"
#include "operations/downloadandinstaller.h"
#include "operations/fakescript.h"
#include "operations/sevenzipexearchivecreator.h"
#include "standins/service/standinthread.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace cardtree;

namespace {

// These texts are compared whole with what ProcessFinished carries. A success has an empty error
// and this text as its message; a failure has one of the error texts and an empty message.
// Changing a wording in the installer therefore breaks the tests here.
const QString success = QStringLiteral("عملیات با موفقیت انجام شد");
const QString downloadError = QStringLiteral("خطا در دانلود فایل");
const QString serverDataError = QStringLiteral("خطا در اطلاعات دریافتی از سرور، لطفا مجددا تلاش نمایید");
const QString mismatchError = QStringLiteral("مشکل در فایل دانلود شده، لطفا دوباره سعی نمایید");
const QString prepareError = QStringLiteral("خطا در اماده سازی مموری کارت");
const QString extractError = QStringLiteral("خطا در اکسترکت کردن فایلها");
// The card once the update is on it: the new files beside the old ones.
const QStringList installedCard{"Velmor/", "Velmor/Map/", "Velmor/Map/a.kf 300000", "Velmor/Velmor.exe 7",
                                "license.key 3"};

// Everything the thread tells, received on the test's thread.
class Recorder : public QObject {
    Q_OBJECT
public:
    // Pairs of error and message, in order of arrival. Attempts append to the list, so a second
    // attempt on the same recorder needs clear() first if the test reads first().
    QList<QPair<QString, QString>> outcomes;
    QStringList statuses;
    QStringList sizeLines;
    QList<bool> indeterminate;
    QList<double> progress;

    // The recorder is given as the context object of each connection, so signals emitted on the
    // worker thread are queued and the lists are touched on the recorder's own thread only. They
    // fill up only while that thread's event loop runs.
    void listen(_DownloadAndInstaller *d)
    {
        connect(d, &_DownloadAndInstaller::ProcessFinished, this,
                [this](const QString &error, const QString &msg) { outcomes.append({error, msg}); });
        // StatusChanged carries two kinds of text. Anything ending in " MB", such as "1.25 MB /
        // 3.00 MB", is a size line; the rest are step messages, whose exact order can then be
        // compared without the varying number of size lines.
        connect(d, &_DownloadAndInstaller::StatusChanged, this, [this](const QString &status) {
            (status.endsWith(" MB") ? sizeLines : statuses) << status;
        });
        connect(d, &_DownloadAndInstaller::IndeterminantChanged, this, [this](bool on) { indeterminate << on; });
        connect(d, &_DownloadAndInstaller::ProgressChangedDouble, this, [this](double f) { progress << f; });
    }
    // Forgets the first attempt but leaves the connections in place, so the same installer can be
    // started again without a second listen(), which would record each signal twice.
    void clear()
    {
        outcomes.clear();
        statuses.clear();
        sizeLines.clear();
        indeterminate.clear();
        progress.clear();
    }
};

} // namespace

// State is split by lifetime. The service, its folder, the archive and the digest are made once in
// initTestCase() and shared by all tests; the card, the paths and the waits are made anew by
// init() for each test and each data row. A typical test prepares the service or the card, fills
// an installer through setUp(), runs it with attempt(), then compares the outcome, the files on
// disk and the requests received.
class TestDownloadAndInstaller : public QObject {
    Q_OBJECT

    standin::StandinThread m_standin;
    QTemporaryDir m_files;  // what the stand-in serves
    // Kept in memory as the reference for byte-for-byte comparisons and as the body of
    // hand-written answers.
    QByteArray m_archive;   // update.7z
    QString m_md5;

    // A pointer, because every test needs a fresh folder: init() creates it and cleanup() deletes
    // it, which also removes the files in it.
    QTemporaryDir *m_tmp = nullptr;
    QString m_card;
    QString m_installDir;
    // Lies beside the card folder, not in it, so a download alone never alters the listing of the
    // card.
    QString m_downloadPath;

    QString url(const QString &path = QStringLiteral("/update.7z")) const
    {
        return m_standin.service()->baseUrl() + path;
    }

    // Gives the installer values that lead to a successful update. Tests for failures call this
    // first and then overwrite the one field they are about, so the order matters.
    void setUp(_DownloadAndInstaller &d, Recorder &recorder) const
    {
        d.DownloadUrl = url();
        d.DownloadPath = m_downloadPath;
        d.InstallDir = m_installDir;
        d.ExpectedMd5 = m_md5;
        recorder.listen(&d);
    }

    // One attempt: its outcome, and nothing after it once the reply and the
    // thread are done.
    static void attempt(_DownloadAndInstaller &d, Recorder &recorder, bool start = true)
    {
        // Counted before the start, so the check at the end is relative and the helper also works
        // on a recorder that already holds outcomes.
        const int before = recorder.outcomes.size();
        if (start)
            d.StartDownload();
        // The waiting macro keeps the event loop running, which the queued signals need in order
        // to arrive; a plain wait() here would block their delivery.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.outcomes.size() > before, 30000);
        QTRY_VERIFY(d.DownloadReply == nullptr);
        // The outcome can be received while the thread is still finishing. Waiting for its end
        // lets the caller inspect files, start again or destroy the installer without the thread
        // still at work.
        QVERIFY(d.wait(30000));
        // Signals emitted just before the thread ended may still be queued. Delivering them now
        // makes a second outcome show up in the count that follows.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(recorder.outcomes.size(), before + 1);
    }

    // One entry per request, in order, with an empty entry for a request that had no Range header.
    // Comparing the whole list thus checks both the number of requests and where each began.
    QList<QByteArray> ranges() const
    {
        QList<QByteArray> found;
        for (const auto &request : m_standin.service()->requests())
            found << request.http.header("Range");
        return found;
    }

    // Describes a single card rooted at the test's folder. Keys in extra are inserted last, so
    // they add to the basic entries or replace those of the same name.
    void setCard(const QJsonObject &extra = {})
    {
        QJsonObject card{{"root", m_card}, {"label", "NAVI"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            card.insert(it.key(), it.value());
        QVERIFY(writeCardTable({card}));
    }

    // A point in time rather than a duration: the card table takes the moment until which the card
    // is not ready, in milliseconds since the epoch.
    static qint64 inMs(qint64 ms) { return QDateTime::currentMSecsSinceEpoch() + ms; }

private slots:
    void initTestCase()
    {
        // Random bytes do not shrink: an archive big enough for size lines.
        QByteArray map(300000, '\0');
        // The fixed seed yields the same bytes in every run, so a failure can be repeated with the
        // same map contents.
        QRandomGenerator generator(7);
        for (char &c : map)
            c = char(generator.bounded(256));
        const QString tree = m_files.filePath("tree");
        // The sizes written here, 300000 bytes and the 7 of "new exe", are the ones spelled out in
        // installedCard; change them together.
        QVERIFY(writeFile(tree + "/Map/a.kf", map));
        QVERIFY(writeFile(tree + "/Velmor.exe", "new exe"));
        SevenzipExeArchiveCreator creator;
        creator.SourceDir = tree;
        creator.ArchivePath = m_files.filePath("update.7z");
        creator.AcceptWarnings = true;
        QVERIFY(creator.CheckParameters());
        QVERIFY(creator.Run());
        // The tree lies in the folder that is served, so it is removed once packed and leaves the
        // archive there alone.
        QVERIFY(QDir(tree).removeRecursively());
        m_archive = readFile(creator.ArchivePath);
        // Confirms that the packing did not shrink the map. The interrupted download relies on it:
        // its first 100000 bytes must be only a part of the archive.
        QVERIFY(m_archive.size() > 300000);
        m_md5 = Utility::FileMd5(creator.ArchivePath);

        QVERIFY(m_standin.start());
        m_standin.service()->setFilesFolder(m_files.path());
    }

    void init()
    {
        m_tmp = new QTemporaryDir;
        m_card = m_tmp->filePath("card");
        m_installDir = m_card + "/Velmor";
        m_downloadPath = m_tmp->filePath("data/update.7z");
        // Differs from the new file in length as well, 11 bytes against 7, so a mere listing of
        // the card tells whether the update has replaced it.
        QVERIFY(writeFile(m_installDir + "/Velmor.exe", "old version"));
        // A file the archive does not contain; it has to survive the installation.
        QVERIFY(writeFile(m_card + "/license.key", "key"));
        // The installer is not expected to create the folder for the download: the "no folder" row
        // of the download failures leaves it out and expects an error.
        QVERIFY(QDir().mkpath(m_tmp->filePath("data")));
        setCard();
        CardWaits waits;
        waits.toolSeconds = 20;
        // Ample for the row whose card returns after one second; the row whose card stays away
        // lowers it to 300 ms.
        waits.comebackMs = 10000;
        waits.quickPollMs = 10;
        setCardWaits(waits);
        copyMethod = 0;
        // The service outlives the single test. Without these two calls, an answer set by an
        // earlier test would still be given and its requests would be counted in ranges().
        m_standin.service()->clearBehaviours();
        m_standin.service()->clearRequests();
    }

    // Qt Test calls this after a failed test too, so the environment variable and the global copy
    // method are put back here rather than at the end of the test that changed them.
    void cleanup()
    {
        qunsetenv("windir");
        copyMethod = 0;
        delete m_tmp;
        m_tmp = nullptr;
    }

    void downloadsAndInstalls();
    void continuesInterruptedDownload();
    void startsOverWhenRangeIgnored();
    void downloadFailures_data();
    void downloadFailures();
    void tricklingServerAbandoned();
    void rangeAnsweredNotSatisfiable_data();
    void rangeAnsweredNotSatisfiable();
    void installOutcomes_data();
    void installOutcomes();
    void progressAndSizeLines_data();
    void progressAndSizeLines();
    void removeFiles();
    void renameExeAside();
    void randomName();
    void extractWith7zip();
};

void TestDownloadAndInstaller::downloadsAndInstalls()
{
    // Taken before the installer exists, so anything it leaves in the temporary folder shows up as
    // a difference afterwards.
    const QStringList tempBefore = tempEntries();
    _DownloadAndInstaller d;
    Recorder recorder;
    setUp(d, recorder);
    attempt(d, recorder);
    QCOMPARE(recorder.outcomes.first(), qMakePair(QString(), success));

    QCOMPARE(ranges(), QList<QByteArray>{QByteArray()});
    // The archive stays at its download path after the installation; only the part file is gone.
    QCOMPARE(readFile(m_downloadPath), m_archive);
    QVERIFY(!QFile::exists(m_downloadPath + ".part"));
    QCOMPARE(listTree(m_card), installedCard);
    QCOMPARE(readFile(m_installDir + "/Velmor.exe"), QByteArray("new exe"));
    QCOMPARE(tempEntries(), tempBefore);

    // The whole sequence is compared, including the last message, which is reported twice. A step
    // added, dropped or moved in the installer needs a change here.
    QCOMPARE(recorder.statuses, QStringList({"در حال برقراری ارتباط با سرور", "در حال چک کردن فایل دانلود شده",
                                             "در حال اماده سازی مموری کارت، لطفا صبر کنید",
                                             "در حال شناسایی مجدد مموری کارت",
                                             "در حال به روز رسانی مموری کارت، لطفا صبر کنید",
                                             "در حال به روز رسانی مموری کارت، لطفا صبر کنید"}));
    QCOMPARE(recorder.indeterminate, QList<bool>({false, true, true, false}));
    QVERIFY(!recorder.sizeLines.isEmpty());
    // The last line must name the full archive size as its total. SizeLine() with -1 as total
    // gives the bare size, which is the text expected after the slash.
    QVERIFY(recorder.sizeLines.last().endsWith(" / " + _DownloadAndInstaller::SizeLine(m_archive.size(), -1)));
    QVERIFY(recorder.progress.contains(1.0));
    for (double f : recorder.progress)
        QVERIFY2(f >= 0 && f <= 1, qPrintable(QString::number(f)));
}

void TestDownloadAndInstaller::continuesInterruptedDownload()
{
    // Announces the full length, while the body below stops after 100000 bytes and the connection
    // closes, so the client can tell that the download is incomplete.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_archive.size())
        + "\r\nConnection: close\r\n\r\n";
    standin::Behaviour cut;
    cut.kind = standin::Behaviour::Raw;
    cut.raw = head + m_archive.left(100000);
    m_standin.service()->setBehaviour("", cut);
    const QStringList cardBefore = listTree(m_card);

    _DownloadAndInstaller d;
    Recorder recorder;
    setUp(d, recorder);
    attempt(d, recorder);
    QCOMPARE(recorder.outcomes.first(), qMakePair(downloadError, QString()));
    QVERIFY(!QFile::exists(m_downloadPath));
    // How many of the bytes sent had reached the file when the connection broke is not fixed, so
    // the test asks only for a non-empty beginning of the archive and uses the actual size from
    // here on.
    const QByteArray part = readFile(m_downloadPath + ".part");
    QVERIFY(!part.isEmpty());
    QVERIFY(m_archive.startsWith(part));
    QCOMPARE(listTree(m_card), cardBefore);

    // The number of requests is left open. Whichever arrived, none may ask for a range, as there
    // was no part file at the start.
    for (const QByteArray &range : ranges())
        QCOMPARE(range, QByteArray());

    // The next attempt asks for the rest and counts the part file's bytes in.
    m_standin.service()->clearBehaviours();
    m_standin.service()->clearRequests();
    recorder.clear();
    attempt(d, recorder);
    QCOMPARE(recorder.outcomes.first(), qMakePair(QString(), success));
    // With a part file of 100000 bytes this is "bytes=100000-": the range starts at the first
    // missing byte and has no end.
    QCOMPARE(ranges(), QList<QByteArray>{"bytes=" + QByteArray::number(part.size()) + "-"});
    QCOMPARE(readFile(m_downloadPath), m_archive);
    QVERIFY(!QFile::exists(m_downloadPath + ".part"));
    QVERIFY(!recorder.progress.isEmpty());
    // Progress must not fall back to zero on resuming. With 100000 bytes of a 400000-byte archive
    // present, the first fraction would be at least 0.25; the tiny allowance covers rounding.
    QVERIFY(recorder.progress.first() >= double(part.size()) / m_archive.size() - 1e-9);
    const QString total = " / " + _DownloadAndInstaller::SizeLine(m_archive.size(), -1);
    for (const QString &line : qAsConst(recorder.sizeLines))
        QVERIFY2(line.endsWith(total), qPrintable(line));
}

// The service answers a range request with status 200 and the whole file. The 5000 bytes already
// in the part file must then be thrown away; appending to them would give a file 5000 bytes too
// long with a wrong beginning.
void TestDownloadAndInstaller::startsOverWhenRangeIgnored()
{
    QVERIFY(writeFile(m_downloadPath + ".part", QByteArray(5000, 'x')));
    standin::Behaviour whole;
    whole.kind = standin::Behaviour::Raw;
    whole.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_archive.size())
        + "\r\nConnection: close\r\n\r\n" + m_archive;
    m_standin.service()->setBehaviour("", whole);

    _DownloadAndInstaller d;
    Recorder recorder;
    setUp(d, recorder);
    attempt(d, recorder);
    QCOMPARE(recorder.outcomes.first(), qMakePair(QString(), success));
    QCOMPARE(ranges(), QList<QByteArray>{"bytes=5000-"});
    QCOMPARE(readFile(m_downloadPath), m_archive);
}

// A part size of 0 means that the file was created but nothing of the answer was kept, as with the
// error page, whose text must not pass for archive data. Where the server is not asked, the
// failure comes before any request.
void TestDownloadAndInstaller::downloadFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("asked");  // whether the server was asked at all
    QTest::addColumn<qint64>("partSize");  // -1: no part file
    QTest::newRow("not found, with an error page") << "missing" << downloadError << true << qint64(0);
    QTest::newRow("server never answers") << "silent" << downloadError << true << qint64(0);
    // The download itself succeeds and only the final rename fails, so the part file keeps the
    // full size.
    QTest::newRow("archive path taken by a folder") << "path is a folder" << "خطا در تغییر نام" << true
                                                    << qint64(m_archive.size());
    QTest::newRow("part file cannot be continued") << "part is a folder" << "خطا در ادامه فایل قبلی" << false
                                                   << qint64(-1);
    QTest::newRow("part file cannot be made") << "no folder" << "خطا در ساخت فایل جدید" << false << qint64(-1);
    QTest::newRow("address with a hidden separator") << "url ..%2F" << serverDataError << false << qint64(-1);
    QTest::newRow("address of a folder") << "url /" << serverDataError << false << qint64(-1);
    QTest::newRow("address with a wildcard") << "url *" << serverDataError << false << qint64(-1);
}

// The rows share all checks: one outcome with the right error, whether a request was made, what is
// left of the part file, and an untouched card.
void TestDownloadAndInstaller::downloadFailures()
{
    QFETCH(QString, setup);
    QFETCH(QString, error);
    QFETCH(bool, asked);
    QFETCH(qint64, partSize);
    const QStringList cardBefore = listTree(m_card);
    _DownloadAndInstaller d;
    Recorder recorder;
    setUp(d, recorder);
    if (setup == "missing") {
        d.DownloadUrl = url("/absent.7z");
    } else if (setup == "silent") {
        standin::Behaviour silent;
        silent.kind = standin::Behaviour::Silent;
        m_standin.service()->setBehaviour("", silent);
        // The server stays silent, so this time-out is what ends the attempt; 300 ms keeps the
        // test short.
        d.TransferTimeoutMs = 300;
    } else if (setup == "path is a folder") {
        QVERIFY(QDir().mkpath(m_downloadPath));
    } else if (setup == "part is a folder") {
        QVERIFY(QDir().mkpath(m_downloadPath + ".part"));
    } else if (setup == "no folder") {
        d.DownloadPath = m_tmp->filePath("absent/update.7z");
    } else if (setup.startsWith("url ")) {
        // Holds for the "..%2F" row; the two other address rows replace it below.
        d.DownloadUrl = url(QStringLiteral("/a/..%2Fupdate.7z"));
        if (setup == "url /")
            d.DownloadUrl = url("/");
        else if (setup == "url *")
            d.DownloadUrl = url("/*.7z");
    }

    attempt(d, recorder);
    QCOMPARE(recorder.outcomes.first(), qMakePair(error, QString()));
    QCOMPARE(!m_standin.service()->requests().isEmpty(), asked);
    // isFile() is false for a missing path and for a folder alike, so both count as -1. The path
    // is read from the installer because one row changes it.
    const QFileInfo part(d.DownloadPath + ".part");
    QCOMPARE(part.isFile() ? part.size() : qint64(-1), partSize);
    QVERIFY(!QFileInfo(d.DownloadPath).isFile());
    QCOMPARE(listTree(m_card), cardBefore);
}

void TestDownloadAndInstaller::tricklingServerAbandoned()
{
    // A byte every 5 ms keeps the transfer time-out at bay for ever.
    standin::Behaviour slow;
    slow.kind = standin::Behaviour::Slow;
    slow.intervalMs = 5;
    m_standin.service()->setBehaviour("", slow);
    const QStringList cardBefore = listTree(m_card);
    _DownloadAndInstaller d;
    Recorder recorder;
    setUp(d, recorder);
    // A byte every 5 ms makes about 200 bytes in a second, far below the 100000 asked for, so the
    // rate check has to end the attempt.
    d.LowestDownloadRate = {100000, 1000};
    // Silences the message and requires it as well: Qt Test fails the test if no critical message
    // matches the pattern.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("^download too slow: \\d+ bytes in [0-9.]+ seconds, fewer than 100000$"));
    attempt(d, recorder);
    QCOMPARE(recorder.outcomes.first(), qMakePair(downloadError, QString()));
    QVERIFY(!QFileInfo(m_downloadPath).exists());
    QVERIFY(m_archive.startsWith(readFile(m_downloadPath + ".part")));
    QCOMPARE(listTree(m_card), cardBefore);
}

// Only a total equal to the size of the part file proves that the download is complete. The signed
// row holds the right number, but a lenient number parser would accept "+" and digits, so it must
// be refused for its form.
void TestDownloadAndInstaller::rangeAnsweredNotSatisfiable_data()
{
    QTest::addColumn<QByteArray>("contentRange");  // %SIZE%: the archive's
    QTest::addColumn<bool>("complete");
    QTest::newRow("the part file is the whole archive") << QByteArray("bytes */%SIZE%") << true;
    QTest::newRow("a total of another size") << QByteArray("bytes */1000000") << false;
    QTest::newRow("no total") << QByteArray("bytes */*") << false;
    QTest::newRow("a signed total") << QByteArray("bytes */+%SIZE%") << false;
}

void TestDownloadAndInstaller::rangeAnsweredNotSatisfiable()
{
    // A part file that already holds the whole archive can only be answered
    // 416: asking again would never end.
    QFETCH(QByteArray, contentRange);
    QFETCH(bool, complete);
    QVERIFY(writeFile(m_downloadPath + ".part", m_archive));
    standin::Behaviour answer;
    answer.kind = standin::Behaviour::Raw;
    answer.raw = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: "
        + QByteArray(contentRange).replace("%SIZE%", QByteArray::number(m_archive.size()))
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    m_standin.service()->setBehaviour("", answer);
    const QStringList cardBefore = listTree(m_card);
    _DownloadAndInstaller d;
    Recorder recorder;
    setUp(d, recorder);
    attempt(d, recorder);
    // Exactly one request, starting just past the last byte of the archive. A retry after the 416
    // would add a second entry.
    QCOMPARE(ranges(), QList<QByteArray>{"bytes=" + QByteArray::number(m_archive.size()) + "-"});
    QCOMPARE(recorder.outcomes.first(), complete ? qMakePair(QString(), success) : qMakePair(downloadError, QString()));
    // If complete, the part file has become the archive; if not, it is kept with its contents
    // unchanged.
    QCOMPARE(readFile(complete ? m_downloadPath : m_downloadPath + ".part"), m_archive);
    QCOMPARE(QFile::exists(m_downloadPath + ".part"), !complete);
    QCOMPARE(listTree(m_card), complete ? installedCard : cardBefore);
}

// An empty error means success. The archive is kept after most failures so the next attempt needs
// no download; a digest mismatch deletes it, since installing the same file again could only fail
// the same way.
void TestDownloadAndInstaller::installOutcomes_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("md5");  // %MD5%: the archive's own
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("archiveKept");
    QTest::addColumn<bool>("installed");
    QTest::newRow("digest in capitals with blanks") << "" << " %MD5% " << "" << true << true;
    QTest::newRow("no digest from the server") << "" << "" << serverDataError << true << false;
    QTest::newRow("digest mismatch") << "" << "0123456789abcdef0123456789abcdef" << mismatchError << false << false;
    QTest::newRow("archive gone") << "no archive" << "%MD5%" << "فایل دانلود نشده است" << false << false;
    // The digest is computed from the damaged file itself, so it passes the digest check and the
    // failure comes from the extraction.
    QTest::newRow("damaged archive") << "damaged" << "%MD5%" << extractError << true << false;
    QTest::newRow("card never comes back") << "card away" << "%MD5%" << prepareError << true << false;
    QTest::newRow("card back after a while") << "card away 1s" << "%MD5%" << "" << true << true;
    QTest::newRow("no disk check program") << "no chkdsk" << "%MD5%" << prepareError << true << false;
    QTest::newRow("disk check crashes") << "chkdsk crashes" << "%MD5%" << "خطا در اسکن دیسک" << true << false;
    QTest::newRow("no copier for the copy method") << "copy method 9" << "%MD5%" << extractError << true << false;
}

void TestDownloadAndInstaller::installOutcomes()
{
    QFETCH(QString, setup);
    QFETCH(QString, md5);
    QFETCH(QString, error);
    QFETCH(bool, archiveKept);
    QFETCH(bool, installed);
    QByteArray archive = m_archive;
    if (setup == "damaged")
        archive = "not an archive";
    if (setup != "no archive")
        QVERIFY(writeFile(m_downloadPath, archive));
    // Done after the file is written, since the digest is that of the file on disk. The capitals
    // apply to every row with the placeholder, so each of them also relies on a comparison that
    // ignores case.
    md5.replace("%MD5%", Utility::FileMd5(m_downloadPath).toUpper());
    if (setup == "card away") {
        CardWaits waits = cardWaits();
        waits.comebackMs = 300;
        setCardWaits(waits);
        // An hour ahead, far beyond the 300 ms the installer waits for the card in this row.
        setCard({{"notReadyUntil", inMs(3600000)}});
    } else if (setup == "card away 1s") {
        setCard({{"notReadyUntil", inMs(1000)}});
    } else if (setup == "no chkdsk") {
        // This folder is never created, so the check program cannot be found in it.
        qputenv("windir", m_tmp->filePath("windir").toUtf8());
    } else if (setup == "chkdsk crashes") {
        QVERIFY(QDir().mkpath(m_tmp->filePath("windir/system32")));
        // The script kills itself with a segmentation fault, so the process counts as crashed,
        // which differs from ending with an error code or not starting at all.
        QVERIFY(!writeScript(m_tmp->filePath("windir/system32/chkdsk"), "kill -SEGV $$").isEmpty());
        qputenv("windir", m_tmp->filePath("windir").toUtf8());
    } else if (setup == "copy method 9") {
        copyMethod = 9;
    }
    // Taken after the row's own preparations, so those do not count as changes made by the
    // installer.
    const QStringList cardBefore = listTree(m_card);
    const QStringList tempBefore = tempEntries();

    _DownloadAndInstaller d;
    Recorder recorder;
    setUp(d, recorder);
    d.ExpectedMd5 = md5;
    if (setup == "no archive") {
        // StartDownload() would fetch the missing archive, so this row enters at the step after a
        // download that reported no error. The outcome arrives through the event loop, hence after
        // attempt() has taken its count.
        d.DownloadFinished(QString());
        attempt(d, recorder, false);
    } else {
        attempt(d, recorder);
    }
    QCOMPARE(recorder.outcomes.first(), qMakePair(error, error.isEmpty() ? success : QString()));
    // An archive already at the download path is used as it is: StartDownload() goes on to the
    // installation without asking the server.
    QCOMPARE(m_standin.service()->requests().size(), 0);
    QCOMPARE(QFileInfo(m_downloadPath).isFile(), archiveKept);
    QCOMPARE(listTree(m_card), installed ? installedCard : cardBefore);
    QCOMPARE(tempEntries(), tempBefore);
}

// Received and total describe the current answer only, and the offset is added to both. Resumed
// after 1 MiB, 0.25 of 2 MiB becomes 1.25 of 3 MiB, or 5/12. A fraction of -1 means that no total
// is known; the size line then shows the received amount alone.
void TestDownloadAndInstaller::progressAndSizeLines_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("received");  // then one byte more
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QStringList>("sizeLines");
    const qint64 MiB = 1048576;
    QTest::newRow("1.25 of 3 MiB") << qint64(0) << MiB * 5 / 4 << 3 * MiB << 5.0 / 12
                                   << QStringList{"1.25 MB / 3.00 MB"};
    QTest::newRow("resumed after 1 MiB") << MiB << MiB / 4 << 2 * MiB << 5.0 / 12
                                         << QStringList{"1.25 MB / 3.00 MB"};
    QTest::newRow("no length given") << qint64(0) << MiB * 5 / 4 << qint64(-1) << -1.0
                                     << QStringList{"1.25 MB"};
    QTest::newRow("resumed, no length given") << MiB << MiB / 4 << qint64(-1) << -1.0
                                              << QStringList{"1.25 MB"};
    QTest::newRow("empty answer") << qint64(0) << qint64(0) << qint64(0) << -1.0 << QStringList();
    // The first size line comes once more than 51200 - 10000 bytes are counted.
    QTest::newRow("first size line") << qint64(0) << qint64(41200) << qint64(100000) << 0.412
                                     << QStringList{"0.04 MB / 0.10 MB"};
    // A length that does not fit with the offset is no total at all.
    QTest::newRow("length near 2^63, resumed") << MiB << MiB / 4 << std::numeric_limits<qint64>::max() - 10 << -1.0
                                               << QStringList{"1.25 MB"};
    // 3 GiB on disk plus 1 GiB received is 4 GiB of 5, hence 0.8. Sizes held in 32 bits would
    // overflow here.
    QTest::newRow("beyond 4 GiB") << 3 * 1024 * MiB << 1024 * MiB << 2 * 1024 * MiB << 0.8
                                  << QStringList{"4096.00 MB / 5120.00 MB"};
}

void TestDownloadAndInstaller::progressAndSizeLines()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(double, fraction);
    QFETCH(QStringList, sizeLines);
    _DownloadAndInstaller d;
    // Set directly, as no download runs in this test; the slot adds it to the numbers it is given.
    d.ResumeOffset = offset;
    // The installer's thread is never started, so the slot and its signals run directly on the
    // test's thread and the spies are filled as soon as the calls return.
    QSignalSpy fractions(&d, &_DownloadAndInstaller::ProgressChangedDouble);
    QSignalSpy statuses(&d, &_DownloadAndInstaller::StatusChanged);
    // The second report stays within the same whole percent.
    for (qint64 r : {received, received + 1})
        QVERIFY(QMetaObject::invokeMethod(&d, "updateDownloadProgress", Q_ARG(qlonglong, r),
                                          Q_ARG(qlonglong, total)));
    // Two reports but one signal: the extra byte does not reach a new whole percent.
    QCOMPARE(fractions.size(), 1);
    QVERIFY2(qAbs(fractions.at(0).at(0).toDouble() - fraction) < 1e-4,
             qPrintable(QString::number(fractions.at(0).at(0).toDouble())));
    QStringList lines;
    for (const auto &args : statuses)
        lines << args.at(0).toString();
    // In the "first size line" row the single line comes from the second report: 41200 is not more
    // than 51200 - 10000, but 41201 is.
    QCOMPARE(lines, sizeLines);
}

void TestDownloadAndInstaller::removeFiles()
{
    const QString a = m_tmp->filePath("a"), c = m_tmp->filePath("c");
    const QString folder = m_tmp->filePath("b");  // a folder is no file to delete
    QVERIFY(writeFile(a, "a"));
    QVERIFY(writeFile(c, "c"));
    QVERIFY(writeFile(folder + "/inside", "b"));
    // The files are handled in order and the first failure ends the work: a is deleted, the folder
    // is refused, and c is never reached.
    QVERIFY(!_DownloadAndInstaller::RemoveFiles({a, folder, c}));
    QVERIFY(!QFile::exists(a));
    QVERIFY(QFile::exists(folder + "/inside"));
    QVERIFY(QFile::exists(c));
    QVERIFY(_DownloadAndInstaller::RemoveFiles({c}));
    QVERIFY(!QFile::exists(c));
    // Nothing to delete counts as success.
    QVERIFY(_DownloadAndInstaller::RemoveFiles({}));
}

// The plain suffix and number 0 are both taken, so the file must get number 1. Existing backups
// are never overwritten, and a missing file is reported as a failure.
void TestDownloadAndInstaller::renameExeAside()
{
    const QString exe = m_tmp->filePath("Velmor.exe");
    QVERIFY(writeFile(exe, "exe"));
    QVERIFY(writeFile(exe + ".original", "first"));
    QVERIFY(writeFile(exe + ".0.original", "second"));
    QVERIFY(_DownloadAndInstaller::RenameExeAside(exe));
    QVERIFY(!QFile::exists(exe));
    QCOMPARE(readFile(exe + ".1.original"), QByteArray("exe"));
    QCOMPARE(readFile(exe + ".original"), QByteArray("first"));
    QVERIFY(!_DownloadAndInstaller::RenameExeAside(m_tmp->filePath("absent.exe")));
}

// A length of zero or less gives an empty name. The letters run from A to Y, without Z; over 500
// letters a stray Z or other character would almost surely show up.
void TestDownloadAndInstaller::randomName()
{
    QCOMPARE(_DownloadAndInstaller::RandomName(0), QString());
    QCOMPARE(_DownloadAndInstaller::RandomName(-3), QString());
    const QString name = _DownloadAndInstaller::RandomName(500);
    QCOMPARE(name.size(), 500);
    QVERIFY2(QRegularExpression("^[A-Y]+$").match(name).hasMatch(), qPrintable(name));
}

void TestDownloadAndInstaller::extractWith7zip()
{
    _DownloadAndInstaller d;
    const QString out = m_tmp->filePath("out");
    QVERIFY(QDir().mkpath(out));
    QVERIFY(d.ExtractWith7zip(m_files.filePath("update.7z"), out));
    QCOMPARE(listTree(out), QStringList({"Map/", "Map/a.kf 300000", "Velmor.exe 7"}));
    // The process is a child of the installer, so it is deleted along with it and must not be
    // deleted separately.
    QCOMPARE(d.SevenZipProcess->parent(), &d);

    // 7-Zip ends in time but fails: no success.
    QVERIFY(writeFile(m_tmp->filePath("bad.7z"), "not an archive"));
    QVERIFY(!d.ExtractWith7zip(m_tmp->filePath("bad.7z"), m_tmp->filePath("out2")));
}

// Provides an application object without a GUI, which is enough for the event loop that the queued
// signals and the network need. The include after it is required because classes with Q_OBJECT are
// defined in this source file.
QTEST_GUILESS_MAIN(TestDownloadAndInstaller)
#include "tst_downloadandinstaller.moc"
