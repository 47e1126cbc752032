/*
 * Sends one request built from the public fields, which must be set before StartRequest, and
 * reports its end through Finished. Success gives an empty error and the text; failure gives an
 * error and empty data. The size limit works by marking the reply and aborting it, so that
 * replyFinished can tell this from other errors.
 */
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

namespace {
const char tooLargeProperty[] = "velmorTooLarge";
}

void StringDownloader::limitReplySize(QNetworkReply *reply, qint64 maxBytes)
{
    // Progress comes with every piece received, so at most one piece more
    // than the limit is ever held.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        // An unannounced length arrives as total -1, which never exceeds the limit, so then only
        // the received count decides.
        if ((received > maxBytes || total > maxBytes) && !replyWasTooLarge(reply)) {
            // Marked before the abort, because abort() makes the reply finish and replyFinished
            // reads the mark.
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
        }
    });
}

bool StringDownloader::replyWasTooLarge(const QNetworkReply *reply)
{
    return reply->property(tooLargeProperty).toBool();
}

QString StringDownloader::tooLargeText(qint64 maxBytes)
{
    return QStringLiteral("the answer is larger than %1 bytes").arg(maxBytes);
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
    // A timeout aborts the reply, which then ends in the general error branch of replyFinished.
    request.setTransferTimeout(timeoutMs);

    // Logs 0 for GET, 1 for POST and -1 for any other word, which is sent as a POST below.
    qDebug() << (QStringList() << "GET" << "POST").indexOf(method);
    QNetworkReply *reply = method == QLatin1String("GET") ? manager->get(request) : manager->post(request, body);
    limitReplySize(reply, maxBytes);
}

void StringDownloader::replyFinished(QNetworkReply *reply)
{
    // Asked first, since an aborted reply also carries an error and would otherwise report a plain
    // cancellation.
    if (replyWasTooLarge(reply)) {
        qDebug() << tooLargeText(maxBytes);
        emit Finished(tooLargeText(maxBytes), QString());
    } else if (reply->error() != QNetworkReply::NoError) {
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

    // Only a manager made by this object is freed. If a second request started meanwhile, the
    // field already points to the newer manager and must not be cleared.
    QNetworkAccessManager *owner = reply->manager();
    if (owner && owner->parent() == this) {
        if (manager == owner)
            manager = nullptr;
        owner->deleteLater();
    }
}
