// News line, banners, the newer-updater check and notice and the new-release
// balloon, against the stand-in service on a thread of its own.
#include "ui/mainwindow2.h"

#include "core/appglobals.h"
#include "core/messagebox.h"
#include "core/metatypes.h"
#include "core/stringdownloader.h"
#include "core/utility.h"
#include "core/website.h"
#include "service/serviceclient.h"
#include "standins/service/standinthread.h"
#include "ui/bannerdownloader.h"
#include "ui/form/mainform.h"
#include "testfiles.h"
#include "ui/windowtesting.h"

#include <QImageReader>
#include <QtTest>

#include <memory>

namespace {

// Saves a plain green picture; each call uses different dimensions, so a test can later tell from
// the size alone which picture the label shows. QVERIFY in a helper returns only from the helper,
// so after a failed save the caller still runs on, with the failure recorded.
void writePicture(const QString &path, QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(path, format));
}

// A complete PNG file of 69 bytes whose header claims 20000 x 20000 pixels
// (1.6 GB once decoded).
const QByteArray hugePicture("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x4e\x20\x00\x00"
                             "\x4e\x20\x08\x02\x00\x00\x00\x6c\x12\xd1\x6e\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c"
                             "\x63\x60\xa0\x0c\x00\x00\x00\x40\x00\x01\xb7\x34\x7c\xef\x00\x00\x00\x00\x49\x45\x4e"
                             "\x44\xae\x42\x60\x82",
                             69);

// Hidden files are listed too, so a leftover under a dotted name would also fail a comparison.
// entryList sorts by name, which lets tests compare with a fixed order such as one.png, two.jpg; a
// folder that does not exist gives an empty list.
QStringList writtenBanners()
{
    return QDir(Utility::BannerFolder()).entryList(QDir::Files | QDir::Hidden);
}

// The window keeps the name of the last announced release here. Tests read it back, seed it, or
// put a folder in its place.
QString versionFile()
{
    return Utility::DataPath() + "/map-ver.txt";
}

} // namespace

// Each test loads a catalogue or a behaviour into the shared service, builds a fresh MainWindow2,
// calls one of its entry points and inspects the label, the banner folder, the fake tray or the
// recorded requests. News and banners arrive asynchronously and need the QTRY macros, while the
// results of checkLatestUpdate are compared as soon as it returns. The service and the served
// files live for the whole run; init and cleanup reset the rest, except the catalogue, which a
// test must set before it relies on it.
class NewsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newsLinkAndBanners();
    void newsTextsArePlain_data();
    void newsTextsArePlain();
    void emptyTitleKeepsNewsLine();
    void emptyAnswersAreRetried_data();
    void emptyAnswersAreRetried();
    void bannerNames_data();
    void bannerNames();
    void cutBannerLeavesNoFile();
    void rotationWithoutBanners();
    void oversizedBannersRefused_data();
    void oversizedBannersRefused();
    void keptBannerCheckedBeforeShown_data();
    void keptBannerCheckedBeforeShown();

    void updaterFlag_data();
    void updaterFlag();
    void releaseAnnouncedOnce();
    void releaseAnnouncedInEnglish();
    void noBalloonNoVersionFile_data();
    void noBalloonNoVersionFile();
    void unreadableVersionFile();
    void failedCheckChangesNothing_data();
    void failedCheckChangesNothing();

    void pleaseUpdateNotice_data();
    void pleaseUpdateNotice();

private:
    // Number of recorded requests that were plain file fetches, which here means banner downloads.
    int fileRequests() const;
    // News of agent "1" with the given parts.
    void setNews(const QString &title, const QString &link, const QStringList &banners);
    // Publishes a map release name and an updater version for checkLatestUpdate; a test passes an
    // empty string for the half it does not exercise.
    void setLatest(const QString &map, const QString &updater);

    std::unique_ptr<standin::StandinThread> service;
    // Root of what the service serves: banners/one.png in here is fetched as
    // {base}/banners/one.png.
    QTemporaryDir files;
    // The global trayIcon points at this member during a test, so cleanup has to reset that
    // pointer before the object goes away.
    platform::FakeTray tray;
};

// Prepares the served pictures once, then starts the service and points the program at it. The
// address is only known after start(), and it must be in the environment before a test makes its
// first call.
void NewsTest::initTestCase()
{
    RegisterMetaTypes();
    QVERIFY(files.isValid());
    // QImage::save does not create folders, so this has to exist before the first picture is
    // written.
    QVERIFY(QDir().mkpath(files.filePath("banners")));
    writePicture(files.filePath("banners/one.png"), QSize(40, 30), "png");
    writePicture(files.filePath("banners/two.jpg"), QSize(50, 20), "jpg");
    // The blank in the name makes the address need %20, which tests that the stored name is the
    // decoded one.
    writePicture(files.filePath("banners/a b.png"), QSize(60, 10), "png");
    writePicture(files.filePath("banners/escape.png"), QSize(10, 10), "png");
    // Exactly maxSide wide, so the tests that keep this picture also prove that the bound itself
    // is still allowed.
    writePicture(files.filePath("banners/wide.png"), QSize(bannerDownloader::maxSide, 90), "png");
    QVERIFY(writeTestFile(files.filePath("banners/huge.png"), hugePicture));
    // The name ends in .png but the content is text, so a check that looked at the extension alone
    // would let it through.
    QVERIFY(writeTestFile(files.filePath("banners/text.png"), "<html>not a picture</html>"));
    // A small picture followed by megabytes: within the pixel bound, beyond the file bound.
    QVERIFY(writeTestFile(files.filePath("banners/long.png"),
                          readTestFile(files.filePath("banners/escape.png"))
                              + QByteArray(int(bannerDownloader::defaultMaxBytes), '\0')));
    service = std::make_unique<standin::StandinThread>();
    QVERIFY(service->start());
    service->service()->setFilesFolder(files.path());
    qputenv("VELMOR_SERVICE_URL", service->service()->endpointUrl().toUtf8());
    service::setCallTimeoutSeconds(5);
    // A short retry delay lets several retries happen well within the default five seconds a QTRY
    // macro waits.
    MainWindow2::newsRetryMs = 20;
}

// Runs before each test and each data row. Banners and the version file must go because the
// program treats them as memory of earlier runs: a banner already present is not fetched again and
// a stored release is not announced again.
void NewsTest::init()
{
    QDir(Utility::BannerFolder()).removeRecursively();
    QFile::remove(versionFile());
    // Request counts in the tests are absolute numbers, so the record has to start empty.
    service->service()->clearRequests();
    service->service()->clearBehaviours();
    tray.messages.clear();
    tray.available = true;
    tray.messagesSupported = true;
    ::trayIcon = &tray;
    pleaseUpdateFlag = false;
    // From here until stopScripting in cleanup, message boxes take their answers from the test
    // rather than from a user.
    MessageBox::scriptAnswers();
}

// Runs after failed tests as well, so a changed Windows version or a null tray cannot leak into
// the next row.
void NewsTest::cleanup()
{
    ::trayIcon = nullptr;
    MessageBox::stopScripting();
    qunsetenv("VELMOR_WINDOWS_VERSION");
    // unreadableVersionFile leaves a folder at this path, which QFile::remove cannot delete. For
    // an ordinary file this call does nothing and the next line removes it.
    QDir(versionFile()).removeRecursively();
    QFile::remove(versionFile());
}

// Service calls are recorded with an operation name and file fetches without one. A news check
// that brings two new banners therefore records three requests, of which this counts 2.
int NewsTest::fileRequests() const
{
    int count = 0;
    for (const standin::RecordedRequest &request : service->service()->requests())
        if (request.operation.isEmpty())
            ++count;
    return count;
}

// Replaces the whole catalogue, so anything a former setLatest published is gone. The service puts
// its own address in place of {base}.
void NewsTest::setNews(const QString &title, const QString &link, const QStringList &banners)
{
    standin::Catalogue catalogue;
    catalogue.newsByAgent.insert("1", {title, link, banners});
    service->service()->setCatalogue(catalogue);
}

// hasLatestUpdate is set even when both strings are empty: that is an answer with empty values,
// unlike the default catalogue used by failedCheckChangesNothing.
void NewsTest::setLatest(const QString &map, const QString &updater)
{
    standin::Catalogue catalogue;
    catalogue.hasLatestUpdate = true;
    catalogue.latestUpdateVersion = map;
    catalogue.latestUpdatorVersion = updater;
    service->service()->setCatalogue(catalogue);
}

// Follows one news answer from the request to the label, the banner files, the rotation and the
// opened link, then repeats the check to show that existing banners cost no request.
void NewsTest::newsLinkAndBanners()
{
    setNews("خبر تازه", "{base}/news?id=1&page=2", {"{base}/banners/one.png", "{base}/banners/two.jpg"});
    UrlCatcher urls;
    MainWindow2 window;
    window.CheckNewsUpdate();

    const QString base = service->service()->baseUrl();
    // The ampersand of the address must appear as &amp; inside the href, while the link signal
    // further down carries the plain address.
    QTRY_COMPARE(mainWindowUi->lbl_news->text(),
                 "<a href=\"" + base + "/news?id=1&amp;page=2\">خبر تازه</a>");
    QCOMPARE(mainWindowUi->lbl_news->textFormat(), Qt::RichText);
    // 13 is 1 + 4 + 8 in Qt's flags: text selectable by mouse, links usable by mouse and links
    // usable by keyboard, together Qt::TextBrowserInteraction.
    QCOMPARE(int(mainWindowUi->lbl_news->textInteractionFlags()), 13);
    QCOMPARE(service->service()->requests().first().fields.value("id"), QString("1"));
    QTRY_COMPARE(writtenBanners(), QStringList({"one.png", "two.jpg"}));
    // Downloaders are children of the window and disappear when done, so an empty list means that
    // no download is still running.
    QTRY_VERIFY(window.findChildren<bannerDownloader *>().isEmpty());

    // The rotation shows one of them.
    window.rotate_banner();
    // Which banner the rotation picks is not fixed, so the test accepts the size of either one.
    const QSize shown = mainWindowUi->lblBanner->pixmap(Qt::ReturnByValue).size();
    QVERIFY2(shown == QSize(40, 30) || shown == QSize(50, 20), qPrintable(QString::number(shown.width())));

    // The link opens the web page.
    emit mainWindowUi->lbl_news->linkActivated(base + "/news?id=1&page=2");
    QCOMPARE(urls.urls, QList<QUrl>{QUrl(base + "/news?id=1&page=2")});

    // Banners already there are not fetched again.
    QCOMPARE(fileRequests(), 2);
    service->service()->clearRequests();
    setNews("خبر دوم", "", {"{base}/banners/one.png", "{base}/banners/two.jpg"});
    window.CheckNewsUpdate();
    // The new title proves that the second answer was handled. Without this wait the next two
    // checks could pass before any download had a chance to start.
    QTRY_COMPARE(mainWindowUi->lbl_news->text(), QString("خبر دوم"));
    QTRY_VERIFY(window.findChildren<bannerDownloader *>().isEmpty());
    QCOMPARE(fileRequests(), 0);
    // Each news request is freed once answered.
    QTRY_VERIFY(window.findChildren<StringDownloader *>().isEmpty());
}

void NewsTest::newsTextsArePlain_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("opens");
    // The title is rich text only so that its paragraph takes its own
    // direction: whatever markup it carries is shown as written.
    QTest::newRow("markup in the title") << "<img src=x> & <b>bold</b>" << "http://127.0.0.1/n"
                                         << "<a href=\"http://127.0.0.1/n\">&lt;img src=x&gt; &amp; &lt;b&gt;bold&lt;/b&gt;</a>"
                                         << true;
    // The quote becomes &quot; and so stays inside the href value; the address still begins with
    // http, so it counts as a web page.
    QTest::newRow("quote in the link") << "خبر" << "http://127.0.0.1/n\" onclick=\"x"
                                       << "<a href=\"http://127.0.0.1/n&quot; onclick=&quot;x\">خبر</a>" << true;
    // Without a web address the title is shown alone, with no anchor around it.
    QTest::newRow("script link") << "خبر" << "javascript:alert(1)" << "خبر" << false;
    // Escaping does not depend on there being a link: the title's tags are shown as text here too.
    QTest::newRow("file link") << "<b>خبر</b>" << "file:///etc/passwd" << "&lt;b&gt;خبر&lt;/b&gt;" << false;
    QTest::newRow("no link") << "خبر" << "" << "خبر" << false;
}

void NewsTest::newsTextsArePlain()
{
    QFETCH(QString, title);
    QFETCH(QString, link);
    QFETCH(QString, shown);
    QFETCH(bool, opens);
    setNews(title, link, {});
    UrlCatcher urls;
    MainWindow2 window;
    window.CheckNewsUpdate();
    QTRY_COMPARE(mainWindowUi->lbl_news->text(), shown);
    QCOMPARE(mainWindowUi->lbl_news->textFormat(), Qt::RichText);
    QVERIFY(!mainWindowUi->lbl_news->openExternalLinks());

    // Whatever reaches the link slot, only a web page is opened.
    emit mainWindowUi->lbl_news->linkActivated(link);
    // The signal is emitted by hand with the raw link, so the slot is tested on its own even for
    // rows where the label offers no link to click.
    QCOMPARE(urls.urls.size(), opens ? 1 : 0);
    QTRY_VERIFY(window.findChildren<bannerDownloader *>().isEmpty());
    QCOMPARE(fileRequests(), 0);
}

void NewsTest::emptyTitleKeepsNewsLine()
{
    setNews("", "{base}/news", {"{base}/banners/one.png"});
    MainWindow2 window;
    // Set after the window is built, because mainWindowUi belongs to the window just created.
    mainWindowUi->lbl_news->setText("earlier news");
    window.CheckNewsUpdate();
    // The arriving banner shows that the answer was processed; only then does an unchanged news
    // line mean anything.
    QTRY_COMPARE(writtenBanners(), QStringList{"one.png"});
    QCOMPARE(mainWindowUi->lbl_news->text(), QString("earlier news"));
}

void NewsTest::emptyAnswersAreRetried_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("empty body") << int(standin::Behaviour::Reply);
    QTest::newRow("connection closed") << int(standin::Behaviour::Close);
}

// Makes the news call fail repeatedly, then lets it succeed, and checks that retrying goes on
// until news comes and stops there.
void NewsTest::emptyAnswersAreRetried()
{
    QFETCH(int, kind);
    standin::Behaviour empty;
    empty.kind = standin::Behaviour::Kind(kind);
    empty.status = 200;
    empty.contentType = "text/xml";
    // Behaviours are keyed by operation name and take precedence over the catalogue, so the title
    // set next stays hidden until they are cleared.
    service->service()->setBehaviour("GetNews_BannerByAgent", empty);
    setNews("سرانجام", "", {});

    MainWindow2 window;
    window.CheckNewsUpdate();
    // Three requests are the first one and at least two retries, so a single second attempt would
    // not be enough.
    QTRY_VERIFY(service->service()->requests().size() >= 3);

    service->service()->clearBehaviours();
    QTRY_COMPARE(mainWindowUi->lbl_news->text(), QString("سرانجام"));
    // Once news came, no further request.
    const int asked = service->service()->requests().size();
    // With the delay of 20 ms this waits 200 ms, room for ten more retries if the timer were still
    // running.
    QTest::qWait(10 * MainWindow2::newsRetryMs);
    QCOMPARE(service->service()->requests().size(), asked);
}

void NewsTest::bannerNames_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("decoded name") << QStringList{"{base}/banners/a%20b.png"} << QStringList{"a b.png"};
    // Decoded, the last part reads ../../../escape.png. The test expects the banner to be dropped,
    // not stored under a shortened name.
    QTest::newRow("climbing name") << QStringList{"{base}/banners/..%2F..%2F..%2Fescape.png"} << QStringList{};
    // The address ends in a slash, so there is no file name to store a banner under.
    QTest::newRow("folder address") << QStringList{"{base}/banners/"} << QStringList{};
    QTest::newRow("not found") << QStringList{"{base}/banners/missing.png"} << QStringList{};
    // A local file that exists: only web addresses are fetched.
    QTest::newRow("not a web address") << QStringList{QUrl::fromLocalFile(files.filePath("banners/escape.png")).toString()}
                                       << QStringList{};
    // A failed download must not stop the others of the same answer.
    QTest::newRow("one bad among good") << QStringList{"{base}/banners/missing.png", "{base}/banners/two.jpg"}
                                        << QStringList{"two.jpg"};
}

void NewsTest::bannerNames()
{
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, written);
    setNews("خبر", "", addresses);
    MainWindow2 window;
    window.CheckNewsUpdate();
    // The title comes with the same answer that starts the downloads.
    QTRY_COMPARE(mainWindowUi->lbl_news->text(), QString("خبر"));
    QTRY_VERIFY(window.findChildren<bannerDownloader *>().isEmpty());
    // Compared only once the downloaders are gone, so a file that was written late would still be
    // noticed.
    QCOMPARE(writtenBanners(), written);
    // Nothing lands beside the banner folder.
    QVERIFY(!QFileInfo::exists(Utility::DataPath() + "/escape.png"));
    QVERIFY(!QFileInfo::exists(QFileInfo(Utility::DataPath()).path() + "/escape.png"));
}

void NewsTest::cutBannerLeavesNoFile()
{
    setNews("خبر", "", {"{base}/banners/one.png"});
    standin::Behaviour normal;
    // Gives the news call an entry of its own, so that the cut answer registered below reaches
    // only the banner fetch and the title still arrives.
    service->service()->setBehaviour("GetNews_BannerByAgent", normal);
    standin::Behaviour cut;
    cut.kind = standin::Behaviour::Raw;
    // The header promises 5000 bytes but only 6 follow, so the transfer ends early despite its
    // status of 200.
    cut.raw = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5000\r\n\r\n\x89PNG\r\n";
    service->service()->setBehaviour("", cut);

    MainWindow2 window;
    window.CheckNewsUpdate();
    QTRY_COMPARE(mainWindowUi->lbl_news->text(), QString("خبر"));
    // Makes sure the banner was really asked for; otherwise an empty folder would prove nothing.
    QTRY_COMPARE(fileRequests(), 1);
    QTRY_VERIFY(window.findChildren<bannerDownloader *>().isEmpty());
    QCOMPARE(writtenBanners(), QStringList());
}

void NewsTest::rotationWithoutBanners()
{
    MainWindow2 window;
    // The folder exists but is empty, which is the case where the rotation falls back to the
    // built-in picture.
    QVERIFY(QDir().mkpath(Utility::BannerFolder()));
    window.rotate_banner();
    QCOMPARE(mainWindowUi->lblBanner->pixmap(Qt::ReturnByValue).toImage(),
             QPixmap(":/new/Resources/banner.jpg").toImage());
}

// Only a picture file of a bounded size and pixel size is kept: its header is
// read before anything is decoded.
void NewsTest::oversizedBannersRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kept");
    QTest::newRow("wide picture within the bounds") << "wide.png" << true;
    QTest::newRow("picture of 20000 x 20000 pixels") << "huge.png" << false;
    // Its header describes a picture of only 10 x 10 pixels, so the byte limit alone has to refuse
    // it.
    QTest::newRow("file beyond its size bound") << "long.png" << false;
    QTest::newRow("not a picture") << "text.png" << false;
}

void NewsTest::oversizedBannersRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, kept);
    setNews("خبر", "", {"{base}/banners/" + name});
    MainWindow2 window;
    window.CheckNewsUpdate();
    QTRY_COMPARE(mainWindowUi->lbl_news->text(), QString("خبر"));
    // The refused files are requested as well: the decision is made on what arrives, not on the
    // address.
    QTRY_COMPARE(fileRequests(), 1);
    QTRY_VERIFY(window.findChildren<bannerDownloader *>().isEmpty());
    QCOMPARE(writtenBanners(), kept ? QStringList{name} : QStringList{});
}

// A banner kept from an earlier run (or put there by hand) is checked the same
// way before it is shown; one that fails is deleted, so that it is not tried
// again at every rotation and start.
void NewsTest::keptBannerCheckedBeforeShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("shown");
    QTest::newRow("picture of 20000 x 20000 pixels") << "a.png" << "huge.png" << false;
    QTest::newRow("not a picture") << "b.jpg" << "text.png" << false;
    // The content is PNG under a .jpg name. It is shown because the kind is taken from the data
    // and not from the extension.
    QTest::newRow("a picture named as another kind") << "c.jpg" << "one.png" << true;
    QTest::newRow("wide picture within the bounds") << "d.png" << "wide.png" << true;
}

void NewsTest::keptBannerCheckedBeforeShown()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(bool, shown);
    MainWindow2 window;
    const QString path = Utility::BannerFolder() + "/" + name;
    // Written straight into the banner folder, bypassing the downloader, so the check under test
    // is the one made by rotate_banner.
    QVERIFY(writeTestFile(path, readTestFile(files.filePath("banners/" + file))));
    // Snapshot of the label before the rotation; a refused banner must leave exactly this picture
    // in place.
    const QImage before = mainWindowUi->lblBanner->pixmap(Qt::ReturnByValue).toImage();
    window.rotate_banner();
    const QImage after = mainWindowUi->lblBanner->pixmap(Qt::ReturnByValue).toImage();
    // One flag covers both outcomes: a banner that is shown stays on disk and one that is refused
    // is deleted.
    QCOMPARE(QFileInfo::exists(path), shown);
    if (shown)
        QCOMPARE(after.size(), QImageReader(files.filePath("banners/" + file)).size());
    else
        QCOMPARE(after, before);
}

void NewsTest::updaterFlag_data()
{
    QTest::addColumn<QString>("published");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("after");
    // This program is 1.4.8.91.
    QTest::newRow("newer") << "1.4.9" << false << true;
    QTest::newRow("same") << "1.4.8.91" << true << false;
    QTest::newRow("older") << "1.4.8" << true << false;
    // Text that is no version counts as not newer and clears the flag, whereas the empty answers
    // below leave it as it was.
    QTest::newRow("not a version") << "soon" << true << false;
    QTest::newRow("empty keeps set") << "" << true << true;
    QTest::newRow("empty keeps clear") << "" << false << false;
}

void NewsTest::updaterFlag()
{
    QFETCH(QString, published);
    QFETCH(bool, before);
    QFETCH(bool, after);
    // The rows are written relative to this version, so a changed program version fails here first
    // and shows that they need adjusting.
    QCOMPARE(appVersion, QString("1.4.8.91"));
    setLatest("", published);
    pleaseUpdateFlag = before;
    MainWindow2 window;
    window.checkLatestUpdate();
    QCOMPARE(pleaseUpdateFlag, after);
}

// Five checks in one window, with the number of balloons so far and the stored name compared after
// each. A repeated 2019A3 adds none, 2020B1 raises the count to 2, and 1399h2 raises it to 3.
void NewsTest::releaseAnnouncedOnce()
{
    MainWindow2 window;
    // The fourth answer wraps a known name in other words. Only 2020B1 is taken from it, so it
    // matches the stored name: the count stays at 2 and the file is unchanged.
    const QStringList reported{"2019A3", "2019A3", "2020B1", "Release 2020B1 final", "1399h2"};
    const QList<int> balloons{1, 1, 2, 2, 3};
    const QStringList stored{"2019A3", "2019A3", "2020B1", "2020B1", "1399h2"};
    for (int i = 0; i < reported.size(); ++i) {
        setLatest(reported.at(i), "");
        window.checkLatestUpdate();
        QCOMPARE(tray.messages.size(), balloons.at(i));
        QCOMPARE(QString::fromUtf8(readTestFile(versionFile())), stored.at(i));
    }
    const platform::FakeTray::Message &first = tray.messages.first();
    QCOMPARE(first.title, QString("doded ولمور"));
    QCOMPARE(first.message, QString(".آپدیت جدیدی برای ولمور منتشر شده است. در صورت تمایل به اپدیت مموری کارت ولمور، "
                                    "لطفا آن را به دستگاه متصل کرده و از برنامه ی آپدیتر استفاده نمایید\r\n"
                                    "نام نسخه ی جدید:\r\n2019A3"));
    QCOMPARE(first.icon, QSystemTrayIcon::Information);
    QCOMPARE(first.milliseconds, 100000);
}

void NewsTest::releaseAnnouncedInEnglish()
{
    // Makes the program take the system for a Windows before Vista, for which it uses its English
    // texts. cleanup unsets it again.
    qputenv("VELMOR_WINDOWS_VERSION", "0x0030");
    setLatest("2021C4", "");
    MainWindow2 window;
    window.checkLatestUpdate();
    QCOMPARE(tray.messages.size(), 1);
    QCOMPARE(tray.messages.first().title, QString("Velmor Navigation"));
    QVERIFY(tray.messages.first().message.endsWith("application.\r\nName of new version is:\r\n2021C4"));
}

void NewsTest::noBalloonNoVersionFile_data()
{
    QTest::addColumn<int>("trayState"); // 0 none, 1 no desktop tray, 2 no balloons
    QTest::newRow("no tray icon") << 0;
    QTest::newRow("no tray on the desktop") << 1;
    QTest::newRow("tray without balloons") << 2;
}

// Blocks the balloon in one of three ways, then lifts the obstacle and repeats the check with the
// same release and the same window.
void NewsTest::noBalloonNoVersionFile()
{
    QFETCH(int, trayState);
    if (trayState == 0)
        ::trayIcon = nullptr;
    tray.available = trayState != 1;
    tray.messagesSupported = trayState != 2;
    setLatest("2019A3", "");
    MainWindow2 window;
    window.checkLatestUpdate();
    QVERIFY(tray.messages.isEmpty());
    // Not marked as announced: a later check with a tray announces it.
    QVERIFY(!QFileInfo::exists(versionFile()));
    ::trayIcon = &tray;
    tray.available = true;
    tray.messagesSupported = true;
    window.checkLatestUpdate();
    QCOMPARE(tray.messages.size(), 1);
}

// When the stored name cannot be read, the release counts as not yet announced, so the balloon
// still appears.
void NewsTest::unreadableVersionFile()
{
    // A folder where the file should be cannot be read, even by root.
    QVERIFY(QDir().mkpath(versionFile()));
    setLatest("2019A3", "");
    MainWindow2 window;
    window.checkLatestUpdate();
    QCOMPARE(tray.messages.size(), 1);
}

void NewsTest::failedCheckChangesNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("fault") << int(standin::Behaviour::Fault);
    QTest::newRow("HTTP error") << int(standin::Behaviour::Reply);
    // -1 is no behaviour kind; it tells the test to use a catalogue without a latest update in
    // place of a failing reply.
    QTest::newRow("no result element") << -1;
}

// The starting values are chosen so that any change would show: the flag is set, the stored name
// is 2019A3, and the failing answers stand in front of a newer map and updater version.
void NewsTest::failedCheckChangesNothing()
{
    QFETCH(int, kind);
    if (kind < 0) {
        service->service()->setCatalogue(standin::Catalogue());
    } else {
        // If these values got past the failure, 2020B1 would cause a balloon and overwrite the
        // stored 2019A3.
        setLatest("2020B1", "9.9.9");
        standin::Behaviour failing;
        failing.kind = standin::Behaviour::Kind(kind);
        failing.status = 503;
        failing.body = "busy";
        service->service()->setBehaviour("GetLatestUpdate", failing);
    }
    QVERIFY(writeTestFile(versionFile(), "2019A3"));
    pleaseUpdateFlag = true;
    MainWindow2 window;
    window.checkLatestUpdate();
    QVERIFY(pleaseUpdateFlag);
    QVERIFY(tray.messages.isEmpty());
    QCOMPARE(QString::fromUtf8(readTestFile(versionFile())), QString("2019A3"));
}

void NewsTest::pleaseUpdateNotice_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("windowsVersion");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("opened");
    QTest::newRow("download") << "دانلود نسخه ی جدید" << QByteArray() << "اعلان" << true;
    QTest::newRow("later") << "بعدا" << QByteArray() << "اعلان" << false;
    // No answer is queued for this row, which stands for closing the box without choosing a
    // button.
    QTest::newRow("closed") << "" << QByteArray() << "اعلان" << false;
    // Only the title changes to English; the text and both buttons stay Persian, so the answer is
    // the same as in the first row.
    QTest::newRow("before Vista") << "دانلود نسخه ی جدید" << QByteArray("0x0030") << "Notification" << true;
}

void NewsTest::pleaseUpdateNotice()
{
    QFETCH(QString, answer);
    QFETCH(QByteArray, windowsVersion);
    QFETCH(QString, title);
    QFETCH(bool, opened);
    if (!windowsVersion.isEmpty())
        qputenv("VELMOR_WINDOWS_VERSION", windowsVersion);
    UrlCatcher urls;
    MainWindow2 window;
    // The answer has to be queued beforehand, because ShowPleaseUpdate asks its question and acts
    // on the reply before it returns.
    if (!answer.isEmpty())
        MessageBox::addButtonAnswer(answer);
    window.ShowPleaseUpdate();

    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().title, title);
    QCOMPARE(requests.first().icon, QMessageBox::Information);
    QCOMPARE(requests.first().text, QString("نسخه ی جدیدی از نرم افزار بروز رسان ولمور بروی وبسایت موجود است، لطفا "
                                            "نسخه ی جدید را دریافت کنید     "));
    QCOMPARE(requests.first().choices.size(), 2);
    QCOMPARE(requests.first().choices.at(0).text, QString("دانلود نسخه ی جدید"));
    QCOMPARE(requests.first().choices.at(1).text, QString("بعدا"));
    // Only the download button opens a page, the updater page of the product's site; choosing
    // later or closing the box opens none.
    QCOMPARE(urls.urls, opened ? QList<QUrl>{QUrl(productWebSite() + "/updater")} : QList<QUrl>{});
}

QTEST_MAIN(NewsTest)
#include "tst_news.moc"
