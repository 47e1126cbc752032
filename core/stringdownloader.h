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

    // The text shown when a failed reply carries no error text of its own.
    static QString connectionErrorText();

    void StartRequest();

signals:
    void Finished(QString error, QString data);

public slots:
    void replyFinished(QNetworkReply *reply);
};
