// Every operation against the stand-in service, through the call helper and the proxy;
// failures (faults, HTTP errors, closed and silent connections) and time-outs.
#include "core/logger.h"
#include "service/serviceclient.h"
#include "standins/service/standinthread.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// The CR LF in the middle is deliberate: an XML parser turns a literal CR LF into a single LF, so
// the text comes back equal only if the CR travels as a character reference. licContents()
// compares the recorded request field with this very constant.
const QString keyText = QStringLiteral("KEY-CONTENT-1\r\nsecond line");

standin::Catalogue catalogue()
{
    standin::Catalogue c;
    standin::CatalogueLicense license;
    license.licName = QStringLiteral("ABC12");
    license.licContent = keyText;
    license.mapCodeName = QStringLiteral("Tehran");
    license.mapCodeId = QStringLiteral("42");
    license.carBrand = QStringLiteral("\u0648\u0644\u0645\u0648\u0631");
    license.releaseName = QStringLiteral("1399h2");
    license.updateFiles = {{QStringLiteral(" Model A "), QStringLiteral("{base}/updates/a.7z"), 1234,
                            QStringLiteral("0123456789abcdef0123456789abcdef")},
                           {QStringLiteral("Model B"), QStringLiteral("{base}/updates/b.7z"), 0, QString()}};
    c.licenses << license;
    // A licence without a name. licContents() asks for it with the name "X" and the content "BARE"
    // and expects success, whereas the known name "ABC12" with an unknown content is expected to
    // fail. The content is thus what selects a licence.
    standin::CatalogueLicense bare;
    bare.licContent = QStringLiteral("BARE");
    bare.releaseName = QStringLiteral("1398h1");
    // Makes the answer leave the list out altogether, which is a different case from sending an
    // empty one: the client then has no list to read and must still hand back an empty
    // UpdateFiles.
    bare.hasUpdateFiles = false;
    c.licenses << bare;
    c.hasLatestUpdate = true;
    c.latestUpdateVersion = QStringLiteral("Velmor 2020H1");
    c.latestUpdatorVersion = QStringLiteral("1.4.9.0");
    c.hasNewsList = true;
    c.newsList = {QStringLiteral("General"), QStringLiteral("http://news/"), {QStringLiteral("{base}/b/g.jpg")}};
    // The key is the agent's number as text, so the request with id = 7 in otherOperations() finds
    // this entry and not the general news. Two banners are needed there to check their order as
    // well as their addresses.
    c.newsByAgent.insert(QStringLiteral("7"),
                         {QStringLiteral("Agent news"), QStringLiteral("http://news/7"),
                          {QStringLiteral("{base}/b/1.jpg"), QStringLiteral("{base}/b/2.png")}});
    // The content has a zero byte in front, hence the explicit length 3. Built from the bare
    // literal, the QByteArray would end at that zero and be empty, and the test of binary content
    // would prove nothing.
    c.modelFiles << standin::CatalogueModelFile{QStringLiteral("M"), QStringLiteral("v1"),
                                                QStringLiteral("2020-03-04T05:06:07Z"), QStringLiteral("m.bin"),
                                                QByteArray("\x00\x01\xff", 3)};
    // Given back by both log operations. otherOperations() adds the two answers up and expects 5 +
    // 5 = 10, so a change of this number must be carried over to that sum.
    c.insertLogResult = 5;
    return c;
}

} // namespace

class CallsTest : public QObject
{
    Q_OBJECT

    standin::StandinThread standin;
    service::CallOptions options;
    // The same address as bytes, for tests that use the proxy directly: its calls take a plain
    // char pointer, and a member outlives the proxies that are created inside the test functions.
    QByteArray endpoint;
    QString base;

    standin::RecordedRequest last() const { return standin.service()->requests().last(); }

private slots:
    void initTestCase()
    {
        // A failed check in initTestCase() makes Qt Test leave out the test functions, so none of
        // them runs against a service that didn't start. The addresses below are read after the
        // start.
        QVERIFY(standin.start());
        standin.service()->setCatalogue(catalogue());
        options.endpoint = standin.service()->endpointUrl();
        endpoint = options.endpoint.toUtf8();
        base = standin.service()->baseUrl();
    }

    // Keeps the tests independent of their order. A behaviour left from the row before would spoil
    // the next answer, old requests would falsify counts and last(), and the time limit is
    // process-wide: the second row of silentServiceEndsWithinTheLimit() leaves it at one second.
    void init()
    {
        standin.service()->clearBehaviours();
        standin.service()->clearRequests();
        service::setCallTimeoutSeconds(service::DefaultTimeoutSeconds);
    }

    void licContents()
    {
        service::LicContents out;
        const service::CallResult result =
            service::getLicContents({QStringLiteral("ABC12"), keyText, QString(), QString(), QStringLiteral("1")}, &out,
                                    options);
        // Checked ahead of the fields, with the fault text as the message: when the call fails,
        // the log then tells the reason instead of reporting an empty MapCodeName.
        QVERIFY2(result.ok(), qPrintable(result.faultText));
        QCOMPARE(out.MapCodeName, QStringLiteral("Tehran"));
        QCOMPARE(out.MapCodeID, QStringLiteral("42"));
        QCOMPARE(out.CarBrand, QStringLiteral("\u0648\u0644\u0645\u0648\u0631"));
        QCOMPARE(out.ReleaseName, QStringLiteral("1399h2"));
        QCOMPARE(out.UpdateFiles.size(), 2);
        QCOMPARE(out.UpdateFiles[0].CarModel, QStringLiteral(" Model A "));
        QCOMPARE(out.UpdateFiles[0].Url, base + QStringLiteral("/updates/a.7z"));
        QCOMPARE(out.UpdateFiles[0].Size, 1234);
        QCOMPARE(out.UpdateFiles[0].Md5hash, QStringLiteral("0123456789abcdef0123456789abcdef"));
        // Model B was sent with size 0 and no hash. Both must arrive as plain 0 and an empty text,
        // neither failing the call nor taking over the values of the entry before it.
        QCOMPARE(out.UpdateFiles[1].Size, 0);
        QVERIFY(out.UpdateFiles[1].Md5hash.isEmpty());
        // Looks at the other direction: what the service received. The angle of interest is the CR
        // LF inside the key text, which must be there unchanged after writing and parsing the XML.
        QCOMPARE(last().fields.value(QStringLiteral("LicContent")), keyText);

        // The service leaves out the list of a release without updates.
        service::LicContents bare;
        QVERIFY(service::getLicContents({QStringLiteral("X"), QStringLiteral("BARE"), {}, {}, QStringLiteral("2")}, &bare,
                                        options)
                    .ok());
        QCOMPARE(bare.ReleaseName, QStringLiteral("1398h1"));
        QVERIFY(bare.UpdateFiles.isEmpty());
    }

    void unknownKeyFileIsAFault()
    {
        service::LicContents out;
        // The name "ABC12" is in the catalogue and the content "other" is not. A fault of the
        // service comes back as the code SOAP_FAULT together with its text, of which just the
        // telling part is compared.
        const service::CallResult result =
            service::getLicContents({QStringLiteral("ABC12"), QStringLiteral("other"), {}, {}, {}}, &out, options);
        QCOMPARE(result.code, int(SOAP_FAULT));
        QVERIFY(result.faultText.contains(QLatin1String("Unknown key file")));
    }

    void latestUpdate()
    {
        service::LatestUpdate out;
        QVERIFY(service::getLatestUpdate(&out, options).ok());
        QCOMPARE(out.LatestUpdateVersion, QStringLiteral("Velmor 2020H1"));
        QCOMPARE(out.LatestUpdatorVersion, QStringLiteral("1.4.9.0"));
        QCOMPARE(last().operation, QStringLiteral("GetLatestUpdate"));
    }

    // A 0 result whose answer holds no result element is a failed call.
    void missingResultFails()
    {
        standin::Catalogue empty;
        standin.service()->setCatalogue(empty);
        service::LatestUpdate out;
        const service::CallResult result = service::getLatestUpdate(&out, options);
        // Put back before the first check. A failing QCOMPARE returns from the function at once,
        // and the empty catalogue would then stay in place for the tests that follow, because
        // init() doesn't touch it.
        standin.service()->setCatalogue(catalogue());
        QCOMPARE(result.code, service::MissingResult);
        // The code MissingResult and the flag noResult go together and tell this case from a
        // transport failure, where refusedConnection() expects noResult to be false. A fault text
        // is required too, so that the caller has something to show.
        QVERIFY(result.noResult);
        QVERIFY(!result.faultText.isEmpty());
        QVERIFY(out.LatestUpdatorVersion.isEmpty());
    }

    void missingLicResultFails()
    {
        standin::Behaviour empty;
        empty.kind = standin::Behaviour::Reply;
        empty.status = 200;
        empty.contentType = "application/soap+xml; charset=utf-8";
        // A well-formed SOAP 1.2 answer whose GetLicContentsResponse is empty. HTTP status,
        // envelope and response element are all in order, so it is the missing result element
        // alone that has to turn the call into a failure. The prefix "soap" differs from the
        // client's own, as prefixes carry no meaning in XML.
        empty.body = "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                     "<soap:Body><GetLicContentsResponse xmlns=\"http://tempuri.org/\"/></soap:Body></soap:Envelope>";
        standin.service()->setBehaviour(QStringLiteral("GetLicContents"), empty);
        service::LicContents out;
        // A marker set before the call: on failure the caller's object must stay as it was.
        // Without it, an output that had been overwritten with empty values couldn't be told from
        // an untouched one.
        out.CarBrand = QStringLiteral("unchanged");
        const service::CallResult result = service::getLicContents({}, &out, options);
        QCOMPARE(result.code, service::MissingResult);
        QVERIFY(result.noResult);
        QCOMPARE(out.CarBrand, QStringLiteral("unchanged"));
    }

    // The stand-in told to answer in SOAP 1.1; the client reads it all the same.
    void soap11AnswerThroughTheHelper()
    {
        standin::Behaviour soap11;
        soap11.soapVersion = 1;
        standin.service()->setBehaviour(QString(), soap11);
        // Two operations are read under this behaviour: one with a nested list, whose two entries
        // must both arrive, and one whose answer is a single id.
        service::LicContents out;
        QVERIFY(service::getLicContents({QStringLiteral("ABC12"), keyText, {}, {}, {}}, &out, options).ok());
        QCOMPARE(out.UpdateFiles.size(), 2);
        QString id;
        QVERIFY(service::newOperation(QString(), QString(), 3, &id, options).ok());
        QVERIFY(!id.isEmpty());
    }

    void operationReports()
    {
        QString id;
        QVERIFY(service::newOperation(QStringLiteral("Windows 10"), QStringLiteral("0a1b2c3d-0000-1111-2222-333344445555"),
                                      0x100000, &id, options)
                    .ok());
        // QUuid::fromString() returns a null id for text it can't parse, so this one check covers
        // both a malformed id and the nil GUID.
        QVERIFY(!QUuid::fromString(id).isNull());
        // The type is written in decimal on the wire: 0x100000 is 16 to the fifth power, 1048576.
        QCOMPARE(last().fields.value(QStringLiteral("operationType")), QStringLiteral("1048576"));
        QVERIFY(service::markSuccess(id, options).ok());
        QCOMPARE(standin.service()->operations().value(id).state, standin::OperationRecord::Succeeded);

        QString second;
        QVERIFY(service::newOperation(QStringLiteral("Windows 7"), QString(), 0x200000, &second, options).ok());
        // The reports address operations by id alone. With equal ids the failure below would
        // overwrite the success recorded above.
        QVERIFY(second != id);
        // Positional values: call stack, friendly message, detailed message, error code. They
        // cover an empty text, Persian letters, characters that XML has to escape, and a code of
        // 0, which must still be sent and is found as "0" in the record.
        const service::FailureReport report{QString(), QStringLiteral("\u062e\u0637\u0627"), QStringLiteral("disk <full>"),
                                            0};
        QVERIFY(service::markFailed(second, report, options).ok());
        const standin::OperationRecord failed = standin.service()->operations().value(second);
        QCOMPARE(failed.state, standin::OperationRecord::Failed);
        QCOMPARE(failed.operationType, 0x200000);
        QCOMPARE(failed.failure.value(QStringLiteral("friendlyMessage")), QStringLiteral("\u062e\u0637\u0627"));
        QCOMPARE(failed.failure.value(QStringLiteral("detailedMessage")), QStringLiteral("disk <full>"));
        QCOMPARE(failed.failure.value(QStringLiteral("errorCode")), QStringLiteral("0"));

        // This id isn't blank or nil, so the report does go out, and it is the service that
        // rejects it with a fault. Compare reportsWithoutOperationIdAreNotSent(), where no request
        // is made.
        const service::CallResult unknown = service::markSuccess(QStringLiteral("{no such id}"), options);
        QCOMPARE(unknown.code, int(SOAP_FAULT));
    }

    // A report's texts go back as they are up to any length a text of the
    // service's answers may have: a fault text with its stack trace is a few
    // kilobytes. Only a size no service sends is cut, to both its ends.
    void failureReportTexts_data()
    {
        // The size counts UTF-16 units of the QString, not bytes on the wire, where the Persian
        // letters take two bytes each. "whole" tells whether the text must arrive complete or
        // shortened.
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("whole");
        QTest::newRow("a little over a kilobyte") << 1050 << true;
        // The limit itself still counts as allowed: a text of exactly this length must pass uncut,
        // which pins the comparison to "longer than" and not "as long as".
        QTest::newRow("as long as an answer's text may be") << int(service::MaxAnswerTextLength) << true;
        QTest::newRow("a mebibyte") << 1024 * 1024 << false;
    }

    void failureReportTexts()
    {
        QFETCH(int, size);
        QFETCH(bool, whole);
        QString id;
        QVERIFY(service::newOperation(QString(), QString(), 0x500000, &id, options).ok());
        // Persian, with ends of their own in each field.
        const auto text = [size](const QString &head, QChar tail) {
            return head + QString(size / 2 - head.size(), QChar(0x062e)) + QString(size - size / 2, tail);
        };
        const QMap<QString, QString> sent{
            {QStringLiteral("callStack"), text(QStringLiteral("at "), QChar(0x0637))},
            {QStringLiteral("friendlyMessage"), text(QStringLiteral("! "), QChar(0x0627))},
            {QStringLiteral("detailedMessage"), text(QStringLiteral("webservice response Error:"), QChar(0x0631))}};
        const service::FailureReport report{sent.value(QStringLiteral("callStack")),
                                            sent.value(QStringLiteral("friendlyMessage")),
                                            sent.value(QStringLiteral("detailedMessage")), 7};
        QVERIFY(service::markFailed(id, report, options).ok());
        const standin::OperationRecord failed = standin.service()->operations().value(id);
        QCOMPARE(failed.state, standin::OperationRecord::Failed);
        for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
            const QString got = failed.failure.value(it.key());
            if (whole) {
                QCOMPARE(got, it.value());
                continue;
            }
            // The limit holds for the shortened text including its note. At least a quarter of the
            // limit has to be left of the beginning and of the end, so the first words and the
            // last ones both stay readable. The key serves as the message, to name the field that
            // failed.
            QVERIFY2(got.size() <= Logger::ValueLimit, qPrintable(it.key()));
            QVERIFY2(got.startsWith(it.value().left(Logger::ValueLimit / 4)), qPrintable(it.key()));
            QVERIFY2(got.endsWith(it.value().right(Logger::ValueLimit / 4)), qPrintable(it.key()));
            // The note states the original length, here 1048576, so a reader of the report can
            // tell how much was left out.
            QVERIFY2(got.contains(QStringLiteral("[shortened: %1 characters in all]").arg(size)),
                     qPrintable(it.key()));
        }
        QCOMPARE(failed.failure.value(QStringLiteral("errorCode")), QStringLiteral("7"));
    }

    // NewOperation gave no id: the service would reject the reports with a fault.
    void reportsWithoutOperationIdAreNotSent_data()
    {
        QTest::addColumn<QString>("id");
        // A null and an empty QString compare equal but differ in isNull(), so both have a row: a
        // check for just one of the two kinds would let the other through.
        QTest::newRow("null") << QString();
        QTest::newRow("empty") << QStringLiteral("");
        QTest::newRow("blank") << QStringLiteral("  ");
        QTest::newRow("nil GUID") << QStringLiteral("00000000-0000-0000-0000-000000000000");
        QTest::newRow("nil GUID in braces") << QStringLiteral("{00000000-0000-0000-0000-000000000000}");
    }

    void reportsWithoutOperationIdAreNotSent()
    {
        QFETCH(QString, id);
        // Both reports are made before anything is checked, so the empty request list at the end
        // speaks for the two of them.
        const service::CallResult success = service::markSuccess(id, options);
        const service::CallResult failure = service::markFailed(id, service::FailureReport(), options);
        for (const service::CallResult &result : {success, failure}) {
            QVERIFY(!result.ok());
            QVERIFY(result.notSent);
            QCOMPARE(result.code, service::NoOperationId);
        }
        QVERIFY(standin.service()->requests().isEmpty());
    }

    // The operations that the program does not call, through the generic helper.
    void otherOperations()
    {
        QStringList titles;
        _tempuri__GetNewsList news;
        QVERIFY(service::callService(&MyServiceClassSoapProxy::GetNewsList, news,
                                     [&](const _tempuri__GetNewsListResponse &a) {
                                         // The result is an optional element and therefore a
                                         // pointer. Returning false reports it as missing, and the
                                         // test would then fail at ok() instead of following a
                                         // null pointer.
                                         if (!a.GetNewsListResult)
                                             return false;
                                         titles << service::fromWide(a.GetNewsListResult->Title);
                                         return true;
                                     },
                                     options)
                    .ok());
        _tempuri__GetNewsListdorvale dorvale;
        QVERIFY(service::callService(&MyServiceClassSoapProxy::GetNewsListdorvale, dorvale,
                                     [&](const _tempuri__GetNewsListdorvaleResponse &a) {
                                         if (!a.GetNewsListdorvaleResult)
                                             return false;
                                         titles << service::fromWide(a.GetNewsListdorvaleResult->Title);
                                         return true;
                                     },
                                     options)
                    .ok());
        QCOMPARE(titles, QStringList({QStringLiteral("General"), QStringLiteral("General")}));

        _tempuri__GetNews_USCOREBannerByAgent byAgent;
        byAgent.id = 7;
        QStringList banners;
        QVERIFY(service::callService(&MyServiceClassSoapProxy::GetNews_USCOREBannerByAgent, byAgent,
                                     [&](const _tempuri__GetNews_USCOREBannerByAgentResponse &a) {
                                         const tempuri__NewsList *list = a.GetNews_USCOREBannerByAgentResult;
                                         // Two levels may be absent, the news and its banner list,
                                         // so both pointers are tested before the loop goes
                                         // through the banners.
                                         if (!list || !list->Banners)
                                             return false;
                                         for (const tempuri__Banner *b : list->Banners->Banner)
                                             banners << service::fromWide(b->URL);
                                         return true;
                                     },
                                     options)
                    .ok());
        QCOMPARE(banners, QStringList({base + QStringLiteral("/b/1.jpg"), base + QStringLiteral("/b/2.png")}));

        int logResults = 0;
        _tempuri__Insert_USCORElog log;
        log.Text = L"entry";
        QVERIFY(service::callService(&MyServiceClassSoapProxy::Insert_USCORElog, log,
                                     [&](const _tempuri__Insert_USCORElogResponse &a) {
                                         // A plain number and not a pointer, so there is nothing
                                         // whose absence could be noticed and the callback returns
                                         // true in any case. Whether the value has arrived shows
                                         // in the sum further down.
                                         logResults += a.Insert_USCORElogResult;
                                         return true;
                                     },
                                     options)
                    .ok());
        QCOMPARE(last().fields.value(QStringLiteral("Text")), QStringLiteral("entry"));
        _tempuri__Insert_USCORElogNew logNew;
        QVERIFY(service::callService(&MyServiceClassSoapProxy::Insert_USCORElogNew, logNew,
                                     [&](const _tempuri__Insert_USCORElogNewResponse &a) {
                                         logResults += a.Insert_USCORElogNewResult;
                                         return true;
                                     },
                                     options)
                    .ok());
        QCOMPARE(logResults, 10);

        _tempuri__GetModelFiles files;
        QByteArray content;
        time_t date = 0;
        QVERIFY(service::callService(&MyServiceClassSoapProxy::GetModelFiles, files,
                                     [&](const _tempuri__GetModelFilesResponse &a) {
                                         if (!a.GetModelFilesResult || a.GetModelFilesResult->ModelFilesList.size() != 1)
                                             return false;
                                         const tempuri__ModelFilesList *f = a.GetModelFilesResult->ModelFilesList[0];
                                         date = f->ModelDate;
                                         // Pointer and length are used together, because the
                                         // content begins with a zero byte and can't be read as a
                                         // C string.
                                         if (f->Content)
                                             content = QByteArray(reinterpret_cast<const char *>(f->Content->__ptr),
                                                                  f->Content->__size);
                                         return true;
                                     },
                                     options)
                    .ok());
        QCOMPARE(content, QByteArray("\x00\x01\xff", 3));
        // Both sides count seconds since 1970 in UTC, here 1583298367. A date taken as local time
        // would differ by the machine's offset, and the test would pass or fail depending on where
        // it runs.
        QCOMPARE(qint64(date), QDateTime(QDate(2020, 3, 4), QTime(5, 6, 7), Qt::UTC).toSecsSinceEpoch());
    }

    // The stand-in's misbehaviours as a caller sees them.
    void failures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("soapVersion");
        QTest::addColumn<bool>("sender");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("fault");
        using B = standin::Behaviour;
        QTest::newRow("SOAP 1.2 fault") << int(B::Fault) << 0 << false << 0 << int(SOAP_FAULT)
                                        << QStringLiteral("told to fail");
        // Reasons in Persian arrive as they were sent, in either version.
        const QString persian = QStringLiteral("\u0633\u0631\u0648\u0631 \u062f\u0631 \u062f\u0633\u062a\u0631\u0633 \u0646\u06cc\u0633\u062a");
        QTest::newRow("SOAP 1.2 Persian fault") << int(B::Fault) << 2 << false << 0 << int(SOAP_FAULT) << persian;
        QTest::newRow("SOAP 1.1 Persian fault") << int(B::Fault) << 1 << false << 0 << int(SOAP_FAULT) << persian;
        QTest::newRow("SOAP 1.2 sender fault") << int(B::Fault) << 2 << true << 0 << int(SOAP_FAULT)
                                               << QStringLiteral("told to fail");
        QTest::newRow("SOAP 1.1 fault") << int(B::Fault) << 1 << false << 0 << int(SOAP_FAULT)
                                        << QStringLiteral("told to fail");
        QTest::newRow("SOAP 1.1 client fault") << int(B::Fault) << 1 << true << 0 << int(SOAP_FAULT)
                                               << QStringLiteral("told to fail");
        // A service's fault text with its stack trace, a few kilobytes, is whole.
        QString trace = QStringLiteral("Server was unable to process request. ---> Object reference not set.");
        // Adds frames until the text has at least 6000 characters. The line numbers run 100, 101
        // and so on, so no two frames are equal and a piece lost or repeated in the middle shows
        // up in the comparison.
        for (int frame = 0; trace.size() < 6000; ++frame)
            trace += QStringLiteral("\n   at Catalogue.Licenses.Find(String name) in C:\\service\\Catalogue.cs:line %1")
                         .arg(100 + frame);
        QTest::newRow("SOAP 1.2 fault with its stack trace") << int(B::Fault) << 2 << false << 0 << int(SOAP_FAULT)
                                                             << trace;
        // An HTTP error status becomes the result code itself, 503 here. The body of this reply is
        // HTML, so the text expected is the one for HTTP errors and not something read from the
        // body.
        QTest::newRow("HTTP 503") << int(B::Reply) << 0 << false << 503 << 503 << QStringLiteral("HTTP Error");
        QTest::newRow("closed connection") << int(B::Close) << 0 << false << 0 << int(SOAP_EOF) << QString();
    }

    void failures()
    {
        QFETCH(int, kind);
        QFETCH(int, soapVersion);
        QFETCH(bool, sender);
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(QString, fault);
        // All the fields are filled for each row, and the kind decides which of them count: the
        // HTML body is meant for the plain reply, the fault text for the faults.
        standin::Behaviour behaviour;
        behaviour.kind = standin::Behaviour::Kind(kind);
        behaviour.soapVersion = soapVersion;
        behaviour.senderFault = sender;
        behaviour.faultText = fault;
        behaviour.status = status;
        behaviour.contentType = "text/html";
        behaviour.body = "<html>down</html>";
        standin.service()->setBehaviour(QStringLiteral("NewOperation"), behaviour);

        // As with the licence contents, a failed call must leave the caller's id alone. An id
        // changed here could later be used to report on an operation that was never opened.
        QString id = QStringLiteral("unchanged");
        const service::CallResult result = service::newOperation(QString(), QString(), 1, &id, options);
        QCOMPARE(result.code, code);
        if (!fault.isEmpty())
            QCOMPARE(result.faultText, fault);
        QCOMPARE(id, QStringLiteral("unchanged"));
        // other operations keep answering
        QVERIFY(service::getLatestUpdate(nullptr, options).ok());
    }

    void refusedConnection()
    {
        service::CallOptions nowhere;
        // Port 1 of the local machine is expected to have no listener, so the connection is
        // refused at once and no time limit has to run out. The id "x" is enough to get past the
        // client's own check for missing ids.
        nowhere.endpoint = QStringLiteral("http://127.0.0.1:1/myservice.asmx");
        const service::CallResult result = service::markSuccess(QStringLiteral("x"), nowhere);
        QCOMPARE(result.code, int(SOAP_TCP_ERROR));
        QVERIFY(!result.faultText.isEmpty());
        QVERIFY(!result.noResult);
    }

    // A peer that drops the connection while a long request is still being sent ends the call
    // with an error; the broken pipe does not end the process.
    void peerClosesWhileSending()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        // Port 0, from the zero initialisation, lets the system choose a free one. getsockname()
        // then fills in the number chosen, which goes into the address below.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
        // Listening begins before the client starts. The system completes the connection from the
        // backlog even if the thread hasn't reached accept() yet, so no waiting for the thread is
        // needed.
        QVERIFY(::listen(listener, 1) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        std::thread peer([listener] {
            const int connection = ::accept(listener, nullptr, nullptr);
            ::shutdown(connection, SHUT_RDWR);
            ::close(connection);
        });
        service::CallOptions dropped;
        dropped.endpoint = QStringLiteral("http://127.0.0.1:%1/myservice.asmx").arg(ntohs(address.sin_port));
        // Eight mebibytes are far more than socket buffers usually take, so the client is still
        // writing when the peer goes away. A short request could be handed over completely, and
        // the failure would then occur on reading.
        const QString longKey(8 * 1024 * 1024, QLatin1Char('k'));
        const service::CallResult result = service::getLicContents({QStringLiteral("A"), longKey, {}, {}, {}}, nullptr,
                                                                   dropped);
        // Joined before the check, since a failing QVERIFY returns and the destructor of a thread
        // still joinable ends the process. The listener is closed after that because the thread
        // accepts on it.
        peer.join();
        ::close(listener);
        // No particular code is asked for: which error is seen depends on how far the sending has
        // come when the connection drops.
        QVERIFY(!result.ok());
    }

    void timeoutsDefaultToTenSeconds()
    {
        QCOMPARE(service::DefaultTimeoutSeconds, 10);
        // Holds because init() has set the process-wide limit to the default again, whatever an
        // earlier test put there.
        QCOMPARE(service::callTimeoutSeconds(), 10);
        MyServiceClassSoapProxy proxy;
        // Without a third argument the process-wide limit applies. It goes into all four limits of
        // the context, which gSOAP reads as seconds when they are positive.
        service::prepareProxy(proxy, endpoint);
        QCOMPARE(proxy.soap->connect_timeout, 10);
        QCOMPARE(proxy.soap->send_timeout, 10);
        QCOMPARE(proxy.soap->recv_timeout, 10);
        QCOMPARE(proxy.soap->transfer_timeout, 10);
        QCOMPARE(QByteArray(proxy.soap_endpoint), endpoint);
    }

    // A silent service ends the call in the time limit, with a failure.
    void silentServiceEndsWithinTheLimit_data()
    {
        QTest::addColumn<bool>("processWide");
        QTest::newRow("option") << false;
        QTest::newRow("process-wide setting") << true;
    }

    void silentServiceEndsWithinTheLimit()
    {
        QFETCH(bool, processWide);
        standin::Behaviour silent;
        silent.kind = standin::Behaviour::Silent;
        standin.service()->setBehaviour(QStringLiteral("GetLatestUpdate"), silent);
        // A copy, so that the limit of one second stays out of the shared options. In the other
        // row the copy keeps its own limit unset, and the process-wide value has to take effect.
        service::CallOptions shortLimit = options;
        if (processWide)
            service::setCallTimeoutSeconds(1);
        else
            shortLimit.timeoutSeconds = 1;
        QElapsedTimer timer;
        timer.start();
        service::LatestUpdate out;
        const service::CallResult result = service::getLatestUpdate(&out, shortLimit);
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(result.code, int(SOAP_EOF)); // the receive time-out
        // Five seconds lie between the limit of one second and the default of ten. A limit that
        // was ignored would exceed them, while a slow machine still has room.
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
        // The request did arrive, so the time was spent waiting for the answer and not on
        // connecting.
        QCOMPARE(last().operation, QStringLiteral("GetLatestUpdate"));
    }

    // A service that answers a byte at a time is bounded by the transfer limit alone: the
    // bytes come faster than the receive limit, which is left at 10 s here.
    void slowServiceEndsWithinTheTransferLimit_data()
    {
        // Milliseconds between two bytes. In the two seconds allowed, a step of 1 ms lets through
        // up to about 2000 bytes, and a step of 100 ms about 20, which is hardly more than an HTTP
        // status line.
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<bool>("read");
        QTest::newRow("fast enough") << 1 << true;
        QTest::newRow("too slow") << 100 << false;
    }

    void slowServiceEndsWithinTheTransferLimit()
    {
        QFETCH(int, intervalMs);
        QFETCH(bool, read);
        standin::Behaviour slow;
        slow.kind = standin::Behaviour::Slow;
        slow.intervalMs = intervalMs;
        standin.service()->setBehaviour(QStringLiteral("GetLatestUpdate"), slow);
        MyServiceClassSoapProxy proxy;
        service::prepareProxy(proxy, endpoint, 10);
        // Set after prepareProxy(), which gives all the limits the same value and would overwrite
        // it. This is also why the test uses the proxy itself: the call options have one limit for
        // everything.
        proxy.soap->transfer_timeout = 2;
        _tempuri__GetLatestUpdate request;
        _tempuri__GetLatestUpdateResponse answer;
        QElapsedTimer timer;
        timer.start();
        const int code = proxy.GetLatestUpdate(endpoint.constData(), nullptr, &request, answer);
        const qint64 elapsed = timer.elapsed();
        if (read) {
            QCOMPARE(code, int(SOAP_OK));
            // The pointer is checked before its field is read. The proxy is still alive at this
            // point, so the data it has parsed can be used.
            QVERIFY(answer.GetLatestUpdateResult);
            QCOMPARE(service::fromWide(answer.GetLatestUpdateResult->LatestUpdatorVersion), QStringLiteral("1.4.9.0"));
        } else {
            // the code depends on how much arrived: the transport's end of data, or the status
            // of a status line already read
            QVERIFY(code != SOAP_OK);
            // Six seconds are well above the transfer limit of 2 and below the receive limit of
            // 10, so a call that ended by the receive limit would not pass.
            QVERIFY2(elapsed < 6000, qPrintable(QString::number(elapsed)));
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(CallsTest)
#include "test_calls.moc"
