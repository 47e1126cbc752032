// HTTP/1.1 requests as the stand-in reads them, and the answers it writes.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace standin {

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // as sent, with any query
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (case-insensitive), "" when absent.
    QByteArray header(const QByteArray &name) const;
    // The target's path, percent-decoded, without the query.
    QByteArray path() const;
};

enum class ParseState { Incomplete, Complete, Bad };

// Reads one request from the start of buffer; on Complete, consumed is its length.
ParseState parseHttpRequest(const QByteArray &buffer, HttpRequest *request, int *consumed);

QByteArray reasonPhrase(int status);

// The header of an answer of length body bytes, with "Connection: close".
QByteArray httpHead(int status, const QByteArray &contentType, qint64 length,
                    const QList<QPair<QByteArray, QByteArray>> &extraHeaders = {});

// A whole answer with Content-Length and "Connection: close".
QByteArray httpResponse(int status, const QByteArray &contentType, const QByteArray &body,
                        const QList<QPair<QByteArray, QByteArray>> &extraHeaders = {});

} // namespace standin
