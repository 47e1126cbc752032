/*
 * Fetches a picture over HTTP and stores its bytes unchanged in the banner folder; a separate
 * static reader decodes such a file later. The caller sets url and fileName and then calls
 * download(), which either gives up at once or starts a request that ends in downloadFinished().
 * The same header check guards both the fresh bytes and the file on disk. The object schedules its
 * own deletion on both paths, so it has to be created with new.
 */
#include "ui/bannerdownloader.h"

#include "core/stringdownloader.h"
#include "core/utility.h"
#include "platform/sysinfo.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTextCodec>
#include <QUrl>

namespace {

// "" when reader holds a picture of an acceptable size, else why not; only
// the header is read.
QString pictureProblem(QImageReader &reader)
{
    // The format comes from the content alone, so a PNG stored under a .jpg name is still
    // recognised.
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        return QStringLiteral("not a picture of a known size");
    // Each side is tested separately: 2048 x 2048 passes, 2049 x 10 is refused.
    if (size.width() > bannerDownloader::maxSide || size.height() > bannerDownloader::maxSide)
        return QStringLiteral("%1 x %2 pixels is too large").arg(size.width()).arg(size.height());
    return QString();
}

} // namespace

QImage bannerDownloader::readBanner(const QString &path)
{
    QImage image;
    {
        // The inner block ends the reader, which closes the file before the removal below; Windows
        // does not delete a file that is still held open.
        QImageReader reader(path);
        const QString problem = pictureProblem(reader);
        if (problem.isEmpty())
            image = reader.read();
        // A null image covers both a refused header and a decoding that failed after a good
        // header.
        if (image.isNull())
            qDebug().noquote() << "banner removed:" << path << (problem.isEmpty() ? reader.errorString() : problem);
    }
    if (image.isNull())
        QFile::remove(path);
    return image;
}

bannerDownloader::bannerDownloader(QObject *parent)
    : QObject(parent)
    , timeoutMs(StringDownloader::defaultTimeoutMs)
{
}

QString bannerDownloader::targetPath() const
{
    const QString folder = Utility::BannerFolder();
    // An empty result tells both callers to stop; a name with a separator could otherwise lead out
    // of the folder.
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
        // Ends without done(), also when the file already exists; deleteLater() keeps the object
        // valid until the caller has returned to the event loop.
        deleteLater();
        return;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(timeoutMs);
    // The signal comes for failures and timeouts too, so each started download ends in that slot.
    connect(&manager, &QNetworkAccessManager::finished, this, &bannerDownloader::downloadFinished);
    QNetworkReply *reply = manager.get(request);
    StringDownloader::limitReplySize(reply, maxBytes);
    connect(reply, &QNetworkReply::downloadProgress, this, &bannerDownloader::downloadProgress);
}

void bannerDownloader::downloadFinished(QNetworkReply *data)
{
    // Both deletions wait for the event loop, so the early returns below need no clean-up and the
    // reply stays readable here.
    data->deleteLater();
    deleteLater();
    const int status = data->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Asked before the general error, so that the log names the size limit.
    if (StringDownloader::replyWasTooLarge(data)) {
        qDebug() << "banner download failed:" << url << StringDownloader::tooLargeText(maxBytes);
        return;
    }
    // NoError alone is not enough: a 204 reply has no error and no picture. A missing status reads
    // as 0 and is refused too.
    if (data->error() != QNetworkReply::NoError || status != 200) {
        qDebug() << "banner download failed:" << url << data->errorString();
        return;
    }
    QByteArray picture = data->readAll();
    {
        QBuffer buffer(&picture);
        QImageReader reader(&buffer);
        const QString problem = pictureProblem(reader);
        if (!problem.isEmpty()) {
            qDebug().noquote() << "banner refused:" << url << problem;
            return;
        }
    }
    const QString path = targetPath();
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    // QSaveFile writes to a temporary file that commit() renames; a failed write makes commit()
    // return false, so the result of write() needs no check.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(picture);
    if (file.commit())
        emit done();
}

void bannerDownloader::downloadProgress(qint64 recieved, qint64 total)
{
    qDebug() << recieved << total;
}
