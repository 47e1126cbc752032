/*
 * Turns received bytes into an HttpRequest and builds the bytes of an answer. parseHttpRequest
 * keeps no state between calls: the caller gathers bytes in one buffer and passes the whole of it
 * again until the result is no longer Incomplete. For answers, httpResponse puts a body behind
 * httpHead, while a caller that sends the body separately uses httpHead alone.
 */
#include "standins/service/httpmessage.h"

#include <QUrl>

namespace standin {

namespace {
// Requests of this service are small; anything bigger is refused.
constexpr int MaxRequestBytes = 16 * 1024 * 1024;
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return QByteArray();
}

// The query is cut off before decoding, so an encoded question mark stays in the path:
// "/a%3Fb?x=1" gives "/a?b".
QByteArray HttpRequest::path() const
{
    QByteArray raw = target;
    const int query = raw.indexOf('?');
    if (query >= 0)
        raw.truncate(query);
    return QByteArray::fromPercentEncoding(raw);
}

// Writes *request and *consumed only when it returns Complete. Incomplete means that the same
// start of the buffer may still become a request once more bytes have come; Bad is final.
ParseState parseHttpRequest(const QByteArray &buffer, HttpRequest *request, int *consumed)
{
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    // Without this limit a client that never ends its header could make the buffer grow without
    // end.
    if (headerEnd < 0)
        return buffer.size() > MaxRequestBytes ? ParseState::Bad : ParseState::Incomplete;
    // Splitting at '\n' leaves a '\r' at the end of the lines, which trimmed() removes below.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/"))
        return ParseState::Bad;
    HttpRequest parsed;
    parsed.method = requestLine[0];
    parsed.target = requestLine[1];
    parsed.version = requestLine[2];
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        // Refuses a line without a colon (-1) and one with an empty name (0).
        if (colon <= 0)
            return ParseState::Bad;
        parsed.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (!parsed.header("Transfer-Encoding").isEmpty())
        return ParseState::Bad; // nothing that talks to this service sends chunks
    bool ok = true;
    const QByteArray lengthText = parsed.header("Content-Length");
    // A missing Content-Length counts as 0, so a request without one is complete at the end of its
    // header.
    const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    if (!ok || length < 0 || length > MaxRequestBytes)
        return ParseState::Bad;
    // The 4 is the blank line's "\r\n\r\n". With headerEnd 96 and a length of 10 the request ends
    // at 110, and the body starts at 100.
    const qint64 total = headerEnd + 4 + length;
    if (buffer.size() < total)
        return ParseState::Incomplete;
    parsed.body = buffer.mid(headerEnd + 4, int(length));
    *request = parsed;
    *consumed = int(total);
    return ParseState::Complete;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Requested Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Takes the body's length instead of the body, so it also serves HEAD answers and files that are
// sent in pieces.
QByteArray httpHead(int status, const QByteArray &contentType, qint64 length,
                    const QList<QPair<QByteArray, QByteArray>> &extraHeaders)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Cache-Control: private\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    for (const auto &field : extraHeaders)
        out += field.first + ": " + field.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

QByteArray httpResponse(int status, const QByteArray &contentType, const QByteArray &body,
                        const QList<QPair<QByteArray, QByteArray>> &extraHeaders)
{
    return httpHead(status, contentType, body.size(), extraHeaders) + body;
}

} // namespace standin
