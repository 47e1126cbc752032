// A one-purpose HTTP server on 127.0.0.1 for the form client's tests: it
// records each request and answers with a fixed status and body, or never.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

struct HttpRequest {
    QByteArray verb;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// Serves its sockets inside incomingConnection() and never queues them as pending, so a test
// watches requestReceived() and requests, not nextPendingConnection(). The answer fields are read
// when a request completes, so they can change between requests.
class HttpStub : public QTcpServer {
    Q_OBJECT
public:
    int status = 200;
    QByteArray answer;
    bool silent = false; // read the request, never answer
    bool noLength = false; // no Content-Length: the answer ends with the connection
    QList<HttpRequest> requests;

    // Port 0 lets the system pick a free port, so url() is useful only once this has returned
    // true.
    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        // Collects a request that arrives in several pieces. It must live as long as the socket,
        // whose readyRead handler keeps appending to it.
        auto *buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            HttpRequest request;
            if (!parse(*buffer, &request))
                return;
            buffer->clear();
            // Recorded before the signal, so a slot finds the new request last in the list, even
            // when silent.
            requests.append(request);
            emit requestReceived();
            if (silent)
                return;
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " Stub\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n"
                               + (noLength ? QByteArray() : "Content-Length: " + QByteArray::number(answer.size()) + "\r\n")
                               + "Connection: close\r\n\r\n" + answer;
            socket->write(reply);
            // Closes only once the reply is written out; with noLength this marks the end of the
            // body.
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    // Returns false until the blank line and the whole body are there; the caller then parses
    // again from the start when more arrives. With the blank line at index 60 and a Content-Length
    // of 10, data must hold 74 bytes.
    static bool parse(const QByteArray &data, HttpRequest *request)
    {
        const int end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // Splitting at '\n' leaves a '\r' on the lines, which the trimmed() calls remove.
        const QList<QByteArray> lines = data.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request->verb = first.value(0);
        request->path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request->headers.insert(lines[i].left(colon).trimmed().toLower(),
                                        lines[i].mid(colon + 1).trimmed());
        }
        const int length = request->headers.value("content-length", "0").toInt();
        if (data.size() - end - 4 < length)
            return false;
        request->body = data.mid(end + 4, length);
        return true;
    }
};
