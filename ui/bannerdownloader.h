// Fetches one news banner picture into the banner folder, once: a file that
// is already there is never fetched again.
#pragma once

#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

class QNetworkReply;

class bannerDownloader : public QObject
{
    Q_OBJECT

public:
    explicit bannerDownloader(QObject *parent = nullptr);

    // The picture's address (http or https).
    QString url;
    // A plain file name inside the banner folder.
    QString fileName;
    QNetworkAccessManager manager;
    // Longest stretch without any transfer; every network call is bounded.
    int timeoutMs;
    // Largest picture file taken, far above any real banner.
    qint64 maxBytes = defaultMaxBytes;
    static constexpr qint64 defaultMaxBytes = 2 * 1024 * 1024;
    // Largest width and height of a banner: a small file can claim a picture
    // that takes gigabytes once decoded, so the size is read first.
    static constexpr int maxSide = 2048;

    // The banner file decoded, once its header showed a picture of at most
    // maxSide by maxSide; a file that is too large or cannot be read is
    // deleted (it would fail again at every rotation and start) and gives a
    // null image.
    static QImage readBanner(const QString &path);

signals:
    // A banner file was written.
    void done();

public slots:
    // Starts the download; the downloader deletes itself once it is over.
    void download();
    // Writes the picture only when the whole of it arrived: a failed or cut
    // download leaves no file behind to be shown or kept.
    void downloadFinished(QNetworkReply *data);
    void downloadProgress(qint64 recieved, qint64 total);

private:
    QString targetPath() const;
};
