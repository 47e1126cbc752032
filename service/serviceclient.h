// One call of the update service: a proxy made for it, bounded by time-outs, the answer
// copied out before the proxy (which frees the answer's records) is gone.
#pragma once

#include "service/serviceproxy.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace service {

// Connect, send, receive and transfer limit of every call, in seconds.
constexpr int DefaultTimeoutSeconds = 10;
int callTimeoutSeconds();
// Changes the limit of every later call in this process (tests shorten it).
void setCallTimeoutSeconds(int seconds);

// Bounds on what an answer may hold, far above any real answer: the longest
// text (characters), the most entries of a list, the deepest nesting of the
// elements read (unknown ones are skipped flat), and the most bytes of the
// whole message. An answer beyond them fails the call (SOAP_LENGTH,
// SOAP_OCCURS, SOAP_LEVEL, SOAP_EOF) instead of taking the memory and the time
// it asks for.
constexpr long MaxAnswerTextLength = 64 * 1024;
constexpr size_t MaxAnswerEntries = 10000;
constexpr unsigned MaxAnswerNesting = 64;
constexpr unsigned long long MaxAnswerBytes = 16 * 1024 * 1024;

// Code of a call that returned 0 but whose answer held no result.
constexpr int MissingResult = SOAP_NO_DATA;
// Code of an operation report that was not sent: there is no operation id.
constexpr int NoOperationId = SOAP_REQUIRED;

struct CallResult
{
    int code = 0;      // 0, the toolkit's error code, an HTTP status, or MissingResult
    QString faultText; // the fault text of the call, "" when there is none; shortened to Logger::ValueLimit
    bool noResult = false; // the call went through but its answer held no result
    bool notSent = false;  // nothing was sent (an operation report without an id)
    bool ok() const { return code == 0; }
};

struct CallOptions
{
    QString endpoint;        // "" : Utility::ServiceBaseUrl()
    int timeoutSeconds = -1; // < 0 : callTimeoutSeconds()
};

// The endpoint of calls that name none.
QString defaultEndpoint();

// Sets a fresh proxy's endpoint, its four time-outs and the bounds on its answer, and
// keeps a broken connection from raising SIGPIPE. The proxy keeps a pointer into endpoint, which must outlive the call.
void prepareProxy(MyServiceClassSoapProxy &proxy, const QByteArray &endpoint, int timeoutSeconds = -1);

// The result code and fault text of a finished call, read while the proxy exists.
CallResult resultOf(MyServiceClassSoapProxy &proxy, int code);

// Calls one operation (the full form of the proxy, endpoint and default SOAP action).
// copyOut(answer) runs while the answer is valid and copies what the caller needs; it
// returns false when the answer holds no result, which fails the call with MissingResult.
template <typename Request, typename Answer, typename CopyOut>
CallResult callService(int (MyServiceClassSoapProxy::*operation)(const char *, const char *, Request *, Answer &),
                       Request &request, CopyOut &&copyOut, const CallOptions &options = CallOptions())
{
    const QByteArray endpoint = (options.endpoint.isEmpty() ? defaultEndpoint() : options.endpoint).toUtf8();
    MyServiceClassSoapProxy proxy;
    prepareProxy(proxy, endpoint, options.timeoutSeconds);
    Answer answer;
    CallResult result = resultOf(proxy, (proxy.*operation)(endpoint.constData(), nullptr, &request, answer));
    if (result.ok() && !copyOut(answer)) {
        result.code = MissingResult;
        result.noResult = true;
        result.faultText = QStringLiteral("the service's answer holds no result");
    }
    return result;
}

QString fromWide(const std::wstring &text);
std::wstring toWide(const QString &text);

// The calls that the program makes, with their answers as plain values.

struct LicRequest
{
    QString LicName;
    QString LicContent;
    QString UserName;
    QString Password;
    QString Type;
};

struct ModelUpdateEntry
{
    QString CarModel;
    QString Url;
    int Size = 0;
    QString Md5hash;
};

struct LicContents
{
    QString MapCodeName;
    QString MapCodeID;
    QString CarBrand;
    QString ReleaseName;
    QList<ModelUpdateEntry> UpdateFiles; // in the answer's order; nil entries left out
};

struct LatestUpdate
{
    QString LatestUpdateVersion;
    QString LatestUpdatorVersion;
};

struct FailureReport
{
    QString callStack;
    QString friendlyMessage;
    QString detailedMessage;
    int errorCode = 0;
};

CallResult getLicContents(const LicRequest &request, LicContents *out, const CallOptions &options = CallOptions());
CallResult getLatestUpdate(LatestUpdate *out, const CallOptions &options = CallOptions());
// operationId: the id the service gave (may be empty when it sent none).
CallResult newOperation(const QString &hostOs, const QString &hostMachineId, int operationType, QString *operationId,
                        const CallOptions &options = CallOptions());
// False for an empty id and for the nil GUID: the service rejects both.
bool hasOperationId(const QString &operationId);
// Neither report is sent without an operation id (notSent, NoOperationId).
CallResult markSuccess(const QString &operationId, const CallOptions &options = CallOptions());
// Each text of the report is shortened (Logger::Shortened) before it is sent.
CallResult markFailed(const QString &operationId, const FailureReport &report, const CallOptions &options = CallOptions());

} // namespace service
