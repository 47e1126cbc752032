#include "core/stringdownloader.h"

#include "service/namespaces.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

StringDownloader::StringDownloader(QObject *parent) : QObject(parent) {}

QString StringDownloader::connectionErrorText()
{
    return QStringLiteral("خطا در برقراری ارتباط با سرور");
}

void StringDownloader::StartRequest()
{
    // One manager per call, freed with its reply: a caller that retries every
    // minute while offline must not pile managers up under the downloader.
    manager = new QNetworkAccessManager(this);
    connect(manager, SIGNAL(finished(QNetworkReply*)), this, SLOT(replyFinished(QNetworkReply*)));

    const QByteArray body = postData.toUtf8();
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    if (!soapAction.isEmpty())
        request.setRawHeader("SOAPAction",
                             (QStringLiteral("\"") + QLatin1String(service::serviceNamespace) + soapAction
                              + QStringLiteral("\"")).toUtf8());
    request.setTransferTimeout(timeoutMs);

    qDebug() << (QStringList() << "GET" << "POST").indexOf(method);
    if (method == QLatin1String("GET"))
        manager->get(request);
    else
        manager->post(request, body);
}

void StringDownloader::replyFinished(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        QString error = reply->errorString();
        if (error.isEmpty())
            error = connectionErrorText();
        qDebug() << error;
        emit Finished(error, QString());
    } else {
        // Up to a first NUL byte, as the byte-array conversion reads it.
        result = QString::fromUtf8(reply->readAll().constData());
        emit Finished(QString(), result);
    }
    reply->deleteLater();

    QNetworkAccessManager *owner = reply->manager();
    if (owner && owner->parent() == this) {
        if (manager == owner)
            manager = nullptr;
        owner->deleteLater();
    }
}
