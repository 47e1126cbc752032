// Reading answers, faults and reply headers as the generated readers and the runtime do.
#include "service/serviceclient.h"
#include "core/logger.h"
#include "standins/service/standinthread.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <sstream>

namespace {

// Content types that go with the two envelope versions. A reply pairs application/soap+xml with
// the 1.2 envelope and text/xml with the 1.1 one.
const QByteArray soap12Type = "application/soap+xml; charset=utf-8";
const QByteArray soap11Type = "text/xml; charset=utf-8";
// Printed in place of a null fault string, so that a comparison can tell a missing fault text from
// an empty one.
const char *const NullText = "<null>";

// Version 1 picks the SOAP 1.1 namespace and any other number the 1.2 one. The prefixes soap, xsi
// and xsd are bound on the root element, so the bodies in the rows below can write soap:Fault,
// xsi:nil or xsd:short without declaring them.
QByteArray envelope(int version, const QByteArray &body, const QByteArray &header = QByteArray())
{
    const QByteArray ns = version == 1 ? "http://schemas.xmlsoap.org/soap/envelope/"
                                       : "http://www.w3.org/2003/05/soap-envelope";
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + ns +
                     "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                     "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";
    // Without header content the Header element is left out altogether, not sent empty.
    if (!header.isEmpty())
        out += "<soap:Header>" + header + "</soap:Header>";
    return out + "<soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// The default namespace set here is inherited by the unprefixed children, which is why records and
// entries below carry no namespace of their own. An empty argument gives an answer element without
// a result.
QByteArray licAnswer(const QByteArray &result)
{
    return "<GetLicContentsResponse xmlns=\"http://tempuri.org/\">" + result + "</GetLicContentsResponse>";
}

QByteArray record(const QByteArray &children)
{
    return licAnswer("<GetLicContentsResult>" + children + "</GetLicContentsResult>");
}

QByteArray entry(const QByteArray &model, const QByteArray &size)
{
    return "<ModelUpdate><CarModel>" + model + "</CarModel><Url>http://h/" + model + ".7z</Url><Size>" + size +
           "</Size><Md5hash>" + model + "md5</Md5hash></ModelUpdate>";
}

// A complete record in the order that describe prints it. The text constant below is its expected
// reading, so a change to one must be made in the other.
const QByteArray fullChildren = "<MapCodeName>N</MapCodeName><MapCodeID>I</MapCodeID><CarBrand>B</CarBrand>"
                                "<ReleaseName>1399h1</ReleaseName><UpdateFiles>" +
                                entry("m1", "10") + entry("m2", "20") + "</UpdateFiles>";
const QString fullText = QStringLiteral("N|I|B|1399h1|[m1,http://h/m1.7z,10,m1md5;m2,http://h/m2.7z,20,m2md5]");

// The answer as one line, read while the proxy (which owns the records) still exists.
QString describe(const _tempuri__GetLicContentsResponse &answer)
{
    // The result pointer is null when the answer held no result or a nil one. That prints
    // differently from a record that exists with empty fields.
    const tempuri__ResultRecord *r = answer.GetLicContentsResult;
    if (!r)
        return QStringLiteral("no result");
    // A field that was not sent shows as an empty place between bars. A record with just CarBrand
    // B gives an empty name, an empty id, B and an empty release, and with the missing list this
    // reads ||B||no files.
    QString out = QStringList{service::fromWide(r->MapCodeName), service::fromWide(r->MapCodeID),
                              service::fromWide(r->CarBrand), service::fromWide(r->ReleaseName)}
                      .join(QLatin1Char('|'));
    // A null list means the element was absent. An empty UpdateFiles element yields a list object
    // and prints as [] instead, so the two cases stay apart.
    if (!r->UpdateFiles)
        return out + QStringLiteral("|no files");
    QStringList entries;
    // A nil entry is held as a null pointer in the list. It is printed in its place, so the order
    // and number of entries can be checked too.
    for (const tempuri__ModelUpdate *m : r->UpdateFiles->ModelUpdate) {
        entries << (m ? QStringList{service::fromWide(m->CarModel), service::fromWide(m->Url),
                                    QString::number(m->Size), service::fromWide(m->Md5hash)}
                            .join(QLatin1Char(','))
                      : QStringLiteral("nil"));
    }
    return out + QStringLiteral("|[") + entries.join(QLatin1Char(';')) + QLatin1Char(']');
}

// Reads one element on a context of its own, as the element dispatcher does (any element name,
// the schema type named); 0 or the context's error code.
int readValue(const QByteArray &element, const std::function<bool(soap *)> &read)
{
    // The deleter runs in the order gSOAP needs: first the C++ objects made on the context, then
    // its other data, then the context itself. As it belongs to the pointer, it also runs on the
    // early return below.
    const std::unique_ptr<soap, void (*)(soap *)> context(soap_new(), [](soap *c) {
        soap_destroy(c);
        soap_end(c);
        soap_free(c);
    });
    // The context reads from this stream instead of a socket, so the readers can be tested without
    // a service.
    std::istringstream in(element.toStdString());
    context->is = &in;
    // Receiving has to be started before an element can be read. If that fails, the reader is not
    // called and the context's error is the result.
    if (soap_begin_recv(context.get()))
        return context->error;
    // The callback just says whether its reader succeeded. The reason for a failure is taken from
    // the context, where the reader left it.
    return read(context.get()) ? 0 : context->error;
}

// Copies the fault text out of the proxy and maps a null pointer to the marker, so both cases can
// be compared as a QString.
QString faultOf(MyServiceClassSoapProxy &proxy)
{
    const char *text = proxy.soap_fault_string();
    return text ? QString::fromUtf8(text) : QString::fromLatin1(NullText);
}

} // namespace

class AnswersTest : public QObject
{
    Q_OBJECT

    standin::StandinThread standin;
    // Kept as bytes because the proxies take a plain character pointer. The helpers take a
    // QString, so their tests convert it back.
    QByteArray endpoint;

    // Sets the answer for the requests that follow, so it has to come before the call under test.
    // The answer stays until it is replaced or cleared: faults() sends two requests against one
    // reply, and otherAnswers() sets a new one for each block.
    void reply(int status, const QByteArray &contentType, const QByteArray &body)
    {
        standin::Behaviour behaviour;
        behaviour.kind = standin::Behaviour::Reply;
        behaviour.status = status;
        behaviour.contentType = contentType;
        behaviour.body = body;
        standin.service()->setBehaviour(QString(), behaviour);
    }

private slots:
    void initTestCase()
    {
        // The address is read after the service has started. If the start fails, initTestCase
        // fails and QtTest runs none of the tests, so no test sees an empty endpoint.
        QVERIFY(standin.start());
        endpoint = standin.service()->endpointUrl().toUtf8();
    }

    // QtTest calls this before each test function and before each data row, so an answer set by
    // one row cannot reach the next.
    void init() { standin.service()->clearBehaviours(); }

    // The values of a row must follow the columns in this order and with these types. The code is
    // 0 for an answer that was read, otherwise an error of the runtime or the HTTP status. The
    // answer is in the form that describe prints.
    void licContents_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("fault");

        // Short form for the common case, a SOAP 1.2 answer with status 200 and no header. Rows
        // that need another status, content type, version or header entry call newRow themselves.
        const auto row = [](const char *name, const QByteArray &body, int code, const QString &answer,
                            const QString &fault = QString::fromLatin1(NullText)) {
            QTest::newRow(name) << 200 << soap12Type << envelope(2, body) << code << answer << fault;
        };
        // Expected when the call succeeds but leaves no record. In rows with a code other than 0
        // it merely fills the column, as licContents() does not look at the answer then.
        const QString nothing = QStringLiteral("no result");

        row("SOAP 1.2 answer", record(fullChildren), 0, fullText);
        QTest::newRow("SOAP 1.1 answer") << 200 << soap11Type << envelope(1, record(fullChildren)) << 0 << fullText
                                         << QString::fromLatin1(NullText);
        // Children are matched by name and not by position, so the reversed record must read the
        // same as the full one.
        row("children in reverse order",
            record("<UpdateFiles>" + entry("m1", "10") + entry("m2", "20") +
                   "</UpdateFiles><ReleaseName>1399h1</ReleaseName><CarBrand>B</CarBrand><MapCodeID>I</MapCodeID>"
                   "<MapCodeName>N</MapCodeName>"),
            0, fullText);
        // The second MapCodeName is passed over like an unknown child. It neither overwrites the
        // first value nor ends the read.
        row("repeated child keeps the first", record("<MapCodeName>first</MapCodeName><MapCodeName>second</MapCodeName>"),
            0, QStringLiteral("first||||no files"));
        // The skipped element holds a CarBrand of its own. Were just its start tag skipped, inner
        // would be taken as the brand, and the B that follows would be dropped as a repeat.
        row("unknown child skipped whole",
            record("<Extra><CarBrand>inner</CarBrand><a><b/></a></Extra><CarBrand>B</CarBrand>"), 0,
            QStringLiteral("||B||no files"));
        // An unknown child marked mustUnderstand may not be skipped. The call ends with 8, as it
        // does for such an entry in the envelope header further down.
        row("child that must be understood",
            record("<Extra xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" s:mustUnderstand=\"1\">x</Extra>"
                   "<CarBrand>B</CarBrand>"),
            8, nothing);
        // The role addresses the demand to another receiver, so the element is skipped like an
        // ordinary unknown child and CarBrand is still read.
        row("must-understand child for another role",
            record("<Extra xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" s:mustUnderstand=\"1\" "
                   "s:role=\"urn:other\">x</Extra><CarBrand>B</CarBrand>"),
            0, QStringLiteral("||B||no files"));
        // An unknown element is skipped if it is from elsewhere, but one in the envelope's own
        // namespace ends the read with an error.
        row("envelope element inside a record", record("<soap:Extra/><CarBrand>B</CarBrand>"), 3, nothing);
        // The next three rows separate what looks alike: a missing result and a nil result both
        // leave the pointer null, while an empty result element creates a record with empty
        // fields.
        row("empty answer element", licAnswer(""), 0, nothing);
        row("nil result", licAnswer("<GetLicContentsResult xsi:nil=\"true\"/>"), 0, nothing);
        row("empty result", licAnswer("<GetLicContentsResult/>"), 0, QStringLiteral("||||no files"));
        row("empty list", record("<UpdateFiles/>"), 0, QStringLiteral("||||[]"));
        // An unknown element between entries does not end the list: b, which comes after it, joins
        // the same list as a. The nil entry keeps its place in between.
        row("entries in two runs and a nil entry",
            record("<UpdateFiles>" + entry("a", "1") + "<Other/>" + "<ModelUpdate xsi:nil=\"true\"/>" +
                   entry("b", "2") + "</UpdateFiles>"),
            0, QStringLiteral("||||[a,http://h/a.7z,1,amd5;nil;b,http://h/b.7z,2,bmd5]"));
        // A Size that is not sent stays at its default of 0. A Size that is sent without a value
        // is an error, as the empty and nil rows below show.
        row("empty entry", record("<UpdateFiles><ModelUpdate/></UpdateFiles>"), 0, QStringLiteral("||||[,,0,]"));
        row("entry without Size", record("<UpdateFiles><ModelUpdate><CarModel>c</CarModel></ModelUpdate></UpdateFiles>"),
            0, QStringLiteral("||||[c,,0,]"));
        row("Size with blanks", record("<UpdateFiles>" + entry("c", " 42 ") + "</UpdateFiles>"), 0,
            QStringLiteral("||||[c,http://h/c.7z,42,cmd5]"));
        row("Size negative", record("<UpdateFiles>" + entry("c", "-7") + "</UpdateFiles>"), 0,
            QStringLiteral("||||[c,http://h/c.7z,-7,cmd5]"));
        row("Size empty", record("<UpdateFiles><ModelUpdate><Size></Size></ModelUpdate></UpdateFiles>"), 52, nothing);
        row("Size nil", record("<UpdateFiles><ModelUpdate><Size xsi:nil=\"true\"/></ModelUpdate></UpdateFiles>"), 52,
            nothing);
        row("Size with letters", record("<UpdateFiles>" + entry("c", "12ab") + "</UpdateFiles>"), 4, nothing);
        // The largest signed 32-bit value is 2147483647, so this is the first number that no
        // longer fits. It is refused with the same code as letters, not cut short or wrapped.
        row("Size beyond 32 bits", record("<UpdateFiles>" + entry("c", "2147483648") + "</UpdateFiles>"), 4, nothing);
        // The named type counts, not the number: short fits into an int and is taken, while long
        // is refused in the next row although 5 would fit.
        row("Size typed short",
            record("<UpdateFiles><ModelUpdate><Size xsi:type=\"xsd:short\">5</Size></ModelUpdate></UpdateFiles>"), 0,
            QStringLiteral("||||[,,5,]"));
        row("Size typed long",
            record("<UpdateFiles><ModelUpdate><Size xsi:type=\"xsd:long\">5</Size></ModelUpdate></UpdateFiles>"), 4,
            nothing);
        // Mixes the ways a character can arrive: named entities, a numeric reference for U+0641
        // and raw UTF-8 bytes for U+0648 and U+1F600. The last one lies beyond 16 bits, so the
        // expected text builds it with fromUcs4 and not from one QChar.
        row("entities and Persian text",
            record("<CarBrand>a&amp;b&lt;&#x641;\xd9\x88\xf0\x9f\x98\x80</CarBrand>"), 0,
            QStringLiteral("||a&b<") + QChar(0x0641) + QChar(0x0648) + QString::fromUcs4(U"\U0001F600", 1) +
                QStringLiteral("||no files"));
        row("nested markup kept as text", record("<CarBrand>x<b>y</b></CarBrand>"), 0,
            QStringLiteral("||x<b>y</b>||no files"));
        // Element names are case-sensitive. URL counts as an unknown child and is skipped, so Url
        // stays empty.
        row("Url and URL differ", record("<UpdateFiles><ModelUpdate><URL>wrong</URL></ModelUpdate></UpdateFiles>"), 0,
            QStringLiteral("||||[,,0,]"));
        // Elements are recognised by their namespace, so the prefix t works as well as the default
        // namespace used in the other rows.
        row("other prefix bound to the service namespace",
            "<t:GetLicContentsResponse xmlns:t=\"http://tempuri.org/\"><t:GetLicContentsResult><t:CarBrand>B"
            "</t:CarBrand></t:GetLicContentsResult></t:GetLicContentsResponse>",
            0, QStringLiteral("||B||no files"));
        // A header entry the reader does not know is passed over as long as it makes no demand to
        // be understood.
        QTest::newRow("header entry skipped")
            << 200 << soap12Type << envelope(2, record(fullChildren), "<Trace xmlns=\"urn:x\">t</Trace>") << 0
            << fullText << QString::fromLatin1(NullText);
        // Here the mark is written as true, whereas the child rows above write 1. Both spellings
        // must have the same effect.
        QTest::newRow("header entry that must be understood")
            << 200 << soap12Type
            << envelope(2, record(fullChildren), "<Trace xmlns=\"urn:x\" soap:mustUnderstand=\"true\">t</Trace>") << 8
            << nothing << QString::fromLatin1(NullText);
        QTest::newRow("SOAP 1.1 elements after the answer")
            << 200 << soap11Type << envelope(1, record(fullChildren) + "<Trailer xmlns=\"urn:x\"><a/></Trailer>") << 0
            << fullText << QString::fromLatin1(NullText);
        // An empty body counts as success without a result, unlike a body with a foreign element,
        // which the rows below report as 200.
        row("empty body", QByteArray(), 0, nothing);

        // No answer element: the fault reading decides.
        row("answer in another namespace",
            "<GetLicContentsResponse xmlns=\"urn:other\"><GetLicContentsResult/></GetLicContentsResponse>", 200,
            nothing, QStringLiteral("Error 200: HTTP 200 OK"));
        // The body is neither the answer nor a fault, so the HTTP status becomes the return code.
        // A caller must therefore take 0 alone as success: 200 here means that no answer was read.
        row("another element", "<Something xmlns=\"http://tempuri.org/\"/>", 200, nothing,
            QStringLiteral("Error 200: HTTP 200 OK"));
        // The same kind of fault with a single Text is read as a fault in faults_data(). With a
        // second Text the reading fails, and the HTTP status is returned instead of SOAP_FAULT.
        QTest::newRow("SOAP 1.2 fault with two reason texts")
            << 500 << soap12Type
            << envelope(2, "<soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason>"
                           "<soap:Text xml:lang=\"en\">a</soap:Text><soap:Text xml:lang=\"fa\">b</soap:Text></soap:Reason>"
                           "</soap:Fault>")
            << 500 << nothing << QStringLiteral("Error 500: HTTP 500 Internal Server Error");

        // this runtime does not take a bare "fault" element as a fault: it reads no fault at all
        QTest::newRow("fault without an envelope")
            << 500 << QByteArray("text/xml") << QByteArray("<fault><reason>no key</reason><detail><x>1</x></detail></fault>")
            << 500 << nothing << QStringLiteral("Error 500: HTTP 500 Internal Server Error");

        // HTTP answers that are not read as SOAP.
        QTest::newRow("404 with a page") << 404 << QByteArray("text/html") << QByteArray("<html>gone</html>") << 404
                                         << nothing << QStringLiteral("HTTP Error");
        // Without a page the result is the same as for the 404 above: the status as the code and a
        // general fault text.
        QTest::newRow("503 without body") << 503 << QByteArray("text/plain") << QByteArray() << 503 << nothing
                                          << QStringLiteral("HTTP Error");
        // With a SOAP content type but no body, the status is still the code, yet there is no
        // fault text. Code that shows the text must be ready for null, in this row and the next.
        QTest::newRow("500 without body") << 500 << soap12Type << QByteArray() << 500 << nothing
                                          << QString::fromLatin1(NullText);
        QTest::newRow("200 without body") << 200 << soap12Type << QByteArray() << 200 << nothing
                                          << QString::fromLatin1(NullText);
        // The redirect status comes back to the caller as an error, and no second request is sent
        // to another address.
        QTest::newRow("302 is not followed") << 302 << QByteArray("text/html") << QByteArray("<a>moved</a>") << 302
                                             << nothing << QStringLiteral("HTTP Error");
        QTest::newRow("200 that is not XML") << 200 << QByteArray("text/plain") << QByteArray("hello") << 200 << nothing
                                             << QString::fromLatin1(NullText);
    }

    void licContents()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QString, answer);
        QFETCH(QString, fault);
        reply(status, contentType, body);

        // A new proxy for each row keeps errors and records of an earlier call out of this one. It
        // must stay alive until describe and faultOf have run, as both read data it owns.
        MyServiceClassSoapProxy proxy;
        _tempuri__GetLicContents request;
        _tempuri__GetLicContentsResponse response;
        const int result = proxy.GetLicContents(endpoint.constData(), nullptr, &request, response);
        QCOMPARE(result, code);
        // After a failure the response has no defined content to compare, so the answer column is
        // checked for code 0 alone.
        if (code == 0)
            QCOMPARE(describe(response), answer);
        // Checked after success as well: the rows with code 0 expect the null marker, so a good
        // answer must leave no fault behind.
        QCOMPARE(faultOf(proxy), fault);
    }

    // Every fault ends the call with SOAP_FAULT; the code is read with its prefix normalised.
    void faults_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("faultCode");
        QTest::addColumn<QString>("fault");
        // Takes the whole Value element, not just its text, so that a row can declare a prefix on
        // it.
        const auto fault12 = [](const QByteArray &value, const QByteArray &reason) {
            return envelope(2, "<soap:Fault><soap:Code>" + value + "</soap:Code><soap:Reason>" + reason +
                                   "</soap:Reason></soap:Fault>");
        };
        // Uses the prefix s, unlike envelope(), and an escaped ampersand in the fault string,
        // which has to come back decoded as one & two.
        const auto fault11 = [](const QByteArray &code) {
            return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                   "<s:Fault>" +
                   code + "<faultstring>one &amp; two</faultstring><detail/></s:Fault></s:Body></s:Envelope>";
        };
        // The prefix env is declared on the Value element itself. The code has to be resolved
        // through that binding before it is rewritten with the runtime's own prefix, SOAP-ENV.
        QTest::newRow("SOAP 1.2 Receiver, own prefix")
            << fault12("<soap:Value xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\">env:Receiver</soap:Value>",
                       "<soap:Text xml:lang=\"en\">broken</soap:Text>")
            << QByteArray("SOAP-ENV:Receiver") << QStringLiteral("broken");
        QTest::newRow("SOAP 1.2 Sender")
            << fault12("<soap:Value>soap:Sender</soap:Value>", "<soap:Text xml:lang=\"en\">bad</soap:Text>")
            << QByteArray("SOAP-ENV:Sender") << QStringLiteral("bad");
        // The reason text has no xml:lang here and is read all the same.
        QTest::newRow("SOAP 1.2 MustUnderstand")
            << fault12("<soap:Value>soap:MustUnderstand</soap:Value>", "<soap:Text>m</soap:Text>")
            << QByteArray("SOAP-ENV:MustUnderstand") << QStringLiteral("m");
        QTest::newRow("SOAP 1.2 VersionMismatch")
            << fault12("<soap:Value>soap:VersionMismatch</soap:Value>", "<soap:Text>v</soap:Text>")
            << QByteArray("SOAP-ENV:VersionMismatch") << QStringLiteral("v");
        // A namespace the runtime has no prefix for is written out in quotes before the local
        // name, so x:Busy becomes "urn:x":Busy.
        QTest::newRow("SOAP 1.2 code of another namespace")
            << fault12("<soap:Value xmlns:x=\"urn:x\">x:Busy</soap:Value>", "<soap:Text>busy</soap:Text>")
            << QByteArray("\"urn:x\":Busy") << QStringLiteral("busy");
        QTest::newRow("SOAP 1.1 Client") << fault11("<faultcode>s:Client</faultcode>") << QByteArray("SOAP-ENV:Client")
                                         << QStringLiteral("one & two");
        QTest::newRow("SOAP 1.1 Server, own prefix")
            << fault11("<faultcode xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">e:Server</faultcode>")
            << QByteArray("SOAP-ENV:Server") << QStringLiteral("one & two");
    }

    void faults()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, faultCode);
        QFETCH(QString, fault);
        // The word xmlsoap occurs in the 1.1 envelope namespace but not in the 1.2 bodies of these
        // rows. A new 1.2 row that mentions it would be sent with the wrong content type.
        reply(500, body.contains("xmlsoap") ? soap11Type : soap12Type, body);
        MyServiceClassSoapProxy proxy;
        _tempuri__GetLicContents request;
        _tempuri__GetLicContentsResponse response;
        QCOMPARE(proxy.GetLicContents(endpoint.constData(), nullptr, &request, response), int(SOAP_FAULT));
        QCOMPARE(faultOf(proxy), fault);
        // soap_faultcode gives the address of the code in the proxy's fault, hence the
        // dereference. The copy into a QByteArray makes this a comparison of text.
        QCOMPARE(QByteArray(*soap_faultcode(proxy.soap)), faultCode);
        // the helper reports the same
        const service::CallResult result =
            service::getLicContents({}, nullptr, service::CallOptions{QString::fromUtf8(endpoint), -1});
        // The reply is still set, so the helper's own request received the same fault. It must
        // pass on both the code and the text unchanged.
        QCOMPARE(result.code, int(SOAP_FAULT));
        QCOMPARE(result.faultText, fault);
    }

    // The limit of 100000 entries is checked before each further entry against those already
    // held: entry 100001 is still read, the one after it fails the read.
    void occurrenceLimit_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("code");
        QTest::newRow("one more than the limit") << 100001 << 0;
        QTest::newRow("beyond the limit") << 100002 << int(SOAP_OCCURS);
    }

    void occurrenceLimit()
    {
        QFETCH(int, entries);
        QFETCH(int, code);
        // Empty entries keep the body small: 14 bytes each, so 100002 of them take about 1.4 MB.
        reply(200, soap12Type, envelope(2, record("<UpdateFiles>" + QByteArray("<ModelUpdate/>").repeated(entries) +
                                                  "</UpdateFiles>")));
        // This goes through the bare proxy, so the limit built into the generated reader applies.
        // The service helper stops much earlier: in answerBounds() a list of 20000 entries already
        // fails there.
        MyServiceClassSoapProxy proxy;
        _tempuri__GetLicContents request;
        _tempuri__GetLicContentsResponse response;
        QCOMPARE(proxy.GetLicContents(endpoint.constData(), nullptr, &request, response), code);
        // The pointers are followed after success alone, since a failed read need not have left a
        // record or a list.
        if (code == 0)
            QCOMPARE(int(response.GetLicContentsResult->UpdateFiles->ModelUpdate.size()), entries);
    }

    // An HTTP error keeps the page it sent as the fault detail.
    void httpErrorDetail()
    {
        // Uses another operation than licContents(), which shows that the handling of an HTTP
        // error is not tied to one answer type.
        reply(404, "text/html", "<html>gone</html>");
        MyServiceClassSoapProxy proxy;
        _tempuri__GetLatestUpdate request;
        _tempuri__GetLatestUpdateResponse response;
        QCOMPARE(proxy.GetLatestUpdate(endpoint.constData(), nullptr, &request, response), 404);
        QCOMPARE(QByteArray(proxy.soap_fault_detail()), QByteArray("<html>gone</html>"));
    }

    // An interim 100 answer is passed over; the answer after it is read.
    void interimAnswerSkipped()
    {
        const QByteArray body = envelope(2, record("<CarBrand>B</CarBrand>"));
        standin::Behaviour raw;
        raw.kind = standin::Behaviour::Raw;
        // Written out byte by byte because reply() builds a single response. The 100 answer ends
        // at its blank line and has no body. Content-Length must match the body exactly, so it is
        // computed from it.
        raw.raw = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: " + soap12Type +
                  "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        standin.service()->setBehaviour(QString(), raw);
        MyServiceClassSoapProxy proxy;
        _tempuri__GetLicContents request;
        _tempuri__GetLicContentsResponse response;
        QCOMPARE(proxy.GetLicContents(endpoint.constData(), nullptr, &request, response), 0);
        QCOMPARE(describe(response), QStringLiteral("||B||no files"));
    }

    // One answer for each of three further operations. Each block has its own proxy, so the
    // records of one call are gone before the next reply is set.
    void otherAnswers()
    {
        {
            reply(200, soap11Type,
                  envelope(1, "<GetLatestUpdateResponse xmlns=\"http://tempuri.org/\"><GetLatestUpdateResult>"
                              "<LatestUpdatorVersion>1.5</LatestUpdatorVersion><LatestUpdateVersion>2020H1"
                              "</LatestUpdateVersion></GetLatestUpdateResult></GetLatestUpdateResponse>"));
            MyServiceClassSoapProxy proxy;
            _tempuri__GetLatestUpdate request;
            _tempuri__GetLatestUpdateResponse response;
            QCOMPARE(proxy.GetLatestUpdate(endpoint.constData(), nullptr, &request, response), 0);
            QVERIFY(response.GetLatestUpdateResult);
            // The two field names differ by a few letters, so both are checked with different
            // values to notice a mix-up.
            QCOMPARE(service::fromWide(response.GetLatestUpdateResult->LatestUpdateVersion), QStringLiteral("2020H1"));
            QCOMPARE(service::fromWide(response.GetLatestUpdateResult->LatestUpdatorVersion), QStringLiteral("1.5"));
        }
        {
            // The result is handed over as plain text. It is not checked for the form of a guid,
            // so a caller that needs one must check it itself.
            reply(200, soap12Type,
                  envelope(2, "<NewOperationResponse xmlns=\"http://tempuri.org/\"><NewOperationResult>{not a guid}"
                              "</NewOperationResult></NewOperationResponse>"));
            MyServiceClassSoapProxy proxy;
            _tempuri__NewOperation request;
            _tempuri__NewOperationResponse response;
            QCOMPARE(proxy.NewOperation(endpoint.constData(), nullptr, &request, response), 0);
            QCOMPARE(service::fromWide(response.NewOperationResult), QStringLiteral("{not a guid}"));
        }
        {
            // An answer element with nothing but an unknown child is still a success: the child is
            // skipped along with its content.
            reply(200, soap12Type,
                  envelope(2, "<MarkSuccessResponse xmlns=\"http://tempuri.org/\"><Unexpected><x/></Unexpected>"
                              "</MarkSuccessResponse>"));
            MyServiceClassSoapProxy proxy;
            _tempuri__MarkSuccess request;
            _tempuri__MarkSuccessResponse response;
            QCOMPARE(proxy.MarkSuccess(endpoint.constData(), nullptr, &request, response), 0);
            QVERIFY(proxy.soap_fault_string() == nullptr);
        }
    }

    void faultDetail()
    {
        // The first detail is from a foreign namespace and mixes text with an element. The second,
        // further down, uses a type the service itself defines. Both must be available as XML
        // text.
        reply(500, soap12Type,
              envelope(2, "<soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason>"
                          "<soap:Text>r</soap:Text></soap:Reason><soap:Detail><info xmlns=\"urn:x\">d<b>e</b></info>"
                          "</soap:Detail></soap:Fault>"));
        {
            MyServiceClassSoapProxy proxy;
            _tempuri__GetLicContents request;
            _tempuri__GetLicContentsResponse response;
            QCOMPARE(proxy.GetLicContents(endpoint.constData(), nullptr, &request, response), int(SOAP_FAULT));
            // Copied while the proxy is alive. The check uses contains, so it does not depend on
            // how the surrounding info element is written out.
            const QString detail = QString::fromUtf8(proxy.soap_fault_detail());
            QVERIFY2(detail.contains(QLatin1String("d<b>e</b>")), qPrintable(detail));
        }
        reply(500, soap12Type,
              envelope(2, "<soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason>"
                          "<soap:Text>r</soap:Text></soap:Reason><soap:Detail><ModelUpdate xmlns=\"http://tempuri.org/\">"
                          "<CarModel>c</CarModel></ModelUpdate></soap:Detail></soap:Fault>"));
        {
            MyServiceClassSoapProxy proxy;
            _tempuri__GetLicContents request;
            _tempuri__GetLicContentsResponse response;
            QCOMPARE(proxy.GetLicContents(endpoint.constData(), nullptr, &request, response), int(SOAP_FAULT));
            // A detail child of the service's types is kept as XML text too: the runtime offers it
            // to the reader under the tag "fault", which no record element carries.
            const SOAP_ENV__Detail *detail = proxy.soap_fault()->SOAP_ENV__Detail;
            QVERIFY(detail);
            // Had a record been built from the child, it would be attached here. The null pointer
            // shows that the text checked below is its sole form.
            QVERIFY(detail->fault == nullptr);
            const QString text = QString::fromUtf8(proxy.soap_fault_detail());
            QVERIFY2(text.contains(QLatin1String("<CarModel>c</CarModel>")), qPrintable(text));
        }
    }

    // Base64 content of a model file: decoded bytes, nil and absent as no content.
    void base64Content_data()
    {
        // The bytes column holds the content in hex, with none for a null pointer. An empty
        // element therefore expects an empty string and differs from a nil or absent one.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("bytes");
        const QString none = QStringLiteral("none");
        // The four characters stand for the values 0, 0, 7 and 63. Put together as 24 bits, they
        // are the three bytes 00, 01 and ff, so a zero byte and a byte above 127 are both covered.
        QTest::newRow("bytes") << QByteArray("<Content>AAH/</Content>") << 0 << QStringLiteral("0001ff");
        QTest::newRow("empty") << QByteArray("<Content/>") << 0 << QString();
        QTest::newRow("nil") << QByteArray("<Content xsi:nil=\"true\"/>") << 0 << none;
        QTest::newRow("absent") << QByteArray() << 0 << none;
        // The type is accepted by its local name although x is bound to urn:x.
        QTest::newRow("typed base64") << QByteArray("<Content xmlns:x=\"urn:x\" xsi:type=\"x:base64\">AAH/</Content>") << 0
                                      << QStringLiteral("0001ff");
        // this runtime reads the content of a pointer member without a type to check against,
        // so any xsi:type is taken
        QTest::newRow("typed string") << QByteArray("<Content xsi:type=\"xsd:string\">AAH/</Content>") << 0
                                      << QStringLiteral("0001ff");
    }

    void base64Content()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, code);
        QFETCH(QString, bytes);
        // The date is the same valid one in all rows, so a difference in the outcome comes from
        // Content.
        reply(200, soap12Type,
              envelope(2, "<GetModelFilesResponse xmlns=\"http://tempuri.org/\"><GetModelFilesResult><ModelFilesList>"
                          "<ModelDate>2020-03-04T05:06:07Z</ModelDate>" +
                              content + "</ModelFilesList></GetModelFilesResult></GetModelFilesResponse>"));
        MyServiceClassSoapProxy proxy;
        _tempuri__GetModelFiles request;
        _tempuri__GetModelFilesResponse response;
        QCOMPARE(proxy.GetModelFiles(endpoint.constData(), nullptr, &request, response), code);
        if (code != 0)
            return;
        QVERIFY(response.GetModelFilesResult);
        // Checked first because the next line takes entry 0 without a test of its own.
        QCOMPARE(response.GetModelFilesResult->ModelFilesList.size(), size_t(1));
        const xsd__base64Binary *data = response.GetModelFilesResult->ModelFilesList[0]->Content;
        // The length comes from the data itself, since the bytes may contain zeros. An empty
        // content gives an empty hex text, which QCOMPARE treats as equal to the null QString of
        // that row.
        QCOMPARE(data ? QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data->__ptr), data->__size).toHex())
                      : QStringLiteral("none"),
                 bytes);
    }

    // The boolean reader that the element dispatcher uses: the four texts, then the empty-value
    // and type errors; an xsi:type must be absent or name a boolean.
    void booleanReader_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("value");
        const QByteArray xsi = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
        QTest::newRow("true") << QByteArray("<b>true</b>") << 0 << true;
        QTest::newRow("false") << QByteArray("<b>false</b>") << 0 << false;
        QTest::newRow("1") << QByteArray("<b>1</b>") << 0 << true;
        QTest::newRow("0") << QByteArray("<b>0</b>") << 0 << false;
        QTest::newRow("empty") << QByteArray("<b></b>") << int(SOAP_EMPTY) << false;
        QTest::newRow("other word") << QByteArray("<b>yes</b>") << int(SOAP_TYPE) << false;
        QTest::newRow("other number") << QByteArray("<b>2</b>") << int(SOAP_TYPE) << false;
        // The prefix is bound to urn:x and not to the schema namespace, yet the type is taken.
        // With int in the next row the same kind of element is refused, although its text 1 would
        // be a valid boolean.
        QTest::newRow("typed boolean") << "<b" + xsi + " xmlns:x=\"urn:x\" xsi:type=\"x:boolean\">true</b>" << 0 << true;
        QTest::newRow("typed int") << "<b" + xsi + " xmlns:x=\"urn:x\" xsi:type=\"x:int\">1</b>" << int(SOAP_TYPE)
                                   << false;
    }

    void booleanReader()
    {
        QFETCH(QByteArray, element);
        QFETCH(int, code);
        QFETCH(bool, value);
        bool read = false;
        // The reader gets no element name to match and returns null on failure, which readValue
        // turns into the context's error code.
        QCOMPARE(readValue(element, [&](soap *c) { return soap_get_xsd__boolean(c, &read, nullptr, "xsd:boolean") != nullptr; }),
                 code);
        // In the failing rows the value column is a filler and is not compared.
        if (code == 0)
            QCOMPARE(read, value);
    }

    // The time reader: the date, a time, a fraction that is ignored and a zone; the compact and
    // lower-case forms outside strict mode; no zone is local time.
    void timeReader_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<QDateTime>("value");
        // The moment most rows describe in different spellings. With offsets, 07:36:07 less 2:30
        // and 01:06:07 plus 4:00 both give 05:06:07 UTC.
        const QDateTime utc(QDate(2020, 3, 4), QTime(5, 6, 7), Qt::UTC);
        QTest::newRow("UTC") << QByteArray("2020-03-04T05:06:07Z") << 0 << utc;
        QTest::newRow("fraction") << QByteArray("2020-03-04T05:06:07.75Z") << 0 << utc;
        QTest::newRow("offset") << QByteArray("2020-03-04T07:36:07+02:30") << 0 << utc;
        QTest::newRow("offset without colon") << QByteArray("2020-03-04T01:06:07-0400") << 0 << utc;
        QTest::newRow("compact") << QByteArray("20200304T050607Z") << 0 << utc;
        QTest::newRow("lower-case t") << QByteArray("2020-03-04t05:06:07Z") << 0 << utc;
        QTest::newRow("blank for T") << QByteArray("2020-03-04 05:06:07Z") << 0 << utc;
        // The expected value is built in local time as well, so the row does not depend on the
        // time zone of the machine.
        QTest::newRow("no zone: local time") << QByteArray("2020-03-04T05:06:07") << 0
                                             << QDateTime(QDate(2020, 3, 4), QTime(5, 6, 7), Qt::LocalTime);
        // The year 1 is read without an error but comes out as 0 seconds, the start of 1970. After
        // reading, it can no longer be told from that date.
        QTest::newRow("year 1") << QByteArray("0001-01-01T00:00:00Z") << 0 << QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        QTest::newRow("trailing character") << QByteArray("2020-03-04T05:06:07x") << int(SOAP_TYPE) << QDateTime();
        QTest::newRow("trailing after an offset") << QByteArray("2020-03-04T07:36:07+02:30x") << int(SOAP_TYPE)
                                                  << QDateTime();
        // this runtime stops reading at a Z and ignores what follows it
        QTest::newRow("trailing after Z") << QByteArray("2020-03-04T05:06:07Zx") << 0 << utc;
        QTest::newRow("empty") << QByteArray() << int(SOAP_EMPTY) << QDateTime();
    }

    void timeReader()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, code);
        QFETCH(QDateTime, value);
        time_t read = 0;
        QCOMPARE(readValue("<d>" + text + "</d>",
                           [&](soap *c) { return soap_get_dateTime(c, &read, nullptr, "xsd:dateTime") != nullptr; }),
                 code);
        if (code == 0)
            QCOMPARE(qint64(read), value.toSecsSinceEpoch());
    }

    // Objects made on a context are listed there for deletion; plain ones are not.
    void objectsOnTheContext()
    {
        soap *context = soap_new();
        tempuri__ModelUpdate *one = soap_new_tempuri__ModelUpdate(context);
        QVERIFY(one);
        QCOMPARE(one->soap, context);
        QCOMPARE(one->Size, 0);
        QVERIFY(one->CarModel.empty());
        // New objects are put at the head of the list. A size of -1 marks a single object, while
        // an array is listed once with its element count, 3 below.
        QCOMPARE(context->clist->ptr, static_cast<void *>(one));
        QCOMPARE(context->clist->size, -1);

        tempuri__ModelUpdate *three = soap_new_tempuri__ModelUpdate(context, 3);
        QCOMPARE(context->clist->ptr, static_cast<void *>(three));
        QCOMPARE(context->clist->size, 3);
        // The last element is checked to show that the context is set throughout the array and not
        // just in its first object.
        QCOMPARE(three[2].soap, context);

        // Remembered to show that the steps after this add nothing to the list. An int is no class
        // the generated code can create, so the request returns null and leaves the list as it
        // was.
        soap_clist *head = context->clist;
        QVERIFY(soap_instantiate(context, SOAP_TYPE_int, nullptr, nullptr, nullptr) == nullptr);
        QCOMPARE(context->clist, head);

        // the deletion callback: nothing to do for an empty entry, refused for a type it does not create
        int number = 0;
        // Both entries are made by hand on the stack and are not linked into the context, so the
        // clean-up at the end does not meet them. The second points to a local variable, which
        // must not be deleted.
        soap_clist empty{nullptr, nullptr, SOAP_TYPE_tempuri__ModelUpdate, -1, nullptr};
        soap_clist simple{nullptr, &number, SOAP_TYPE_int, -1, nullptr};
        QCOMPARE(soap_fdelete(context, &empty), int(SOAP_OK));
        QCOMPARE(soap_fdelete(context, &simple), int(SOAP_ERR));

        // soap_alloc makes an object without a context. Nobody else will delete it, so the test
        // has to.
        tempuri__ModelUpdate *unlisted = one->soap_alloc();
        QVERIFY(unlisted->soap == nullptr);
        QCOMPARE(context->clist, head);
        delete unlisted;

        // An answer does not own its records: deleting it leaves the record to the context.
        auto *answer = new _tempuri__GetLicContentsResponse;
        answer->GetLicContentsResult = soap_new_tempuri__ResultRecord(context);
        answer->GetLicContentsResult->UpdateFiles = soap_new_tempuri__ArrayOfModelUpdate(context);
        // The list stores the pointer, so the entry is still the one object listed on the context.
        answer->GetLicContentsResult->UpdateFiles->ModelUpdate.push_back(one);
        tempuri__ResultRecord *kept = answer->GetLicContentsResult;
        // soap_default forgets the record without deleting it, and names the context
        answer->soap_default(context);
        QVERIFY(answer->GetLicContentsResult == nullptr);
        QCOMPARE(answer->soap, context);
        QCOMPARE(kept->UpdateFiles->ModelUpdate.size(), size_t(1));
        // Put back so that the answer is deleted while it points to the record. With the pointer
        // left null, the deletion would prove nothing about ownership.
        answer->GetLicContentsResult = kept;
        delete answer;
        // Writing to the record and reading the entry after the deletion shows that both are still
        // alive.
        kept->CarBrand = L"still here";
        QCOMPARE(one->Size, 0);

        // Deletes the listed objects, among them the single entry, the array of three, the record
        // and its list. The pointers to them must not be used after this line.
        soap_destroy(context);
        soap_end(context);
        soap_free(context);
    }

    // The calls of the program bound what an answer may hold, far above any real
    // answer: a hostile or broken service ends the call with an error at once
    // instead of taking gigabytes and minutes; the fault text stays within its bound.
    void answerBounds_data()
    {
        // The rows come in pairs around the bounds: 60000 characters pass and 70000 do not, 500
        // entries pass and 20000 do not. The row for the whole message repeats an element of 8
        // bytes 3 * 1024 * 1024 times, which makes 24 MiB.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        const auto lic = [](const QByteArray &children) { return envelope(2, record(children)); };
        // 8 MiB of one digit, used both as a field and as a fault text.
        const QByteArray huge(8 * 1024 * 1024, '9');
        QTest::newRow("text of a real size") << lic("<MapCodeName>" + QByteArray(60000, 'n') + "</MapCodeName>") << 0;
        QTest::newRow("text far beyond any real one")
            << lic("<ReleaseName>" + huge + "</ReleaseName>") << int(SOAP_LENGTH);
        QTest::newRow("text beyond its bound in a list entry")
            << lic("<UpdateFiles><ModelUpdate><Url>" + QByteArray(70000, 'u') + "</Url></ModelUpdate></UpdateFiles>")
            << int(SOAP_LENGTH);
        QTest::newRow("list of a real length")
            << lic("<UpdateFiles>" + QByteArray("<ModelUpdate/>").repeated(500) + "</UpdateFiles>") << 0;
        QTest::newRow("list far beyond any real one")
            << lic("<UpdateFiles>" + QByteArray("<ModelUpdate/>").repeated(20000) + "</UpdateFiles>")
            << int(SOAP_OCCURS);
        // Many short unknown elements: each is within its bounds, the whole is not.
        QTest::newRow("message far beyond any real one")
            << lic("<Extra>" + QByteArray("<b>x</b>").repeated(3 * 1024 * 1024) + "</Extra>") << int(SOAP_EOF);
        QTest::newRow("fault text far beyond any real one")
            << envelope(2, "<soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason>"
                           "<soap:Text xml:lang=\"en\">" + huge + "</soap:Text></soap:Reason></soap:Fault>")
            << 500; // the fault cannot be read: the HTTP status remains
    }

    void answerBounds()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        // The status follows from the body: the fault row is sent with 500 and the others with
        // 200.
        reply(body.contains("soap:Fault") ? 500 : 200, soap12Type, body);
        service::LicContents answer;
        // Called through the helper and not the proxy, because the bounds under test are those set
        // for the program's own calls.
        const service::CallResult result =
            service::getLicContents({}, &answer, service::CallOptions{QString::fromUtf8(endpoint), -1});
        QCOMPARE(result.code, code);
        // Holds for each row, including the one whose service sends 8 MiB of fault text. The size
        // is printed if the check fails.
        QVERIFY2(result.faultText.size() <= Logger::ValueLimit, QByteArray::number(result.faultText.size()).constData());
        // These are the sizes in the two rows that succeed: a name of 60000 characters or a list
        // of 500 entries. A further row with code 0 needs its own condition here.
        if (result.ok())
            QVERIFY(answer.MapCodeName.size() == 60000 || answer.UpdateFiles.size() == 500);
    }
};

// The tests need an event loop but no window system, so the main function creates a
// QCoreApplication. The moc output is included below because the class with Q_OBJECT is declared
// in a source file.
QTEST_GUILESS_MAIN(AnswersTest)
#include "test_answers.moc"
