/*
 * Wraps the generated SOAP proxy in calls that take and return plain Qt values. Each operation
 * fills a request message and hands it to callService with a lambda; callService builds a proxy,
 * sets it up through prepareProxy, reads the outcome through resultOf, and runs the lambda only on
 * success, while the answer's records still exist. The two reports on an operation first ask
 * hasOperationId and end without a call when there is no id. The one state that calls share is the
 * process-wide time-out.
 */
#include "service/serviceclient.h"

#include "core/logger.h"
#include "core/utility.h"

#include <atomic>

// The process's one copy of the namespace table that the runtime refers to.
#include "MyServiceClassSoap.nsmap"

namespace service {

// The limit is 64 * 1024 = 65536 characters; raising it past the logger's own limit stops the
// build here.
static_assert(Logger::ValueLimit >= MaxAnswerTextLength,
              "a text the service's answer may hold goes back whole in a failure report");

namespace {
// Atomic, so a call on one thread may read it while another thread changes it.
std::atomic<int> timeoutSeconds{DefaultTimeoutSeconds};
}

int callTimeoutSeconds()
{
    return timeoutSeconds.load();
}

void setCallTimeoutSeconds(int seconds)
{
    timeoutSeconds.store(seconds);
}

QString defaultEndpoint()
{
    return Utility::ServiceBaseUrl();
}

void prepareProxy(MyServiceClassSoapProxy &proxy, const QByteArray &endpoint, int seconds)
{
    // CallOptions' default of -1 is replaced here; gSOAP itself would take a negative time-out as
    // microseconds.
    if (seconds < 0)
        seconds = callTimeoutSeconds();
    // Only the pointer is stored. callService declares its endpoint bytes before the proxy, so
    // they are destroyed after it.
    proxy.soap_endpoint = endpoint.constData();
    proxy.soap->connect_timeout = seconds;
    proxy.soap->send_timeout = seconds;
    proxy.soap->recv_timeout = seconds;
    // The send and receive limits cover one wait on the socket each; this one covers a whole
    // transfer, so a peer that trickles bytes cannot hold the call open.
    proxy.soap->transfer_timeout = seconds;
    // A peer that drops the connection mid-request must fail the call, not raise SIGPIPE.
    proxy.soap->socket_flags = MSG_NOSIGNAL;
    // Narrow texts (fault reasons and details among them) stay UTF-8 both
    // ways instead of being cut down to Latin-1.
    soap_set_mode(proxy.soap, SOAP_C_UTFSTRING);
    proxy.soap->maxlength = MaxAnswerTextLength;
    proxy.soap->maxoccurs = MaxAnswerEntries;
    proxy.soap->maxlevel = MaxAnswerNesting;
    // Bounds the total, which the limits above do not: 10000 entries of 65536 characters each
    // would pass them.
    proxy.soap->recv_maxlength = MaxAnswerBytes;
}

CallResult resultOf(MyServiceClassSoapProxy &proxy, int code)
{
    CallResult result;
    result.code = code;
    if (code != SOAP_OK) {
        // Asked for only after a failure. The text belongs to the proxy's context, so it is copied
        // into a QString before callService lets the proxy go.
        const char *fault = proxy.soap_fault_string();
        // It ends up in log lines (each entry bounds it again) and in failure
        // reports sent back: any fault text an answer may hold stays whole.
        result.faultText = fault ? Logger::Shortened(QString::fromUtf8(fault)) : QString();
    }
    return result;
}

// wchar_t holds a whole code point on Linux and QString holds UTF-16, so a character beyond U+FFFF
// becomes two QChars here and one wchar_t again in toWide.
QString fromWide(const std::wstring &text)
{
    return QString::fromStdWString(text);
}

std::wstring toWide(const QString &text)
{
    return text.toStdWString();
}

CallResult getLicContents(const LicRequest &request, LicContents *out, const CallOptions &options)
{
    _tempuri__GetLicContents message;
    message.LicName = toWide(request.LicName);
    message.LicContent = toWide(request.LicContent);
    message.UserName = toWide(request.UserName);
    message.Password = toWide(request.Password);
    message.Type = toWide(request.Type);
    return callService(&MyServiceClassSoapProxy::GetLicContents, message,
                       [out](const _tempuri__GetLicContentsResponse &answer) {
                           // Null when the answer left the element out; returning false makes
                           // callService report MissingResult.
                           const tempuri__ResultRecord *record = answer.GetLicContentsResult;
                           if (!record)
                               return false;
                           // Filled completely before it is assigned, so a failed call leaves the
                           // caller's *out as it was.
                           LicContents copy;
                           copy.MapCodeName = fromWide(record->MapCodeName);
                           copy.MapCodeID = fromWide(record->MapCodeID);
                           copy.CarBrand = fromWide(record->CarBrand);
                           copy.ReleaseName = fromWide(record->ReleaseName);
                           // A missing list is no failure: the call succeeds with UpdateFiles
                           // empty.
                           if (record->UpdateFiles) {
                               for (const tempuri__ModelUpdate *entry : record->UpdateFiles->ModelUpdate) {
                                   if (!entry)
                                       continue;
                                   // The values follow the order of ModelUpdateEntry's fields;
                                   // swapping two of the texts would still compile.
                                   copy.UpdateFiles.append({fromWide(entry->CarModel), fromWide(entry->Url), entry->Size,
                                                            fromWide(entry->Md5hash)});
                               }
                           }
                           if (out)
                               *out = copy;
                           return true;
                       },
                       options);
}

CallResult getLatestUpdate(LatestUpdate *out, const CallOptions &options)
{
    _tempuri__GetLatestUpdate message;
    return callService(&MyServiceClassSoapProxy::GetLatestUpdate, message,
                       [out](const _tempuri__GetLatestUpdateResponse &answer) {
                           const tempuri__LatestUpdate *record = answer.GetLatestUpdateResult;
                           if (!record)
                               return false;
                           // Positional too: update version first, updator version second. A null
                           // out only tests that the service answers with a record.
                           if (out)
                               *out = {fromWide(record->LatestUpdateVersion), fromWide(record->LatestUpdatorVersion)};
                           return true;
                       },
                       options);
}

CallResult newOperation(const QString &hostOs, const QString &hostMachineId, int operationType, QString *operationId,
                        const CallOptions &options)
{
    _tempuri__NewOperation message;
    message.hostOs = toWide(hostOs);
    message.hostMachineId = toWide(hostMachineId);
    message.operationType = operationType;
    return callService(&MyServiceClassSoapProxy::NewOperation, message,
                       [operationId](const _tempuri__NewOperationResponse &answer) {
                           // The id is a plain string in the answer, not a pointer, so a missing
                           // one cannot be told apart here: the call succeeds and the caller gets
                           // an empty or nil id, which hasOperationId recognises later.
                           if (operationId)
                               *operationId = fromWide(answer.NewOperationResult);
                           return true;
                       },
                       options);
}

bool hasOperationId(const QString &operationId)
{
    // Works on a copy stripped of spaces, braces and hyphens, so
    // {00000000-0000-0000-0000-000000000000} becomes 32 zeros and counts as no id. It tests for
    // absence, not for form: other text passes.
    QString digits = operationId.trimmed();
    digits.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
    // The nil GUID is what the service's id type holds when it gave none.
    return !digits.isEmpty() && digits != QString(32, QLatin1Char('0'));
}

namespace {
CallResult notSent()
{
    CallResult result;
    // A nonzero code makes ok() false, while notSent lets a caller tell this from a call that
    // failed on the way.
    result.code = NoOperationId;
    result.notSent = true;
    result.faultText = QStringLiteral("no operation id: the report is not sent");
    return result;
}
} // namespace

CallResult markSuccess(const QString &operationId, const CallOptions &options)
{
    if (!hasOperationId(operationId))
        return notSent();
    _tempuri__MarkSuccess message;
    message.operationId = toWide(operationId);
    // The answer has no fields to copy, so the lambda accepts it and the call's code alone
    // decides.
    return callService(&MyServiceClassSoapProxy::MarkSuccess, message,
                       [](const _tempuri__MarkSuccessResponse &) { return true; }, options);
}

CallResult markFailed(const QString &operationId, const FailureReport &report, const CallOptions &options)
{
    if (!hasOperationId(operationId))
        return notSent();
    _tempuri__MarkFailed message;
    message.operationId = toWide(operationId);
    // The texts may carry what a service or a card sent: whatever a service
    // sends goes back whole, a size no service sends is cut.
    message.callStack = toWide(Logger::Shortened(report.callStack));
    message.friendlyMessage = toWide(Logger::Shortened(report.friendlyMessage));
    message.detailedMessage = toWide(Logger::Shortened(report.detailedMessage));
    message.errorCode = report.errorCode;
    return callService(&MyServiceClassSoapProxy::MarkFailed, message,
                       [](const _tempuri__MarkFailedResponse &) { return true; }, options);
}

} // namespace service
