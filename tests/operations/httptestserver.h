// A small HTTP server on 127.0.0.1 for the download tests: serves one body,
// honours ranges (or ignores them, sending the whole body again), can
// throttle (down to a trickle of one byte at a time), cut the first answer
// short, answer 404 ("/missing") and accept a request without ever answering
// ("/silent").
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

class HttpTestServer : public QThread {
public:
    const QByteArray body;
    const int chunkSize;
    const int chunkDelayMs;
    const qint64 cutFirstAfter;  // bytes of the first answer before the connection drops
    const bool honourRanges;

    explicit HttpTestServer(const QByteArray &content, int chunk = 65536, int delayMs = 0, qint64 cutAfter = -1,
                            bool ranges = true)
        : body(content), chunkSize(chunk), chunkDelayMs(delayMs), cutFirstAfter(cutAfter), honourRanges(ranges)
    {
        start();
        while (port_.load() == 0)
            QThread::msleep(5);
    }
    ~HttpTestServer() override
    {
        stop_ = true;
        wait();
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_.load()).arg(path);
    }
    // The Range header of every request ("" when none), in order.
    QStringList ranges()
    {
        QMutexLocker lock(&mutex_);
        return ranges_;
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port_ = server.serverPort();
        int answered = 0;
        while (!stop_) {
            if (!server.waitForNewConnection(50))
                continue;
            QTcpSocket *socket = server.nextPendingConnection();
            serve(socket, answered++);
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(1000);
            delete socket;
        }
    }

private:
    void serve(QTcpSocket *socket, int index)
    {
        QByteArray request;
        while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(2000))
            request += socket->readAll();
        const QList<QByteArray> lines = request.split('\n');
        const QByteArray path = lines.value(0).split(' ').value(1);
        QByteArray range;
        for (const QByteArray &l : lines) {
            if (l.toLower().startsWith("range:"))
                range = l.mid(6).trimmed();
        }
        {
            QMutexLocker lock(&mutex_);
            ranges_ << QString::fromLatin1(range);
        }
        if (path == "/silent") {
            while (!stop_ && socket->state() == QAbstractSocket::ConnectedState)
                socket->waitForReadyRead(50);
            return;
        }
        if (path == "/missing") {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->waitForBytesWritten(2000);
            return;
        }
        qint64 from = 0;
        if (honourRanges && range.startsWith("bytes="))
            from = range.mid(6, range.indexOf('-') - 6).toLongLong();
        QByteArray head = from > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        head += "Content-Length: " + QByteArray::number(body.size() - from) + "\r\n";
        if (from > 0)
            head += "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(body.size() - 1)
                + "/" + QByteArray::number(body.size()) + "\r\n";
        head += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        socket->write(head);
        qint64 end = body.size();
        if (index == 0 && cutFirstAfter >= 0)
            end = qMin(end, from + cutFirstAfter);
        // A client that went away ends the answer, however slow it is.
        for (qint64 at = from; at < end && !stop_ && socket->state() == QAbstractSocket::ConnectedState;
             at += chunkSize) {
            socket->write(body.mid(at, qMin<qint64>(chunkSize, end - at)));
            socket->waitForBytesWritten(2000);
            if (chunkDelayMs > 0)
                QThread::msleep(chunkDelayMs);
        }
        socket->flush();
        socket->waitForBytesWritten(2000);
    }

    std::atomic<quint16> port_{0};
    std::atomic<bool> stop_{false};
    QMutex mutex_;
    QStringList ranges_;
};
