// The MD5 digest of a download taken while Wget writes it: a thread reads
// the ".part" file as it grows, so that the archive's check after the
// download does not read the whole archive a second time. The digest goes
// on with the stamp of the file it was taken of; the check reads the file
// again whenever the file is not exactly that one, or the reading could not
// be trusted (Wget started the file over, the file shrank or was replaced).
#pragma once

#include "platform/growingfile.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A digest and the file it was taken of, as that file was then.
struct TakenDigest {
    QString md5; // lower-case hexadecimal; empty: none was taken
    platform::FileStamp stamp;
};

// The MD5 digest of the file at path, as Utility::FileMd5 gives it: the
// taken digest when it was taken of exactly this file as it is now, else
// the file read again.
QString DownloadedFileMd5(const TakenDigest &taken, const QString &path);

// The status code of the HTTP answer that one of Wget's lines announces
// ("HTTP request sent, awaiting response... 206 Partial Content"); -1 for
// any other line.
int WgetAnswerStatus(const QString &line);

class GrowingFileDigest {
public:
    // path: the file the writer appends to; it need not exist yet.
    explicit GrowingFileDigest(const QString &path);
    // Stops the reading, if it still runs.
    ~GrowingFileDigest();
    GrowingFileDigest(const GrowingFileDigest &) = delete;
    GrowingFileDigest &operator=(const GrowingFileDigest &) = delete;

    // Starts reading; call before the writer starts.
    void start();
    // Every line the writer (Wget) prints. A second answer with content, or
    // a first one while the file already held data, that is not a partial
    // content answer may have started the file over: the reading is not
    // trusted then.
    void writerLine(const QString &line);
    // Once the writer has ended: reads what is left and gives the digest
    // with the file's stamp, or no digest when the reading cannot be
    // trusted.
    TakenDigest finish();
    // How far the reading has come (bytes from the start).
    qint64 bytesRead() const { return bytesRead_; }

private:
    void readAll();
    bool waitForMore();

    const QString path_;
    qint64 initialSize_ = 0;
    int contentAnswers_ = 0;
    bool startedOver_ = false;

    platform::GrowingFile file_;
    QString md5_;
    bool failed_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> writerDone_{false};
    std::atomic<bool> stop_{false};
    std::atomic<qint64> bytesRead_{0};
    std::thread reader_;
};
