#include "ui/bannerdownloader.h"

#include "core/stringdownloader.h"
#include "core/utility.h"
#include "platform/sysinfo.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTextCodec>
#include <QUrl>

bannerDownloader::bannerDownloader(QObject *parent)
    : QObject(parent)
    , timeoutMs(StringDownloader::defaultTimeoutMs)
{
}

QString bannerDownloader::targetPath() const
{
    const QString folder = Utility::BannerFolder();
    if (folder.isEmpty() || fileName.isEmpty() || fileName.contains(QLatin1Char('/'))
        || fileName.contains(QLatin1Char('\\')) || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return QString();
    return folder + QDir::separator() + fileName;
}

void bannerDownloader::download()
{
    const QString path = targetPath();
    const QUrl address = QUrl::fromEncoded(platform::localCodec()->fromUnicode(url), QUrl::TolerantMode);
    const QString scheme = address.scheme().toLower();
    if (path.isEmpty() || QFileInfo::exists(path)
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        deleteLater();
        return;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(timeoutMs);
    connect(&manager, &QNetworkAccessManager::finished, this, &bannerDownloader::downloadFinished);
    QNetworkReply *reply = manager.get(request);
    connect(reply, &QNetworkReply::downloadProgress, this, &bannerDownloader::downloadProgress);
}

void bannerDownloader::downloadFinished(QNetworkReply *data)
{
    data->deleteLater();
    deleteLater();
    const int status = data->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (data->error() != QNetworkReply::NoError || status != 200) {
        qDebug() << "banner download failed:" << url << data->errorString();
        return;
    }
    const QString path = targetPath();
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(data->readAll());
    if (file.commit())
        emit done();
}

void bannerDownloader::downloadProgress(qint64 recieved, qint64 total)
{
    qDebug() << recieved << total;
}
