/*
 * Runs StringDownloader against a local HTTP stub and checks both the request it sends and the
 * outcome it reports. A test sets the downloader's public fields first, calls StartRequest, then
 * waits on a spy for Finished, whose argument 0 is the error text and argument 1 the downloaded
 * string. Functions ending in _data supply the rows that the slot of the same base name fetches by
 * column name. The later tests cover size limits, refused and silent servers, and the release of
 * the network managers.
 */
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

#include "core/stringdownloader.h"
#include "startup/httpstub.h"

namespace {

// Port 0 lets the system pick a free port. A connection to it is refused only as long as no other
// process takes the port afterwards, so callers use it at once.
int unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when probe goes
}

} // namespace

class TestStringDownloader : public QObject {
    Q_OBJECT
private slots:
    void request_data();
    void request();
    void answer_data();
    void answer();
    void answerSize_data();
    void answerSize();
    void refusedConnection();
    void silentServerTimesOut();
    void eachCallFreesItsManager();
};

void TestStringDownloader::request_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("soapAction");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("soapHeader");

    QTest::newRow("empty method posts") << "" << "" << QByteArray("POST") << QByteArray();
    QTest::newRow("GET gets") << "GET" << "" << QByteArray("GET") << QByteArray();
    // The method is matched case-sensitively: only the exact "GET" gets, while "get" falls back to
    // POST just as an empty method does.
    QTest::newRow("lower-case get posts") << "get" << "" << QByteArray("POST") << QByteArray();
    QTest::newRow("soap action header") << "POST" << "GetNews_BannerByAgent" << QByteArray("POST")
                                        << QByteArray("\"http://tempuri.org/GetNews_BannerByAgent\"");
}

void TestStringDownloader::request()
{
    QFETCH(QString, method);
    QFETCH(QString, soapAction);
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, soapHeader);

    HttpStub server;
    QVERIFY(server.start());
    server.answer = "خبر";

    // Declared after the stub, so it is destroyed first and takes the downloader with it, even
    // when a failed check returns early.
    QObject owner;
    auto *downloader = new StringDownloader(&owner);
    QSignalSpy finished(downloader, &StringDownloader::Finished);
    downloader->url = server.url("/myservice.asmx/GetNews_BannerByAgent");
    // The Persian letters show that the body goes out as plain UTF-8, not percent-encoded, despite
    // the form content type.
    downloader->postData = QStringLiteral("id=نماینده&x=1");
    downloader->method = method;
    downloader->soapAction = soapAction;
    downloader->StartRequest();

    // The spy's wait sees only signals emitted while it runs, so a Finished emitted inside
    // StartRequest itself would fail here.
    QVERIFY(finished.wait(5000));
    QCOMPARE(server.requests.size(), 1);
    const HttpRequest &got = server.requests.first();
    QCOMPARE(got.verb, verb);
    QCOMPARE(got.path, QByteArray("/myservice.asmx/GetNews_BannerByAgent"));
    QCOMPARE(got.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(got.headers.value("soapaction"), soapHeader);
    // value() gives an empty array for a missing header too, so this check tells an absent header
    // from an empty one.
    QCOMPARE(got.headers.contains("soapaction"), !soapHeader.isEmpty());
    if (verb == "POST")
        QCOMPARE(got.body, QStringLiteral("id=نماینده&x=1").toUtf8());
    else
        QVERIFY(got.body.isEmpty());

    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), QString());
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("خبر"));
    QCOMPARE(downloader->result, QStringLiteral("خبر"));
}

void TestStringDownloader::answer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QString>("data");

    QTest::newRow("empty body") << 200 << QByteArray() << false << "";
    // The explicit length 5 keeps the bytes after the NUL; without it QByteArray would stop at
    // "ab" and the row would prove nothing.
    QTest::newRow("body cut at NUL") << 200 << QByteArray("ab\0cd", 5) << false << "ab";
    // For HTTP error statuses the body is dropped: the error text is set and the data stays empty.
    QTest::newRow("404 with body") << 404 << QByteArray("not here") << true << "";
    QTest::newRow("500 with body") << 500 << QByteArray("broken") << true << "";
}

void TestStringDownloader::answer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, isError);
    QFETCH(QString, data);

    HttpStub server;
    QVERIFY(server.start());
    server.status = status;
    server.answer = body;

    StringDownloader downloader(nullptr);
    QSignalSpy finished(&downloader, &StringDownloader::Finished);
    downloader.url = server.url("/x");
    downloader.postData = "id=1";
    downloader.StartRequest();

    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toString().isEmpty(), !isError);
    QCOMPARE(finished.at(0).at(1).toString(), data);
}

// An answer larger than the limit, announced or not, is abandoned: a
// hostile or broken server cannot fill the memory with it.
void TestStringDownloader::answerSize_data()
{
    QTest::addColumn<qint64>("limit"); // 0: the default
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<bool>("taken");
    // The limit is inclusive: 1000 bytes pass a limit of 1000, and 1001 fail.
    QTest::newRow("at the limit") << qint64(1000) << 1000 << true << true;
    QTest::newRow("announced beyond the limit") << qint64(1000) << 1001 << true << false;
    QTest::newRow("unannounced at the limit") << qint64(1000) << 1000 << false << true;
    QTest::newRow("unannounced beyond the limit") << qint64(1000) << 1001 << false << false;
    // 3 * 1024 * 1024 is 3145728 bytes, three times the default limit of 1048576.
    QTest::newRow("megabytes, default limit") << qint64(0) << 3 * 1024 * 1024 << false << false;
}

void TestStringDownloader::answerSize()
{
    QFETCH(qint64, limit);
    QFETCH(int, size);
    QFETCH(bool, announced);
    QFETCH(bool, taken);
    HttpStub server;
    QVERIFY(server.start());
    server.answer = QByteArray(size, 'a');
    server.noLength = !announced;

    StringDownloader downloader(nullptr);
    // A zero row leaves maxBytes untouched, so the default itself is put to the test.
    if (limit)
        downloader.maxBytes = limit;
    QCOMPARE(StringDownloader::defaultMaxBytes, qint64(1024 * 1024));
    QSignalSpy finished(&downloader, &StringDownloader::Finished);
    downloader.url = server.url("/x");
    downloader.StartRequest();
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 1);
    if (taken) {
        QCOMPARE(finished.at(0).at(0).toString(), QString());
        // The answer is all ASCII, so characters and bytes count the same.
        QCOMPARE(finished.at(0).at(1).toString().size(), size);
    } else {
        QCOMPARE(finished.at(0).at(0).toString(), StringDownloader::tooLargeText(downloader.maxBytes));
        QCOMPARE(finished.at(0).at(1).toString(), QString());
    }
}

void TestStringDownloader::refusedConnection()
{
    StringDownloader downloader(nullptr);
    QSignalSpy finished(&downloader, &StringDownloader::Finished);
    downloader.url = QStringLiteral("http://127.0.0.1:%1/x").arg(unusedPort());
    downloader.StartRequest();

    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!finished.at(0).at(0).toString().isEmpty());
    QCOMPARE(finished.at(0).at(1).toString(), QString());
}

void TestStringDownloader::silentServerTimesOut()
{
    QCOMPARE(StringDownloader::defaultTimeoutMs, 10000);

    HttpStub server;
    QVERIFY(server.start());
    server.silent = true;

    StringDownloader downloader(nullptr);
    QSignalSpy finished(&downloader, &StringDownloader::Finished);
    downloader.url = server.url("/x");
    // Must stay well below the 5000 ms wait; the default of 10000 ms would outlast it.
    downloader.timeoutMs = 300;
    downloader.StartRequest();

    QVERIFY(finished.wait(5000));
    // The request did arrive, so the error comes from the missing answer and not from a failed
    // connection.
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(!finished.at(0).at(0).toString().isEmpty());
    QCOMPARE(finished.at(0).at(1).toString(), QString());
}

void TestStringDownloader::eachCallFreesItsManager()
{
    // An offline retry loop, and two calls in flight on one object.
    StringDownloader downloader(nullptr);
    QSignalSpy finished(&downloader, &StringDownloader::Finished);
    downloader.url = QStringLiteral("http://127.0.0.1:%1/x").arg(unusedPort());
    for (int i = 0; i < 3; ++i) {
        downloader.StartRequest();
        QVERIFY(finished.wait(5000));
        // deleteLater only posts an event, so it is delivered here by hand before the children are
        // counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(downloader.findChildren<QNetworkAccessManager *>().isEmpty());
    }

    HttpStub server;
    QVERIFY(server.start());
    server.answer = "ok";
    downloader.url = server.url("/x");
    // Drops the three signals of the loop, so the count below starts from zero.
    finished.clear();
    downloader.StartRequest();
    downloader.StartRequest();
    // No event loop has run since the two calls, so neither manager can be gone yet.
    QCOMPARE(downloader.findChildren<QNetworkAccessManager *>().size(), 2);
    // A single wait() would return after the first signal; both are needed.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 5000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(downloader.findChildren<QNetworkAccessManager *>().isEmpty());
    QVERIFY(downloader.manager == nullptr);
}

QTEST_GUILESS_MAIN(TestStringDownloader)
#include "tst_stringdownloader.moc"
