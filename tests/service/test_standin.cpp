// The stand-in service on its own: files with ranges, the news form call, SOAP 1.1
// requests, its catalogue file and the program.
#include "standins/service/standinthread.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A raw HTTP reply split at the first blank line. A default one, with status 0 and everything else
// empty, is what exchange() returns when it cannot connect, so a dead port shows up as a failed
// status comparison.
struct Answer
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    // Looks a header up without regard to case. Only the first colon splits a line, so values may
    // contain colons. The status line is skipped because it has none, and trimming drops the
    // carriage return left by splitting on the line feed. A missing header gives an empty value,
    // which the whole file row of fileRanges relies on.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return QByteArray();
    }
};

// Sends the bytes exactly as given over a plain socket, so no client library tidies paths or adds
// headers. Blocks until the reply is complete.
Answer exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray all;
    // Content-Length is not used to find the end: reading stops when the peer closes the
    // connection or when nothing arrives for 5 seconds. Bytes sent beyond the announced length
    // therefore end up in the body and can be noticed.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        all += socket.readAll();
    // Picks up data that was already buffered when the connection closed and the loop ended.
    all += socket.readAll();
    Answer answer;
    const int end = all.indexOf("\r\n\r\n");
    answer.head = all.left(end);
    answer.body = end < 0 ? QByteArray() : all.mid(end + 4);
    // The status is the second word: "HTTP/1.1 206 Partial Content" gives 206. With no second
    // word, value(1) is empty and the status becomes 0.
    answer.status = answer.head.split(' ').value(1).toInt();
    return answer;
}

// Each line in extra must end with its own CRLF, because the blank line that ends the head follows
// it directly. The length is counted from the body, so callers never pass one.
QByteArray post(const QByteArray &path, const QByteArray &contentType, const QByteArray &body,
                const QByteArray &extra = QByteArray())
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
}

const QByteArray soap11Body =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soap:Body><GetLatestUpdate xmlns=\"http://tempuri.org/\" /></soap:Body></soap:Envelope>";

// The bytes count 0 to 250 and start again, so a slice taken from a wrong offset differs unless it
// is off by a multiple of 251. For example, the byte at offset 1000 is 1000 % 251 = 247. The array
// is built once and shared by all tests.
QByteArray fileData()
{
    static const QByteArray data = [] {
        QByteArray bytes;
        for (int i = 0; i < 700000; ++i)
            bytes += char(i % 251);
        return bytes;
    }();
    return data;
}

} // namespace

class StandinTest : public QObject
{
    Q_OBJECT

    QTemporaryDir files;
    // Declared after the temporary folder, so it is destroyed first and the folder is still there
    // while the service goes away.
    standin::StandinThread standin;
    quint16 port = 0;

    // Listening on port 0 lets the system choose a port. The probe is destroyed on return, which
    // releases the number for the program to bind.
    quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        QDir(files.path()).mkpath(QStringLiteral("updates"));
        QFile file(files.filePath(QStringLiteral("updates/a.7z")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileData());
        file.close();
        QVERIFY(standin.start());
        // The port is known only once start() has succeeded, so it is read here and not earlier.
        port = standin.service()->port();
        standin.service()->setFilesFolder(files.path());
        standin::Catalogue catalogue;
        catalogue.hasLatestUpdate = true;
        catalogue.latestUpdateVersion = QStringLiteral("2020H1");
        // The ampersand makes the escaping of titles visible, and {base} must come back as the
        // service's own base URL. Agent 7 is the only one with news; newsFormCall uses 8 as the
        // unknown one.
        catalogue.newsByAgent.insert(QStringLiteral("7"),
                                     {QStringLiteral("News & more"), QStringLiteral("http://news/7"),
                                      {QStringLiteral("{base}/b/1.jpg"), QStringLiteral("{base}/b/2.png")}});
        standin.service()->setCatalogue(catalogue);
    }

    // Qt Test runs this before each test function and each data row, so requests().last() in a
    // test refers to a request of that same row.
    void init() { standin.service()->clearRequests(); }

    void fileRanges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("contentRange");
        // larger than the stand-in's send chunks, so the body goes out in several pieces
        const int n = int(fileData().size());
        // Builds the expected Content-Range, where both ends are inclusive: range(10, 19) is
        // "bytes 10-19/700000" and covers 10 bytes.
        const auto range = [n](int first, int last) {
            return "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + QByteArray::number(n);
        };
        QTest::newRow("whole file") << QByteArray() << 200 << 0 << n << QByteArray();
        QTest::newRow("from an offset") << QByteArray("bytes=1000-") << 206 << 1000 << n - 1000 << range(1000, n - 1);
        QTest::newRow("closed range") << QByteArray("bytes=10-19") << 206 << 10 << 10 << range(10, 19);
        // The end is cut to the last byte: a start of 699990 leaves 10 bytes, 699990 to 699999.
        QTest::newRow("end beyond the file") << "bytes=" + QByteArray::number(n - 10) + "-99999999" << 206 << n - 10
                                             << 10 << range(n - 10, n - 1);
        // A range without a start counts from the end, so -100 begins at 699900.
        QTest::newRow("last bytes") << QByteArray("bytes=-100") << 206 << n - 100 << 100 << range(n - 100, n - 1);
        // Offset n is one past the last byte, so nothing can be served. The 416 reply names just
        // the total size, and a count of 0 makes the test expect an empty body.
        QTest::newRow("beyond the end") << "bytes=" + QByteArray::number(n) + "-" << 416 << 0 << 0
                                        << "bytes */" + QByteArray::number(n);
        QTest::newRow("reversed") << QByteArray("bytes=20-10") << 416 << 0 << 0 << "bytes */" + QByteArray::number(n);
    }

    void fileRanges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(QByteArray, contentRange);
        QByteArray request = "GET /updates/a.7z HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // The row without a range sends no Range header at all, which is different from sending an
        // empty one.
        if (!range.isEmpty())
            request += "Range: " + range + "\r\n";
        const Answer answer = exchange(port, request + "\r\n");
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.header("Content-Range"), contentRange);
        QCOMPARE(answer.body, fileData().mid(first, count));
        QCOMPARE(answer.header("Content-Length").toInt(), count);
    }

    void headHasNoBody()
    {
        const Answer answer = exchange(port, "HEAD /updates/a.7z HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QCOMPARE(answer.status, 200);
        // The length must still be that of the full file although no body follows.
        QCOMPARE(answer.header("Content-Length").toInt(), fileData().size());
        QVERIFY(answer.body.isEmpty());
    }

    void onlyFilesInTheFolder_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("missing") << QByteArray("/updates/none.7z");
        QTest::newRow("parent folder") << QByteArray("/../a.7z");
        // %2e is an encoded dot, so after decoding this path climbs out of the served folder. It
        // has to end in 404 just like the plain form.
        QTest::newRow("encoded parent folder") << QByteArray("/updates/%2e%2e/%2e%2e/etc/passwd");
        QTest::newRow("a folder") << QByteArray("/updates");
    }

    void onlyFilesInTheFolder()
    {
        QFETCH(QByteArray, path);
        QCOMPARE(exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 404);
    }

    // Wget resumes a broken download through a range request.
    void wgetResumes()
    {
        // The first 1234 bytes are written in advance, so wget has something to continue from.
        const QString target = files.filePath(QStringLiteral("partial.7z"));
        QFile part(target);
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write(fileData().left(1234));
        part.close();
        QProcess wget;
        wget.setProcessChannelMode(QProcess::MergedChannels);
        wget.start(QStringLiteral("wget"), {QStringLiteral("-c"), QStringLiteral("-O"), target, QStringLiteral("--"),
                                            standin.service()->baseUrl() + QStringLiteral("/updates/a.7z")});
        QVERIFY(wget.waitForFinished(20000));
        QCOMPARE(wget.exitCode(), 0);
        QVERIFY(part.open(QIODevice::ReadOnly));
        QCOMPARE(part.readAll(), fileData());
        // The full content alone would also result from a fresh download; the recorded header
        // proves that only the rest was requested.
        QCOMPARE(standin.service()->requests().last().http.header("Range"), QByteArray("bytes=1234-"));
    }

    void newsFormCall()
    {
        const Answer answer =
            exchange(port, post("/myservice.asmx/GetNews_BannerByAgent", "application/x-www-form-urlencoded", "id=7"));
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.header("Content-Type").startsWith("text/xml"));
        QVERIFY(answer.body.contains("<NewsList xmlns=\"http://tempuri.org/\">"));
        QVERIFY(answer.body.contains("<Title>News &amp; more</Title>"));
        QVERIFY(answer.body.contains("<NewsURL>http://news/7</NewsURL>"));
        const QByteArray base = standin.service()->baseUrl().toUtf8();
        // indexOf gives -1 for missing text, so these comparisons check presence as well as order:
        // the list, then its first banner, then the two URLs in catalogue order.
        const int first = answer.body.indexOf("<Banner>\n");
        QVERIFY(first > answer.body.indexOf("<Banners>"));
        QVERIFY(answer.body.indexOf("<URL>" + base + "/b/1.jpg</URL>") > first);
        QVERIFY(answer.body.indexOf("<URL>" + base + "/b/2.png</URL>") > answer.body.indexOf("/b/1.jpg"));
        const standin::RecordedRequest recorded = standin.service()->requests().last();
        QCOMPARE(recorded.operation, QStringLiteral("GetNews_BannerByAgent"));
        QCOMPARE(recorded.fields.value(QStringLiteral("id")), QStringLiteral("7"));

        // An unknown agent is not an error: the reply is still 200, just without a title.
        const Answer unknown =
            exchange(port, post("/myservice.asmx/GetNews_BannerByAgent", "application/x-www-form-urlencoded", "id=8"));
        QCOMPARE(unknown.status, 200);
        QVERIFY(!unknown.body.contains("<Title>"));
    }

    void soap11Request_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("answer") << QByteArray("\"http://tempuri.org/GetLatestUpdate\"") << 200
                                << QByteArray("<soap:Body><GetLatestUpdateResponse xmlns=\"http://tempuri.org/\">"
                                              "<GetLatestUpdateResult><LatestUpdateVersion>2020H1</LatestUpdateVersion>"
                                              "</GetLatestUpdateResult></GetLatestUpdateResponse></soap:Body>");
        // The body asks for GetLatestUpdate while the header names another operation. The mismatch
        // must give a SOAP fault with status 500.
        QTest::newRow("wrong action") << QByteArray("\"http://tempuri.org/MarkSuccess\"") << 500
                                      << QByteArray("<faultcode>soap:Client</faultcode>");
    }

    void soap11Request()
    {
        QFETCH(QByteArray, action);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        const Answer answer = exchange(port, post("/myservice.asmx", "text/xml; charset=utf-8", soap11Body,
                                                  "SOAPAction: " + action + "\r\n"));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
        QVERIFY(answer.body.contains("xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""));
        QVERIFY2(answer.body.contains(expected), answer.body.constData());
        // The version is recorded for the refused request too, since this check runs for both
        // rows.
        QCOMPARE(standin.service()->requests().last().soapVersion, 1);
    }

    void programRunsOnItsOwn()
    {
        QTemporaryDir dir;
        const QString cataloguePath = dir.filePath(QStringLiteral("catalogue.json"));
        QFile json(cataloguePath);
        QVERIFY(json.open(QIODevice::WriteOnly));
        json.write(R"({"latestUpdate": {"latestUpdateVersion": "2021H2", "latestUpdatorVersion": "1.5.0.0"},
                      "news": {"1": {"title": "T", "newsUrl": "{base}/n", "banners": []}}})");
        json.close();

        // The port is chosen beforehand because the expected address line and the later requests
        // need it.
        const quint16 wanted = freePort();
        QProcess program;
        program.start(QStringLiteral(VELMOR_BIN_DIR "/velmor-standin-service"),
                      {QStringLiteral("--port"), QString::number(wanted), QStringLiteral("--catalogue"), cataloguePath,
                       QStringLiteral("--files"), files.path()});
        QVERIFY(program.waitForStarted());
        // The program's first output line announces its address, so waiting for it keeps the
        // requests below from being sent before it listens.
        QVERIFY(program.waitForReadyRead(10000));
        const QString url = QStringLiteral("http://127.0.0.1:%1/myservice.asmx").arg(wanted);
        QCOMPARE(QString::fromUtf8(program.readLine()).trimmed(), QStringLiteral("listening on ") + url);

        // No SOAPAction header is sent here, and the operation is still found and answered.
        const Answer soap = exchange(wanted, post("/myservice.asmx", "text/xml; charset=utf-8", soap11Body));
        QVERIFY(soap.body.contains("<LatestUpdatorVersion>1.5.0.0</LatestUpdatorVersion>"));
        const Answer news =
            exchange(wanted, post("/myservice.asmx/GetNews_BannerByAgent", "application/x-www-form-urlencoded", "id=1"));
        QVERIFY(news.body.contains("<NewsURL>http://127.0.0.1:" + QByteArray::number(wanted) + "/n</NewsURL>"));
        QCOMPARE(exchange(wanted, "GET /updates/a.7z HTTP/1.1\r\n\r\n").body, fileData());

        // Only the end of the process within 10 seconds is checked, not its exit code. If an
        // earlier check returns from the test, the QProcess destructor kills the program.
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
    }

    void programRefusesABadCatalogue()
    {
        QProcess program;
        // The binary download file serves as a catalogue that cannot be parsed. A program that
        // accepted it would keep running and fail the wait below; exit code 2 is the expected
        // refusal.
        program.start(QStringLiteral(VELMOR_BIN_DIR "/velmor-standin-service"),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--catalogue"),
                       files.filePath(QStringLiteral("updates/a.7z"))});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 2);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(StandinTest)
#include "test_standin.moc"
