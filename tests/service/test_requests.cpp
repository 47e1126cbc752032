// The bytes of every request: HTTP header lines and the SOAP body, per operation.
#include "service/serviceclient.h"
#include "standins/service/standinthread.h"

#include <QtTest>

#include <functional>
#include <sstream>

namespace {

// Compared byte for byte, including the order of the namespace declarations and the line feed
// after the XML declaration. The envelope namespace is that of SOAP 1.2, which goes with the
// application/soap+xml content type checked in bodyAndHeaders().
const QByteArray envelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:ns1=\"http://microsoft.com/wsdl/types/\" xmlns:tempuri=\"http://tempuri.org/\"><SOAP-ENV:Body>";
// The closing CR LF belongs to the body: Content-Length is compared with the size of the whole
// body, so these two bytes are counted in it.
const QByteArray envelopeEnd = "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";

using Call = std::function<int(MyServiceClassSoapProxy &, const char *endpoint)>;

// One case of the request table: how to make the call and which bytes must come out. The expected
// body leaves out the envelope, which bodyAndHeaders() puts around it.
struct Row
{
    const char *name;
    // Kept apart from the name, as several cases may share an operation. It is the XML name, so it
    // reads GetNews_BannerByAgent where the C++ identifier has _USCORE for the underscore.
    const char *element; // the operation's element name, which ends the SOAP action
    Call call;
    QByteArray body;     // the request element
};

// Turns a proxy operation into a uniform Call, so that operations with different request and
// answer types fit in one table. Both types are deduced from the member pointer when no fill is
// given. A lambda isn't a std::function and defeats the deduction, which is why the rows with one
// name the types explicitly.
template <typename Request, typename Answer>
Call callOf(int (MyServiceClassSoapProxy::*op)(const char *, const char *, Request *, Answer &),
            std::function<void(Request &)> fill = {})
{
    // Captures by value, since the resulting Call lives on in the table long after callOf() has
    // returned. Request and answer are created anew for each call, so no field set by one call is
    // seen by another.
    return [op, fill](MyServiceClassSoapProxy &proxy, const char *endpoint) {
        Request request;
        // An empty std::function throws when it is called. Without a fill the request goes out
        // with its default values, which is what the rows for empty requests test.
        if (fill)
            fill(request);
        Answer answer;
        // The null action asks for the operation's own one. callerSoapAction() covers the calls
        // that bring an action with them.
        return (proxy.*op)(endpoint, nullptr, &request, answer);
    };
}

// The tests refer to a case by its index, and both the data function and the test itself look it
// up here. The table must therefore be the same at each call, which the static gives.
const QList<Row> &rows()
{
    using P = MyServiceClassSoapProxy;
    // Fields left unset are still written, as empty elements in declared order, so each expected
    // body lists all the fields of its request. An operation without fields is written as a start
    // and an end tag, not as one self-closed tag.
    static const QList<Row> table{
        {"GetLicContents empty", "GetLicContents", callOf(&P::GetLicContents),
         "<tempuri:GetLicContents><tempuri:LicName/><tempuri:LicContent/><tempuri:UserName/><tempuri:Password/>"
         "<tempuri:Type/></tempuri:GetLicContents>"},
        {"GetLicContents key file", "GetLicContents",
         callOf<_tempuri__GetLicContents, _tempuri__GetLicContentsResponse>(
             &P::GetLicContents,
             [](_tempuri__GetLicContents &r) {
                 r.LicName = L"ABC12";
                 // Angle brackets and the ampersand are escaped, while quotes need no escape
                 // inside an element. The CR becomes &#xD; because a parser would otherwise merge
                 // CR LF into LF, whereas LF and tab go out as they are. The control character 1
                 // is written as &#x1;.
                 r.LicContent = L"line <1> & \"2\"\r\nline\t2\x01";
                 r.Type = L"1";
             }),
         "<tempuri:GetLicContents><tempuri:LicName>ABC12</tempuri:LicName>"
         "<tempuri:LicContent>line &lt;1&gt; &amp; \"2\"&#xD;\nline\t2&#x1;</tempuri:LicContent>"
         "<tempuri:UserName/><tempuri:Password/><tempuri:Type>1</tempuri:Type></tempuri:GetLicContents>"},
        {"GetLicContents C1 controls", "GetLicContents",
         callOf<_tempuri__GetLicContents, _tempuri__GetLicContentsResponse>(
             &P::GetLicContents, [](_tempuri__GetLicContents &r) { r.LicName = L"\x7f\x85\x9f\xa0\x1f600"; }),
         // this runtime writes U+007F itself, U+0080 to U+009F as references
         "<tempuri:GetLicContents><tempuri:LicName>\x7f&#x85;&#x9F;\xc2\xa0\xf0\x9f\x98\x80</tempuri:LicName>"
         "<tempuri:LicContent/><tempuri:UserName/><tempuri:Password/><tempuri:Type/></tempuri:GetLicContents>"},
        {"GetLicContents Persian", "GetLicContents",
         callOf<_tempuri__GetLicContents, _tempuri__GetLicContentsResponse>(
             &P::GetLicContents, [](_tempuri__GetLicContents &r) { r.LicName = L"\x0648\x0644"; }),
         "<tempuri:GetLicContents><tempuri:LicName>\xd9\x88\xd9\x84</tempuri:LicName><tempuri:LicContent/>"
         "<tempuri:UserName/><tempuri:Password/><tempuri:Type/></tempuri:GetLicContents>"},
        {"GetLatestUpdate", "GetLatestUpdate", callOf(&P::GetLatestUpdate),
         "<tempuri:GetLatestUpdate></tempuri:GetLatestUpdate>"},
        {"GetNewsList", "GetNewsList", callOf(&P::GetNewsList), "<tempuri:GetNewsList></tempuri:GetNewsList>"},
        {"GetNewsListdorvale", "GetNewsListdorvale", callOf(&P::GetNewsListdorvale),
         "<tempuri:GetNewsListdorvale></tempuri:GetNewsListdorvale>"},
        {"GetNews_BannerByAgent 0", "GetNews_BannerByAgent", callOf(&P::GetNews_USCOREBannerByAgent),
         "<tempuri:GetNews_BannerByAgent><tempuri:id>0</tempuri:id></tempuri:GetNews_BannerByAgent>"},
        {"GetNews_BannerByAgent 12", "GetNews_BannerByAgent",
         callOf<_tempuri__GetNews_USCOREBannerByAgent, _tempuri__GetNews_USCOREBannerByAgentResponse>(
             &P::GetNews_USCOREBannerByAgent, [](_tempuri__GetNews_USCOREBannerByAgent &r) { r.id = 12; }),
         "<tempuri:GetNews_BannerByAgent><tempuri:id>12</tempuri:id></tempuri:GetNews_BannerByAgent>"},
        {"Insert_log", "Insert_log",
         callOf<_tempuri__Insert_USCORElog, _tempuri__Insert_USCORElogResponse>(
             &P::Insert_USCORElog,
             [](_tempuri__Insert_USCORElog &r) {
                 // A different letter for each field, so that two fields written in the wrong
                 // order or under each other's name change the expected bytes.
                 r.Text = L"t";
                 r.OS = L"o";
                 r.Signature = L"s";
                 r.SystemSign = L"y";
             }),
         "<tempuri:Insert_log><tempuri:Text>t</tempuri:Text><tempuri:OS>o</tempuri:OS>"
         "<tempuri:Signature>s</tempuri:Signature><tempuri:SystemSign>y</tempuri:SystemSign></tempuri:Insert_log>"},
        {"Insert_logNew", "Insert_logNew", callOf(&P::Insert_USCORElogNew),
         "<tempuri:Insert_logNew><tempuri:Text/><tempuri:OS/><tempuri:Signature/><tempuri:SystemSign/>"
         "</tempuri:Insert_logNew>"},
        {"GetModelFiles", "GetModelFiles", callOf(&P::GetModelFiles),
         "<tempuri:GetModelFiles></tempuri:GetModelFiles>"},
        {"NewOperation", "NewOperation",
         callOf<_tempuri__NewOperation, _tempuri__NewOperationResponse>(
             &P::NewOperation,
             [](_tempuri__NewOperation &r) {
                 r.hostOs = L"Windows 10";
                 // Goes out exactly as given, with its braces and upper-case letters. The proxy
                 // treats the id as plain text, and whoever wants another notation has to convert
                 // it before the call.
                 r.hostMachineId = L"{0A1B2C3D-0000-1111-2222-333344445555}";
                 // Written in decimal, so 0x100000 appears as 1048576 in the expected body.
                 r.operationType = 0x100000;
             }),
         "<tempuri:NewOperation><tempuri:hostOs>Windows 10</tempuri:hostOs>"
         "<tempuri:hostMachineId>{0A1B2C3D-0000-1111-2222-333344445555}</tempuri:hostMachineId>"
         "<tempuri:operationType>1048576</tempuri:operationType></tempuri:NewOperation>"},
        {"NewOperation defaults", "NewOperation", callOf(&P::NewOperation),
         "<tempuri:NewOperation><tempuri:hostOs/><tempuri:hostMachineId/>"
         "<tempuri:operationType>0</tempuri:operationType></tempuri:NewOperation>"},
        {"MarkSuccess", "MarkSuccess",
         callOf<_tempuri__MarkSuccess, _tempuri__MarkSuccessResponse>(
             &P::MarkSuccess, [](_tempuri__MarkSuccess &r) { r.operationId = L"not-a-guid"; }),
         "<tempuri:MarkSuccess><tempuri:operationId>not-a-guid</tempuri:operationId></tempuri:MarkSuccess>"},
        {"MarkFailed", "MarkFailed",
         callOf<_tempuri__MarkFailed, _tempuri__MarkFailedResponse>(
             &P::MarkFailed,
             [](_tempuri__MarkFailed &r) {
                 // The call stack stays unset to show that an empty element still holds its place
                 // between the id and the messages.
                 r.operationId = L"6f1c2b4e-6a43-4c9e-9a3e-1d2c3b4a5f60";
                 r.friendlyMessage = L"a<b";
                 // A lone LF is written as it is, unlike the CR in the key file row, since parsers
                 // leave it unchanged in element text.
                 r.detailedMessage = L"x\ny";
                 r.errorCode = -5;
             }),
         "<tempuri:MarkFailed><tempuri:operationId>6f1c2b4e-6a43-4c9e-9a3e-1d2c3b4a5f60</tempuri:operationId>"
         "<tempuri:callStack/><tempuri:friendlyMessage>a&lt;b</tempuri:friendlyMessage>"
         "<tempuri:detailedMessage>x\ny</tempuri:detailedMessage><tempuri:errorCode>-5</tempuri:errorCode>"
         "</tempuri:MarkFailed>"},
    };
    return table;
}

using Form = std::function<int(MyServiceClassSoapProxy &)>;

// The short and the full form of an operation in both bindings, each called with no endpoint
// and no action of its own.
template <typename Request, typename Answer>
QList<Form> formsOf(int (MyServiceClassSoapProxy::*full)(const char *, const char *, Request *, Answer &),
                    int (MyServiceClassSoapProxy::*shortForm)(Request *, Answer &),
                    int (MyServiceClassSoapProxy::*full2)(const char *, const char *, Request *, Answer &),
                    int (MyServiceClassSoapProxy::*short2)(Request *, Answer &))
{
    // The generic parameter lets one lambda serve both bindings, whose operations have the same
    // signature and different names. Each form creates its own request and answer, both with
    // default values.
    const auto fullCall = [](auto op) {
        return Form([op](MyServiceClassSoapProxy &proxy) {
            Request request;
            Answer answer;
            // With two null pointers the endpoint comes from the proxy and the action from the
            // operation. The caller of the form therefore has to set soap_endpoint first, as
            // everyFormOfEveryOperation() does.
            return (proxy.*op)(nullptr, nullptr, &request, answer);
        });
    };
    const auto shortCall = [](auto op) {
        return Form([op](MyServiceClassSoapProxy &proxy) {
            Request request;
            Answer answer;
            return (proxy.*op)(&request, answer);
        });
    };
    // The order matters little, but the first entry, the full form of the first binding, supplies
    // the bytes with which the others are compared.
    return {fullCall(full), shortCall(shortForm), fullCall(full2), shortCall(short2)};
}

// What one writer puts out on a context of its own: the bytes after the first start tag, which
// carries the namespace declarations when no envelope is around it.
QByteArray written(const std::function<int(soap *)> &write, int *code = nullptr)
{
    // A bare context without a proxy or a connection. It is created and released within this
    // function, so objects that the writers use must not be expected to live in it afterwards.
    soap *context = soap_new(); // with the service's namespace table
    std::ostringstream out;
    // gSOAP writes to this stream instead of a socket. The stream is a local declared after the
    // context but used until soap_end_send(), so its text is complete when it is read at the end.
    context->os = &out;
    // Each step runs just when the one before it gave 0, so `result` holds the first error that
    // occurred. The clean-up below is reached in either case.
    int result = soap_begin_send(context);
    if (!result)
        result = write(context);
    if (!result)
        result = soap_end_send(context);
    if (code)
        *code = result;
    // The order is fixed by gSOAP: first the C++ objects the context manages, then its other
    // temporary data, and the context itself last.
    soap_destroy(context);
    soap_end(context);
    soap_free(context);
    return QByteArray::fromStdString(out.str());
}

// The same without the root's start tag, so that only the content and the end tag remain.
QByteArray content(const QByteArray &xml)
{
    // Skips an XML declaration if there is one, whose "<" would otherwise be taken for the root's.
    // The search then starts at its "?>", and the next "<" opens the root element.
    const int start = xml.indexOf('<', xml.startsWith("<?xml") ? xml.indexOf("?>") : 0);
    // "<r ...>true</r>" becomes "true</r>". A root closed in its own start tag would leave
    // nothing, so an expected "</r>" also shows that a start tag and an end tag were written
    // separately.
    return xml.mid(xml.indexOf('>', start) + 1);
}

} // namespace

// Lets a list of forms be stored in a QVariant, as a column of test data requires. It has to stand
// before the functions that use the type with addColumn() and QFETCH, and outside the unnamed
// namespace.
Q_DECLARE_METATYPE(QList<Form>)

class RequestsTest : public QObject
{
    Q_OBJECT

    standin::StandinThread standin;
    // Some tests store a pointer to these bytes in the proxy instead of passing them with the
    // call. As a member that isn't changed after initTestCase(), the array keeps that pointer
    // valid.
    QByteArray endpoint;

    // Returns a default record when nothing has arrived, so a request that was never sent shows as
    // a failed comparison and doesn't crash the test program.
    standin::RecordedRequest lastRequest()
    {
        const auto requests = standin.service()->requests();
        return requests.isEmpty() ? standin::RecordedRequest() : requests.last();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standin.start());
        endpoint = standin.service()->endpointUrl().toUtf8();
    }

    // Runs before each row as well, so a count of requests refers to the calls of one row.
    void init() { standin.service()->clearRequests(); }

    void bodyAndHeaders_data()
    {
        // The index stands for the case, because a Row holds a std::function and would have to be
        // registered with Qt before it could be a column itself.
        QTest::addColumn<int>("row");
        for (int i = 0; i < rows().size(); ++i)
            QTest::newRow(rows()[i].name) << i;
    }

    void bodyAndHeaders()
    {
        QFETCH(int, row);
        const Row &r = rows()[row];
        MyServiceClassSoapProxy proxy;
        // The result is ignored on purpose. The subject is the bytes that were sent, and a fault
        // in the answer, to an empty request for instance, says nothing about them.
        r.call(proxy, endpoint.constData());
        // Exactly one request: neither a call that ended before sending nor a second attempt would
        // pass. It also makes sure that lastRequest() returns a real record.
        QCOMPARE(standin.service()->requests().size(), 1);
        const standin::HttpRequest http = lastRequest().http;

        // The strictest check comes first: prologue, request element and end must match to the
        // byte, so a changed prefix, order or line end is noticed even where the XML would mean
        // the same.
        QCOMPARE(http.body, envelopeStart + r.body + envelopeEnd);
        const QByteArray action = QByteArray("http://tempuri.org/") + r.element;
        QCOMPARE(http.method, QByteArray("POST"));
        QCOMPARE(http.target, QByteArray("/myservice.asmx"));
        QCOMPARE(http.version, QByteArray("HTTP/1.1"));
        QCOMPARE(http.header("Host"), "127.0.0.1:" + QByteArray::number(standin.service()->port()));
        QCOMPARE(http.header("User-Agent"), QByteArray("gSOAP/2.8"));
        // In SOAP 1.2 the action is a parameter of the content type. The client sends the separate
        // SOAPAction line of SOAP 1.1 as well, in quotes, and both must name the same operation.
        QCOMPARE(http.header("Content-Type"), "application/soap+xml; charset=utf-8; action=\"" + action + "\"");
        QCOMPARE(http.header("SOAPAction"), '"' + action + '"');
        QCOMPARE(http.header("Content-Length"), QByteArray::number(http.body.size()));
        // Each call uses a connection of its own and doesn't ask to keep it open.
        QCOMPARE(http.header("Connection"), QByteArray("close"));
        QVERIFY(!http.body.contains("SOAP-ENV:Header"));
        QVERIFY(http.header("Transfer-Encoding").isEmpty());
        // these lines in this order and no other (no authorization, cookie, accept or encoding line)
        QList<QByteArray> names;
        // Collects the names in the order of arrival. Comparing the whole list finds an additional
        // line and a changed order, which the checks of single headers above would miss.
        for (const auto &field : http.headers)
            names << field.first;
        QCOMPARE(names, QList<QByteArray>({"Host", "User-Agent", "Content-Type", "Content-Length", "Connection",
                                           "SOAPAction"}));
        // the endpoint stays on the proxy for later calls that name none
        QCOMPARE(QByteArray(proxy.soap_endpoint), endpoint);
    }

    // The short form, the full form with two nulls and the second binding send the same bytes.
    void formsAndBindingsSendTheSameBytes()
    {
        _tempuri__GetLicContents request;
        request.LicName = L"ABC";
        // Gathers the bodies of four calls. Each block has a proxy of its own, so an endpoint
        // remembered by one can't help the next.
        QList<QByteArray> sent;
        {
            MyServiceClassSoapProxy proxy;
            _tempuri__GetLicContentsResponse answer;
            proxy.GetLicContents(endpoint.constData(), nullptr, &request, answer);
            sent << lastRequest().http.body;
        }
        {
            MyServiceClassSoapProxy proxy;
            // The short form has no endpoint parameter, so the address must be on the proxy before
            // the call.
            proxy.soap_endpoint = endpoint.constData();
            _tempuri__GetLicContentsResponse answer;
            proxy.GetLicContents(&request, answer);
            sent << lastRequest().http.body;
            // a later call without endpoint goes where the first one went
            proxy.GetLicContents(nullptr, nullptr, &request, answer);
            sent << lastRequest().http.body;
        }
        {
            MyServiceClassSoapProxy proxy;
            _tempuri__GetLicContentsResponse answer;
            // The trailing underscore marks the operation of the second binding. Its body has to
            // be the same and, as the next check shows, its action too, without the underscore.
            proxy.GetLicContents_(endpoint.constData(), nullptr, &request, answer);
            sent << lastRequest().http.body;
            QCOMPARE(lastRequest().http.header("SOAPAction"), QByteArray("\"http://tempuri.org/GetLicContents\""));
        }
        // One call in the first block, two in the second and one in the third. The count is
        // essential: had a call sent nothing, lastRequest() would have returned the body before it
        // again, and the comparison below would pass.
        QCOMPARE(standin.service()->requests().size(), 4);
        for (const QByteArray &body : sent)
            QCOMPARE(body, sent.first());
        // Equal bodies could be equally wrong, so this makes sure that the name set above is
        // really in them.
        QVERIFY(sent.first().contains("<tempuri:LicName>ABC</tempuri:LicName>"));
    }

    // Every operation: both forms in both bindings send the same bytes under the same action.
    void everyFormOfEveryOperation_data()
    {
        using P = MyServiceClassSoapProxy;
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QList<Form>>("forms");
        // Each name is given twice per binding. It is overloaded, and the parameter types of
        // formsOf() pick the full form for the one place and the short form for the other.
        QTest::newRow("GetLicContents") << QByteArray("GetLicContents")
                                        << formsOf(&P::GetLicContents, &P::GetLicContents, &P::GetLicContents_,
                                                   &P::GetLicContents_);
        QTest::newRow("GetLatestUpdate") << QByteArray("GetLatestUpdate")
                                         << formsOf(&P::GetLatestUpdate, &P::GetLatestUpdate, &P::GetLatestUpdate_,
                                                    &P::GetLatestUpdate_);
        QTest::newRow("GetNewsList") << QByteArray("GetNewsList")
                                     << formsOf(&P::GetNewsList, &P::GetNewsList, &P::GetNewsList_, &P::GetNewsList_);
        QTest::newRow("GetNewsListdorvale") << QByteArray("GetNewsListdorvale")
                                            << formsOf(&P::GetNewsListdorvale, &P::GetNewsListdorvale,
                                                       &P::GetNewsListdorvale_, &P::GetNewsListdorvale_);
        // The element has a plain underscore where the C++ name has _USCORE. The test builds the
        // action and the expected tag from the element, so the XML spelling must be given here.
        QTest::newRow("GetNews_BannerByAgent")
            << QByteArray("GetNews_BannerByAgent")
            << formsOf(&P::GetNews_USCOREBannerByAgent, &P::GetNews_USCOREBannerByAgent,
                       &P::GetNews_USCOREBannerByAgent_, &P::GetNews_USCOREBannerByAgent_);
        QTest::newRow("Insert_log") << QByteArray("Insert_log")
                                    << formsOf(&P::Insert_USCORElog, &P::Insert_USCORElog, &P::Insert_USCORElog_,
                                               &P::Insert_USCORElog_);
        QTest::newRow("Insert_logNew") << QByteArray("Insert_logNew")
                                       << formsOf(&P::Insert_USCORElogNew, &P::Insert_USCORElogNew,
                                                  &P::Insert_USCORElogNew_, &P::Insert_USCORElogNew_);
        QTest::newRow("GetModelFiles") << QByteArray("GetModelFiles")
                                       << formsOf(&P::GetModelFiles, &P::GetModelFiles, &P::GetModelFiles_,
                                                  &P::GetModelFiles_);
        QTest::newRow("NewOperation") << QByteArray("NewOperation")
                                      << formsOf(&P::NewOperation, &P::NewOperation, &P::NewOperation_,
                                                 &P::NewOperation_);
        QTest::newRow("MarkSuccess") << QByteArray("MarkSuccess")
                                     << formsOf(&P::MarkSuccess, &P::MarkSuccess, &P::MarkSuccess_, &P::MarkSuccess_);
        QTest::newRow("MarkFailed") << QByteArray("MarkFailed")
                                    << formsOf(&P::MarkFailed, &P::MarkFailed, &P::MarkFailed_, &P::MarkFailed_);
    }

    void everyFormOfEveryOperation()
    {
        QFETCH(QByteArray, element);
        QFETCH(QList<Form>, forms);
        const QByteArray action = "\"http://tempuri.org/" + element + '"';
        QByteArray first;
        for (const Form &form : forms) {
            // Cleared for each form and not just for each row, so the count of 1 below and the
            // request that is read belong to the form at hand.
            standin.service()->clearRequests();
            MyServiceClassSoapProxy proxy;
            proxy.soap_endpoint = endpoint.constData();
            form(proxy);
            QCOMPARE(standin.service()->requests().size(), 1);
            const standin::HttpRequest http = lastRequest().http;
            QCOMPARE(http.header("SOAPAction"), action);
            // The closing bracket is part of the search. Without it, "GetNewsList" would also be
            // found in a GetNewsListdorvale request, and "Insert_log" in an Insert_logNew one.
            QVERIFY(http.body.contains("<tempuri:" + element + '>'));
            // The first pass sets the reference and compares it with itself. From the second on,
            // the comparison has a meaning.
            if (first.isEmpty())
                first = http.body;
            QCOMPARE(http.body, first);
        }
    }

    void callerSoapAction_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("soapAction");
        QTest::newRow("own action") << QByteArray("urn:other") << QByteArray("application/soap+xml; charset=utf-8; action=\"urn:other\"")
                                    << QByteArray("\"urn:other\"");
        // An empty action isn't the same as none: a null pointer selects the operation's own
        // action, while an empty text is taken at its word and written as a pair of quotes.
        // QByteArray("") gives a non-null pointer, as the case needs.
        QTest::newRow("empty action") << QByteArray("") << QByteArray("application/soap+xml; charset=utf-8; action=\"\"")
                                      << QByteArray("\"\"");
    }

    void callerSoapAction()
    {
        QFETCH(QByteArray, action);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, soapAction);
        MyServiceClassSoapProxy proxy;
        _tempuri__GetLatestUpdate request;
        _tempuri__GetLatestUpdateResponse answer;
        proxy.GetLatestUpdate(endpoint.constData(), action.constData(), &request, answer);
        QCOMPARE(lastRequest().http.header("Content-Type"), contentType);
        QCOMPARE(lastRequest().http.header("SOAPAction"), soapAction);
    }

    // The record writers: declared order, null pointers and entries left out, values always written.
    void recordWriters_data()
    {
        // The number is a position in the `writers` array of recordWriters(). A writer inserted
        // there shifts the ones behind it, and the numbers here have to follow.
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("answer without result") << 0 << QByteArray("</r>");
        // Three entries go in and two elements come out: the null pointer in the middle leaves no
        // trace, not even an empty element. Sizes and texts that were never set are still written,
        // as 0 and as empty elements.
        QTest::newRow("list with a null entry")
            << 1
            << QByteArray("<tempuri:ModelUpdate><tempuri:CarModel>a</tempuri:CarModel><tempuri:Url>u</tempuri:Url>"
                          "<tempuri:Size>0</tempuri:Size><tempuri:Md5hash/></tempuri:ModelUpdate>"
                          "<tempuri:ModelUpdate><tempuri:CarModel>b</tempuri:CarModel><tempuri:Url/>"
                          "<tempuri:Size>-3</tempuri:Size><tempuri:Md5hash/></tempuri:ModelUpdate></r>");
        QTest::newRow("empty list") << 2 << QByteArray("</r>");
        // A date of 0 is written as the start of 1970 instead of being left out. AAH/ is the
        // base64 form of the bytes 00 01 ff: their 24 bits split into 0, 0, 7 and 63, so no
        // padding is needed.
        QTest::newRow("zero date, content") << 3
                                            << QByteArray("<tempuri:ModelName/><tempuri:Version/><tempuri:ModelDate>"
                                                          "1970-01-01T00:00:00Z</tempuri:ModelDate><tempuri:Filename/>"
                                                          "<tempuri:Content>AAH/</tempuri:Content></r>");
        // Here the content pointer is null, so the element is missing altogether, in contrast to
        // the texts, which appear empty.
        QTest::newRow("date in UTC") << 4
                                     << QByteArray("<tempuri:ModelName/><tempuri:Version/><tempuri:ModelDate>"
                                                   "2020-03-04T05:06:07Z</tempuri:ModelDate><tempuri:Filename/></r>");
        QTest::newRow("banner URL") << 5
                                    << QByteArray("<tempuri:Title/><tempuri:NewsURL/><tempuri:Banners><tempuri:Banner>"
                                                  "<tempuri:URL>b&amp;c</tempuri:URL></tempuri:Banner></tempuri:Banners>"
                                                  "</r>");
        QTest::newRow("boolean") << 6 << QByteArray("true</r>");
        // The number lies beyond the 32-bit range, so a writer that narrowed it on the way would
        // give other digits.
        QTest::newRow("long") << 7 << QByteArray("-9000000000</r>");
    }

    void recordWriters()
    {
        QFETCH(int, row);
        QFETCH(QByteArray, expected);
        // Each writer builds its record on the stack and writes it before returning. The records
        // point to one another and to local bytes, so writing can't be put off until after the
        // lambda has ended.
        const std::function<int(soap *)> writers[] = {
            [](soap *c) {
                _tempuri__GetLicContentsResponse answer;
                return answer.soap_out(c, "r", -1, "");
            },
            [](soap *c) {
                tempuri__ModelUpdate a, b;
                a.CarModel = L"a";
                a.Url = L"u";
                b.CarModel = L"b";
                b.Size = -3;
                tempuri__ArrayOfModelUpdate list;
                list.ModelUpdate = {&a, nullptr, &b};
                return list.soap_out(c, "r", -1, "");
            },
            [](soap *c) {
                tempuri__ArrayOfModelUpdate list;
                return list.soap_out(c, "r", -1, "");
            },
            [](soap *c) {
                unsigned char bytes[] = {0x00, 0x01, 0xff};
                xsd__base64Binary data;
                // The record just points to the local array and doesn't own it. The length has to
                // be set with it, because the first byte is already a zero.
                data.__ptr = bytes;
                data.__size = 3;
                tempuri__ModelFilesList file;
                file.Content = &data;
                return file.soap_out(c, "r", -1, "");
            },
            [](soap *c) {
                tempuri__ModelFilesList file;
                // Built as UTC, so the expected text with its "Z" is the same in each time zone
                // the test may run in.
                file.ModelDate = time_t(QDateTime(QDate(2020, 3, 4), QTime(5, 6, 7), Qt::UTC).toSecsSinceEpoch());
                return file.soap_out(c, "r", -1, "");
            },
            [](soap *c) {
                tempuri__Banner banner;
                banner.URL = L"b&c";
                tempuri__ArrayOfBanner banners;
                banners.Banner = {&banner};
                tempuri__NewsList news;
                news.Banners = &banners;
                return news.soap_out(c, "r", -1, "");
            },
            [](soap *c) {
                const bool value = true;
                return soap_out_xsd__boolean(c, "r", -1, &value, "");
            },
            [](soap *c) {
                const LONG64 value = -9000000000LL;
                return soap_out_xsd__long(c, "r", -1, &value, "");
            },
        };
        // Starts with a value other than SOAP_OK, so the check below succeeds just when written()
        // has really reported a result.
        int code = -1;
        const QByteArray xml = written(writers[row], &code);
        QCOMPARE(code, int(SOAP_OK));
        QCOMPARE(content(xml), expected);
    }

    // The wrapper put writes the request element whatever tag it is given; the dispatchers
    // write nothing for type 0 and an empty element for a type without a writer of its own.
    void wrapperAndDispatchers()
    {
        _tempuri__GetLicContents request;
        request.LicName = L"N";
        // The wrapper merely points to the request, which must stay alive as long as it is used.
        // The same request is put into the wrapper of the second binding further down.
        __tempuri__GetLicContents wrapper;
        wrapper.tempuri__GetLicContents = &request;
        const QByteArray expected = written([&](soap *c) {
            return soap_put___tempuri__GetLicContents(c, &wrapper, "-tempuri:GetLicContents", "");
        });
        // The output is the reference for the comparisons that follow, so it is first checked to
        // hold the request at all. Otherwise several empty outputs would agree with each other.
        QVERIFY(expected.contains("<tempuri:LicName>N</tempuri:LicName>"));
        for (const char *tag : {"other", static_cast<const char *>(nullptr)}) {
            QCOMPARE(written([&](soap *c) { return soap_put___tempuri__GetLicContents(c, &wrapper, tag, ""); }),
                     expected);
        }
        __tempuri__GetLicContents_ second;
        second.tempuri__GetLicContents = &request;
        QCOMPARE(written([&](soap *c) { return soap_put___tempuri__GetLicContents_(c, &second, nullptr, ""); }),
                 expected);
        // a null request writes nothing
        __tempuri__GetLicContents empty;
        QCOMPARE(written([&](soap *c) { return soap_put___tempuri__GetLicContents(c, &empty, nullptr, ""); }),
                 QByteArray());

        int code = -1;
        // No bytes and still SOAP_OK: an unknown type isn't an error here. The code is compared as
        // well, since an empty output alone could also come from a failed write.
        QCOMPARE(written([&](soap *c) { return soap_putelement(c, &request, "t", -1, 0); }, &code), QByteArray());
        QCOMPARE(code, int(SOAP_OK));
        std::vector<tempuri__ModelUpdate *> list;
        const QByteArray listElement = written(
            [&](soap *c) { return soap_putelement(c, &list, "t", -1, SOAP_TYPE_std__vectorTemplateOfPointerTotempuri__ModelUpdate); },
            &code);
        QCOMPARE(code, int(SOAP_OK));
        // Cuts off whatever precedes the element, such as an XML declaration, so that the count of
        // "<" below refers to the element alone.
        const QByteArray element = listElement.mid(listElement.indexOf("<t"));
        // One "<" and a "/>" at the end mean a single self-closed element without children. The
        // blank after the tag name stands for the attributes that follow it.
        QVERIFY2(element.startsWith("<t ") && element.endsWith("/>") && element.count('<') == 1, listElement.constData());
        // SOAP 1.2: no independent elements follow
        QCOMPARE(written([](soap *c) { return soap_putindependent(c); }, &code), QByteArray());
        QCOMPARE(code, int(SOAP_OK));
    }

    // Without an endpoint the helper sends to the built-in one (here pointed at the stand-in).
    void defaultEndpointFollowsTheSetting()
    {
        // The setting is read from the environment of this process, so it applies to the calls
        // below at once. It is removed again as soon as the call has been made, before the
        // remaining checks.
        qputenv("VELMOR_SERVICE_URL", endpoint);
        QCOMPARE(service::defaultEndpoint(), QString::fromUtf8(endpoint));
        service::LatestUpdate latest;
        // The options are left out, since passing an endpoint would bypass the setting under test.
        // Whether the answer holds a result is of no interest, just where the request went.
        service::getLatestUpdate(&latest);
        qunsetenv("VELMOR_SERVICE_URL");
        QCOMPARE(standin.service()->requests().size(), 1);
        QCOMPARE(lastRequest().operation, QStringLiteral("GetLatestUpdate"));
        // With the variable gone the built-in address is back. The value is thus looked up at each
        // call and not kept from the first one.
        QCOMPARE(service::defaultEndpoint(), QStringLiteral("http://127.0.0.1:8080/myservice.asmx"));
    }

    // The generated endpoint is the same built-in one.
    void generatedDefaultEndpoint()
    {
        MyServiceClassSoapProxy proxy;
        // A new proxy has no address yet. The call further down fills it in, so the last check has
        // to come after the call.
        QVERIFY(proxy.soap_endpoint == nullptr);
        // whatever listens there (or nothing), the call ends soon
        proxy.soap->connect_timeout = proxy.soap->send_timeout = proxy.soap->recv_timeout = 1;
        proxy.soap->transfer_timeout = 1;
        _tempuri__GetLatestUpdate request;
        _tempuri__GetLatestUpdateResponse answer;
        // The result isn't looked at, because it depends on what happens to run on that port of
        // the machine. The address is in place whether or not the call succeeds.
        proxy.GetLatestUpdate(&request, answer);
        QCOMPARE(QByteArray(proxy.soap_endpoint), QByteArray("http://127.0.0.1:8080/myservice.asmx"));
    }
};

// Like the other test program, it needs no display. The .moc file is included below since the test
// class is defined in this source file.
QTEST_GUILESS_MAIN(RequestsTest)
#include "test_requests.moc"
