// One plain HTTP request with a form-encoded body; the answer comes back as
// text through Finished.
#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

class StringDownloader : public QObject {
    Q_OBJECT
public:
    explicit StringDownloader(QObject *parent);

    QString url;
    QString postData;
    QString soapAction;
    QString method;
    QNetworkAccessManager *manager = nullptr;
    QString result;

    // Longest stretch without any transfer before the request is abandoned;
    // every network call of the program is bounded.
    int timeoutMs = defaultTimeoutMs;
    static constexpr int defaultTimeoutMs = 10000;
    // Largest answer taken: a longer one (announced or arriving) is abandoned
    // and fails with tooLargeText(). Far above any real form answer.
    qint64 maxBytes = defaultMaxBytes;
    static constexpr qint64 defaultMaxBytes = 1024 * 1024;

    // Abandons reply as soon as it announces or has received more than
    // maxBytes; replyWasTooLarge(reply) then says so.
    static void limitReplySize(QNetworkReply *reply, qint64 maxBytes);
    static bool replyWasTooLarge(const QNetworkReply *reply);
    static QString tooLargeText(qint64 maxBytes);

    // The text shown when a failed reply carries no error text of its own.
    static QString connectionErrorText();

    void StartRequest();

signals:
    void Finished(QString error, QString data);

public slots:
    void replyFinished(QNetworkReply *reply);
};
