// The older, self-contained card update: downloads the archive itself over
// HTTP (continuing a ".part" file), then on a thread of its own checks the
// MD5, runs the disk check, waits for the card, unpacks and copies.
#pragma once

#include "operations/downloadrate.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QProcess;
class QTimer;

class _DownloadAndInstaller : public QThread {
    Q_OBJECT
public:
    explicit _DownloadAndInstaller(QObject *parent = nullptr);
    // Waits for a running installation: the thread object never goes first.
    ~_DownloadAndInstaller() override;

    QProcess *SevenZipProcess = nullptr;  // child of this object; last ExtractWith7zip
    QString DownloadUrl;
    // The archive; the download goes to this path + ".part" and is moved
    // here once it is complete.
    QString DownloadPath;
    // The folder on the card that receives the update.
    QString InstallDir;
    qint64 ResumeOffset = 0;  // bytes the part file held when the request was made
    QString ExpectedMd5;
    QNetworkAccessManager *NetworkManager = nullptr;
    QNetworkReply *DownloadReply = nullptr;
    QFile *PartFile = nullptr;
    bool Stopped = false;
    std::optional<int> ReportedPercent;  // none until the first fraction of a download
    qint64 ReportedBytes = initialReportedBytes;
    bool ReplyFailed = false;

    // Longest stretch without any transfer before a download is abandoned.
    int TransferTimeoutMs = defaultTransferTimeoutMs;
    static constexpr int defaultTransferTimeoutMs = 30000;
    // A trickle keeps every transfer time-out at bay: below this rate the
    // download is abandoned.
    LowestRate LowestDownloadRate;
    static constexpr qint64 initialReportedBytes = -10000;

    // Begins the download, or the installation at once when the archive is
    // already there. Refused (logged, nothing reported) while an attempt runs.
    void StartDownload();

    // The size line: "1.25 MB / 3.00 MB", or "1.25 MB" while the total is unknown.
    static QString SizeLine(qint64 received, qint64 total);

    // Helpers that the update sequence does not use.
    static QString RandomName(int count);
    void LogFileSizes();
    // Deletes in order, stopping at the first file that will not go.
    static bool RemoveFiles(const QStringList &files);
    // Unpacks with 7-Zip (entries that would land outside folder refused);
    // true when 7-Zip listed and unpacked within an hour each and succeeded.
    bool ExtractWith7zip(QString archive, QString folder);
    // Moves path to path + ".original" (or ".N.original", the first free N).
    static bool RenameExeAside(const QString &path);
    bool Initialize();

signals:
    void ProgressChanged(int percent);
    // 0..1, or -1 while no fraction is known.
    void ProgressChangedDouble(double percent);
    void StatusChanged(QString stat);
    // A non-empty error is a failure (msg empty); otherwise msg is the
    // success text. One per attempt.
    void ProcessFinished(QString error, QString msg);
    void IndeterminantChanged(bool isIndeterminant);

public slots:
    void DownloadFinished(QString error);
    void run() override;

private slots:
    void httpReadyRead();
    void httpFinished();
    void updateDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void onReplyError(QNetworkReply::NetworkError code);
    void checkRate();

private:
    // The outcome of this attempt; later ones are dropped.
    void report(const QString &error, const QString &msg = QString());
    void failDownload(const QString &error);
    QString partPath() const { return DownloadPath + QStringLiteral(".part"); }
    bool waitForCard(const QString &root);
    // Extraction into a temporary folder, then the copy into InstallDir.
    bool unpackAndCopy();

    // A 416 answer whose total is the part file's size: nothing is missing.
    bool partFileComplete(const QNetworkReply *reply) const;

    std::atomic<bool> reported_{false};
    qint64 writtenBytes_ = 0;  // of this reply's body
    qint64 arrivedBytes_ = 0;  // of this reply, a body started over included
    bool partComplete_ = false;
    RateWatch rate_;
    QElapsedTimer rateClock_;
    QTimer *rateTimer_ = nullptr;
};
