/*
 * Hashes a file on a second thread while its writer is still appending to it. start() notes the
 * size already there and launches readAll(); writerLine() judges the answers the writer reports;
 * finish() raises writerDone_, joins the thread and only then reads failed_ and md5_, which need
 * no lock because the join orders the accesses. The counters that writerLine() keeps are plain
 * fields, so it and finish() belong on one thread.
 */
#include "operations/downloaddigest.h"

#include "core/utility.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QRegularExpression>

#include <chrono>
#include <vector>

namespace {
// How long the reader waits at the end of the file before it looks again;
// the writer's end wakes it at once.
constexpr std::chrono::milliseconds pollInterval(5);
// Also bounds how much is read between two looks at stop_, and keeps the cast of n to int within
// range.
constexpr qint64 blockSize = 1 << 20;
} // namespace

QString DownloadedFileMd5(const TakenDigest &taken, const QString &path)
{
    if (!taken.md5.isEmpty()) {
        const std::optional<platform::FileStamp> now = platform::fileStamp(path);
        // A stamp that cannot be had counts as a mismatch and leads to the full read below.
        if (now && *now == taken.stamp) {
            qDebug("%s", qPrintable("md5 read while downloading: " + path));
            return taken.md5;
        }
    }
    return Utility::FileMd5(path);
}

int WgetAnswerStatus(const QString &line)
{
    // The lookahead refuses longer numbers: "2061" gives -1, not 206.
    static const QRegularExpression answer(QStringLiteral("awaiting response\\.\\.\\. (\\d{3})(?!\\d)"));
    const QRegularExpressionMatch match = answer.match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

GrowingFileDigest::GrowingFileDigest(const QString &path) : path_(path) {}

GrowingFileDigest::~GrowingFileDigest()
{
    if (!reader_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        // The wait's predicate looks at writerDone_ alone, so stop_ by itself would not end the
        // wait early.
        writerDone_ = true;
    }
    wake_.notify_all();
    reader_.join();
}

void GrowingFileDigest::start()
{
    const std::optional<platform::FileStamp> existing = platform::fileStamp(path_);
    initialSize_ = existing ? existing->size : 0;
    reader_ = std::thread([this] { readAll(); });
}

void GrowingFileDigest::writerLine(const QString &line)
{
    const int status = WgetAnswerStatus(line);
    if (status < 200 || status > 299)
        return;
    // From an empty start, 200 then 206 stays trusted, while 200 then 200 does not; a 302 in
    // between was passed over above.
    if (status != 206 && (contentAnswers_ > 0 || initialSize_ > 0))
        startedOver_ = true;
    ++contentAnswers_;
}

TakenDigest GrowingFileDigest::finish()
{
    if (!reader_.joinable())
        return {};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writerDone_ = true;
    }
    wake_.notify_all();
    reader_.join();
    if (failed_ || startedOver_)
        return {};
    // Read to its end, and still the file of that name.
    const std::optional<platform::FileStamp> read = file_.stamp();
    const std::optional<platform::FileStamp> named = platform::fileStamp(path_);
    // One stamp comes from the open file, the other from the name, so a replacement shows as a
    // difference; the position shows bytes added after the last read.
    if (!read || !named || *read != *named || read->size != file_.position())
        return {};
    return {md5_, *read};
}

// False once the reading is to stop.
bool GrowingFileDigest::waitForMore()
{
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, pollInterval, [this] { return writerDone_.load(); });
    return !stop_;
}

void GrowingFileDigest::readAll()
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    std::vector<char> buffer(blockSize);
    for (;;) {
        // Everything the writer wrote is there once it has ended: the pass
        // that starts after that reads to the true end.
        const bool lastPass = writerDone_;
        if (stop_)
            return;
        if (!file_.open(path_)) {
            // A file that is absent while the writer runs may still appear, so only the last pass
            // makes it a failure.
            if (lastPass) {
                failed_ = true;
                return;
            }
            if (!waitForMore())
                return;
            continue;
        }
        qint64 n = 0;
        while ((n = file_.read(buffer.data(), blockSize)) > 0) {
            hash.addData(buffer.data(), int(n));
            bytesRead_ = file_.position();
            if (stop_)
                return;
        }
        const std::optional<platform::FileStamp> now = file_.stamp();
        // A size below the position means that bytes already hashed are gone from the file.
        if (n < 0 || !now || now->size < file_.position()) {
            failed_ = true;
            return;
        }
        if (lastPass)
            break;
        if (!waitForMore())
            return;
    }
    md5_ = QString::fromLatin1(hash.result().toHex());
}
