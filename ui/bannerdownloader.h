// Fetches one news banner picture into the banner folder, once: a file that
// is already there is never fetched again.
#pragma once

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
