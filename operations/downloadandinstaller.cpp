/*
 * Downloads an update archive, verifies its MD5 sum and installs it on a card. StartDownload sets
 * up the transfer, network signals append the data to a part file, httpFinished renames the
 * complete file to DownloadPath, and DownloadFinished starts the thread. There run verifies the
 * archive, checks the card's file system, waits for the card, unpacks into a temporary folder and
 * copies the result over. The outcome leaves through report, which emits ProcessFinished at most
 * once per attempt. A transfer that breaks off leaves its part file for the next attempt to
 * resume.
 */
#include "operations/downloadandinstaller.h"

#include "core/heldtempdir.h"
#include "core/logger.h"
#include "core/urlfilename.h"
#include "core/utility.h"
#include "operations/basefilecopier.h"
#include "operations/cardwaits.h"
#include "operations/chkdskmemoryprepairer.h"
#include "operations/externaltools.h"
#include "operations/sevenzipexearchiveextractor.h"
#include "operations/sevenzipoutput.h"
#include "operations/sevenziprun.h"
#include "operations/tempfolder.h"
#include "platform/driveroot.h"
#include "platform/volumes.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <limits>
#include <memory>

namespace {

const QString writeError = QStringLiteral("خطا در نوشتن فایل دانلودی");
const QString downloadError = QStringLiteral("خطا در دانلود فایل");
const QString serverDataError = QStringLiteral("خطا در اطلاعات دریافتی از سرور، لطفا مجددا تلاش نمایید");
const QString prepareError = QStringLiteral("خطا در اماده سازی مموری کارت");
const QString extractError = QStringLiteral("خطا در اکسترکت کردن فایلها");
const QString updatingStatus = QStringLiteral("در حال به روز رسانی مموری کارت، لطفا صبر کنید");

// More than this many bytes (50 KiB) must arrive after one size line before the next is sent,
// which keeps StatusChanged from firing for each small block.
constexpr qint64 sizeLineStep = 51200;
// One hour, the run limit ExtractWith7zip gives to its 7-Zip runs.
constexpr int extractLimitMs = 3600000;

void console(const QString &text, bool lineEnd = true)
{
    QTextStream out(stdout);
    out << text;
    if (lineEnd)
        out << '\n';
}

// Statuses that carry the archive: only these bodies belong in the part file.
int httpStatus(const QNetworkReply *reply)
{
    // A missing attribute converts to 0, so a reply without an HTTP status is not taken for an
    // archive body.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// 200 carries the whole archive and 206 the range that was asked for. The body of another status,
// such as the page of a 404, would damage the part file.
bool isArchiveBody(int status)
{
    return status == 200 || status == 206;
}

} // namespace

_DownloadAndInstaller::_DownloadAndInstaller(QObject *parent) : QThread(parent) {}

_DownloadAndInstaller::~_DownloadAndInstaller()
{
    // The install thread uses this object's members, so it must have ended before they go.
    // Destroying a QThread that still runs is a fatal error in Qt.
    wait();
    if (DownloadReply) {
        // Disconnected first: abort makes the reply emit its closing signals, which would
        // otherwise call the handlers of an object being destroyed.
        DownloadReply->disconnect(this);
        DownloadReply->abort();
    }
    delete NetworkManager;  // with its replies
    delete PartFile;
}

void _DownloadAndInstaller::report(const QString &error, const QString &msg)
{
    // exchange tests and sets the flag in one step, so of two callers, even on different threads,
    // only the first emits. After a failed write, for example, writeError goes out and the
    // downloadError caused by the abort is dropped here.
    if (reported_.exchange(true)) {
        qDebug().noquote() << QStringLiteral("outcome already reported, dropped: ") + error;
        return;
    }
    emit ProcessFinished(error, msg);
}

void _DownloadAndInstaller::failDownload(const QString &error)
{
    // Flag and report come before the abort, because abort leads on to onReplyError and
    // httpFinished, which report the general downloadError. In this order the caller's own text is
    // the one that gets through. httpFinished also clears DownloadReply and PartFile, so callers
    // must not use them after this call.
    Stopped = true;
    report(error);
    // Ends the transfer; the reply then finishes and leaves the part file.
    if (DownloadReply)
        DownloadReply->abort();
}

void _DownloadAndInstaller::StartDownload()
{
    // Covers both phases of an attempt: isRunning stands for the installation, a set DownloadReply
    // for the transfer.
    if (isRunning() || DownloadReply) {
        qWarning().noquote() << QStringLiteral("_DownloadAndInstaller: an attempt is still running");
        return;
    }
    console(QStringLiteral("_DownloadAndInstaller start"));
    // Opens report for this attempt; until then the outcome of the previous one blocks it.
    reported_ = false;
    emit IndeterminantChanged(false);
    emit StatusChanged(QStringLiteral("در حال برقراری ارتباط با سرور"));

    delete PartFile;
    PartFile = nullptr;
    // A slot on ProcessFinished may call StartDownload while the old reply is still emitting its
    // signal, so the old manager and its replies are not deleted on the spot.
    if (NetworkManager)
        NetworkManager->deleteLater();
    NetworkManager = new QNetworkAccessManager;

    // The archive's name comes from the service: it must be a plain file name.
    if (plainFileNameOfUrl(DownloadUrl).isEmpty()) {
        qCritical().noquote() << QStringLiteral("no plain archive name in ") + DownloadUrl;
        report(serverDataError);
        return;
    }
    const QString name = QFileInfo(DownloadPath).fileName();
    qDebug().noquote() << QStringLiteral("searching for file ") + name + QStringLiteral(" to be downloaded");
    // Only the archive itself counts: the file that is checked is the one unpacked.
    const QFileInfo present(DownloadPath);
    if (present.isFile()) {
        qDebug().noquote() << QStringLiteral("File ") + name + QStringLiteral(" exists, size: ")
                                  + QString::number(present.size()) + QStringLiteral(" location: ") + DownloadPath;
        // No transfer is needed, but run still verifies the file and deletes it on a mismatch, so
        // the next attempt then downloads it afresh.
        DownloadFinished(QString());
        return;
    }

    qDebug().noquote() << QStringLiteral("File ") + name + QStringLiteral(" not exists, going to download");
    const QString part = partPath();
    PartFile = new QFile(part);
    const bool resume = PartFile->exists();
    const qint64 offset = resume ? PartFile->size() : 0;
    if (resume)
        qDebug().noquote() << QStringLiteral("continuing download, file ") + QFileInfo(part).fileName()
                                  + QStringLiteral(" exists, size: ") + QString::number(offset);
    // Unbuffered: a failing write shows at once, not at the close.
    const QIODevice::OpenMode mode = (resume ? QIODevice::Append : QIODevice::WriteOnly) | QIODevice::Unbuffered;
    if (!PartFile->open(mode)) {
        const QString text = resume ? QStringLiteral("خطا در ادامه فایل قبلی")
                                    : QStringLiteral("خطا در ساخت فایل جدید");
        qCritical().noquote() << QStringLiteral("Unable to open ") + part
                                     + (resume ? QStringLiteral(" for append") : QStringLiteral(" for write"));
        LogWithTag(resume ? QStringLiteral("84987393") : QStringLiteral("872C4314"), text);
        delete PartFile;
        PartFile = nullptr;
        report(text);
        return;
    }

    QNetworkRequest request(QUrl(DownloadUrl, QUrl::TolerantMode));
    qDebug().noquote() << QStringLiteral("Downloading ") + DownloadUrl + QStringLiteral(" into ") + part;
    // Kept for the whole attempt, as the reply's own byte counts start at 0. A part file of 1000
    // bytes asks for "bytes=1000-", whose first byte is the one after the file's end because
    // positions count from 0. An empty part file sends no Range header and gets a plain download.
    ResumeOffset = offset;
    if (offset != 0)
        request.setRawHeader("Range", QStringLiteral("bytes=%1-").arg(offset).toUtf8());
    // Ends a transfer on which nothing moves for this long; checkRate deals with one that moves,
    // but too slowly.
    request.setTransferTimeout(TransferTimeoutMs);

    DownloadReply = NetworkManager->get(request);
    ReportedBytes = initialReportedBytes;
    ReportedPercent.reset();
    ReplyFailed = false;
    // The two counters differ on purpose. writtenBytes_ is compared with the announced length and
    // starts over when the part file does; arrivedBytes_ only grows during an attempt, because the
    // rate watch measures traffic.
    writtenBytes_ = 0;
    arrivedBytes_ = 0;
    partComplete_ = false;
    rate_ = RateWatch(LowestDownloadRate);
    rate_.start(0, 0);
    rateClock_.start();
    // Created once and reused by later attempts, so checkRate is not connected twice. It fires at
    // a tenth of the rate window, within 10 ms and 60 s: a window of 30000 ms gives a look each
    // 3000 ms.
    if (!rateTimer_) {
        rateTimer_ = new QTimer(this);
        connect(rateTimer_, &QTimer::timeout, this, &_DownloadAndInstaller::checkRate);
    }
    // Several looks per window: a timer may fire a little early.
    rateTimer_->start(int(qBound<qint64>(10, LowestDownloadRate.windowMs / 10, 60000)));
    connect(DownloadReply, &QIODevice::readyRead, this, &_DownloadAndInstaller::httpReadyRead);
    connect(DownloadReply, &QNetworkReply::finished, this, &_DownloadAndInstaller::httpFinished);
    connect(DownloadReply, &QNetworkReply::downloadProgress, this, &_DownloadAndInstaller::updateDownloadProgress);
    connect(DownloadReply, &QNetworkReply::errorOccurred, this, &_DownloadAndInstaller::onReplyError);
    Stopped = false;
}

void _DownloadAndInstaller::httpReadyRead()
{
    if (!PartFile) {
        LogWithTag(QStringLiteral("d0404bcd"), QStringLiteral("part file not initiated"));
        failDownload(writeError);
        return;
    }
    if (!DownloadReply)
        return;
    const int status = httpStatus(DownloadReply);
    if (!isArchiveBody(status)) {
        // An error page: the error that follows reports it.
        DownloadReply->readAll();
        return;
    }
    // Without this, a part file of 1000 bytes would be followed by the archive from its first byte
    // on. Cut to 0, the file takes the body from the start.
    if (status == 200 && ResumeOffset > 0) {
        // The server ignored the range and sends the whole archive.
        qDebug().noquote() << QStringLiteral("whole file sent for a resumed download, part file started over");
        if (!PartFile->resize(0)) {
            failDownload(writeError);
            return;
        }
        // Zero limits this branch to the first block of the reply and makes updateDownloadProgress
        // count from the start of the file.
        ResumeOffset = 0;
        writtenBytes_ = 0;
        ReportedPercent.reset();
        ReportedBytes = initialReportedBytes;
    }
    const QByteArray data = DownloadReply->readAll();
    const qint64 written = PartFile->write(data);
    if (written > 0) {
        writtenBytes_ += written;
        arrivedBytes_ += written;
    }
    // Catches a short write as well as a failed one, which returns -1. An empty block passes, as 0
    // is not less than 0.
    if (written < data.size()) {
        const QString text = QStringLiteral("data not writted completely to partfile");
        LogWithTag(QStringLiteral("039a60e1"), text);
        qDebug().noquote() << text;
        failDownload(writeError);
    }
}

void _DownloadAndInstaller::updateDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    if (Stopped)
        return;
    // The signal counts only this reply's bytes, so the resumed part is added to both figures.
    // With an offset of 1000, 500 received of 3000 become 1500 of 4000: 37 percent, sent as 0.375.
    const qint64 received = bytesReceived + ResumeOffset;
    // -1: the server gave no length, or one that does not fit with the offset.
    const qint64 total = bytesTotal >= 0 && bytesTotal <= std::numeric_limits<qint64>::max() - ResumeOffset
        ? bytesTotal + ResumeOffset
        : -1;
    const int percent = total > 0 ? int(received * 100 / total) : -1;
    // A reset ReportedPercent equals no number, so the first call of an attempt emits in any case.
    // With an unknown length percent stays -1, and the -1.0 is sent once, not for each block.
    if (percent != ReportedPercent) {
        emit ProgressChangedDouble(total > 0 ? double(received) / double(total) : -1.0);
        ReportedPercent = percent;
    }
    if (received - ReportedBytes > sizeLineStep) {
        ReportedBytes = received;
        emit StatusChanged(SizeLine(received, total));
    }
}

// 5242880 of 10485760 bytes gives "5.00 MB / 10.00 MB"; with an unknown total only the first
// figure is shown.
QString _DownloadAndInstaller::SizeLine(qint64 received, qint64 total)
{
    const auto megabytes = [](qint64 bytes) {
        return QString::number(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
    };
    if (total <= 0)
        return megabytes(received);
    return megabytes(received) + QStringLiteral(" / ") + megabytes(total);
}

void _DownloadAndInstaller::checkRate()
{
    // The rate is taken from the bytes of this attempt alone, so what an earlier attempt left in
    // the part file does not raise it.
    if (!DownloadReply || Stopped || !rate_.tooSlow(rateClock_.elapsed(), arrivedBytes_))
        return;
    qCritical().noquote() << QStringLiteral("download too slow: ") + rate_.detail();
    failDownload(downloadError);
}

bool _DownloadAndInstaller::partFileComplete(const QNetworkReply *reply) const
{
    if (httpStatus(reply) != 416 || ResumeOffset <= 0)
        return false;
    // "bytes */TOTAL": the whole length, and nothing after the part file's end.
    const QByteArray range = reply->rawHeader("Content-Range").trimmed();
    if (!range.startsWith("bytes */"))
        return false;
    const QByteArray digits = range.mid(8);
    bool ok = false;
    const qint64 total = digits.toLongLong(&ok);
    // toLongLong also accepts a sign or leading blanks, so the first character is tested apart:
    // "+1000" is turned down.
    return ok && !digits.isEmpty() && digits.front() >= '0' && digits.front() <= '9' && total == ResumeOffset;
}

void _DownloadAndInstaller::onReplyError(QNetworkReply::NetworkError code)
{
    // A 416 for an already complete part file arrives as an error too. It only sets partComplete_,
    // and httpFinished, which runs after this slot, then treats the attempt as a success.
    if (DownloadReply && partFileComplete(DownloadReply)) {
        qDebug().noquote() << QStringLiteral("part file already holds the whole file, ")
                                  + QString::number(ResumeOffset) + QStringLiteral(" bytes");
        partComplete_ = true;
        return;
    }
    ReplyFailed = true;
    Stopped = true;
    // The reply finishes by itself right after its error; httpFinished then
    // keeps the part file for the next attempt.
    report(downloadError);
    qDebug().noquote() << QStringLiteral("reply error, code: ") + QString::number(int(code));
}

void _DownloadAndInstaller::httpFinished()
{
    // Collects the last bytes that no readyRead has fetched. It must happen while DownloadReply is
    // set and PartFile is open, both of which end below.
    if (DownloadReply && DownloadReply->bytesAvailable() > 0)
        httpReadyRead();
    QNetworkReply *reply = DownloadReply;
    // Cleared before anything is reported, so that a slot on ProcessFinished can start a new
    // attempt; the local pointer keeps the reply in reach.
    DownloadReply = nullptr;
    if (rateTimer_)
        rateTimer_->stop();
    // Windows does not rename a file that QFile still holds open, so it is closed before the
    // rename below.
    if (PartFile)
        PartFile->close();
    // A connection closed early can end a reply without an error: the body
    // must also be as long as announced (a length of an encoded body counts
    // the bytes before decoding).
    const bool encoded = reply && !reply->rawHeader("Content-Encoding").isEmpty()
        && reply->rawHeader("Content-Encoding").toLower() != "identity";
    const QVariant length = reply && !encoded ? reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
    // There are two ways to be complete. In the first, the reply ended without error and its
    // length fits: resumed at 1000 with 3000 bytes announced, writtenBytes_ must be 3000, not
    // 4000, since both count this reply only. A missing length skips that comparison. The second
    // is partComplete_, where the reply carries an error and the first can't hold.
    const bool complete = (reply && !ReplyFailed && !reported_ && reply->error() == QNetworkReply::NoError
                           && isArchiveBody(httpStatus(reply))
                           && (!length.isValid() || length.toLongLong() == writtenBytes_))
        || (reply && partComplete_ && !ReplyFailed && !reported_);
    if (reply)
        reply->deleteLater();
    if (!complete) {
        // A partial file is neither moved nor installed: it is where the
        // next attempt goes on.
        delete PartFile;
        PartFile = nullptr;
        if (reply && !reported_)
            qDebug().noquote() << QStringLiteral("download ended with HTTP status ")
                                      + QString::number(httpStatus(reply)) + QStringLiteral(" after ")
                                      + QString::number(writtenBytes_) + QStringLiteral(" of ")
                                      + length.toString() + QStringLiteral(" bytes");
        // Dropped by report if onReplyError or failDownload has already given the outcome; it gets
        // through for a reply that ended too early without an error.
        report(downloadError);
        return;
    }

    const QString part = partPath();
    if (!QFile::exists(part)) {
        DownloadFinished(QStringLiteral("خطا در پیدا کردن فایل"));
        return;
    }
    // QFile::rename does not replace an existing file. If something has appeared at DownloadPath
    // during the transfer, this fails and the part file stays where it is.
    if (!QFile::rename(part, DownloadPath)) {
        DownloadFinished(QStringLiteral("خطا در تغییر نام"));
        return;
    }
    DownloadFinished(QString());
}

// Joins the two ways to an archive, a finished transfer and a file that was already there. An
// empty error starts the installation, another text ends the attempt.
void _DownloadAndInstaller::DownloadFinished(QString error)
{
    console(QStringLiteral("Download finished"), false);
    qInfo().noquote() << QStringLiteral("download finished");
    if (error.isEmpty()) {
        delete PartFile;
        PartFile = nullptr;
        // An attempt that has already failed installs nothing.
        if (reported_)
            return;
        emit IndeterminantChanged(true);
        // From here run works on its own thread, so members it reads, such as DownloadPath and
        // InstallDir, must stay unchanged until it ends.
        start();
        return;
    }
    console(QStringLiteral("Error = ") + error);
    report(error);
    LogWithTag(QStringLiteral("74EC01D4"), error);
}

// The install phase on the worker thread. Each failing step reports its own text and returns, so
// the success report at the end is reached only after the MD5 check, the disk check, the wait for
// the card and the copy have all passed.
void _DownloadAndInstaller::run()
{
    LogWithTag(QStringLiteral("1bdd0127"), QStringLiteral("Install Start"));
    emit IndeterminantChanged(true);

    const QString name = QFileInfo(DownloadPath).fileName();
    if (!QFileInfo(DownloadPath).isFile()) {
        qCritical().noquote() << QStringLiteral("downloaded file : ") + name + QStringLiteral(" not found");
        report(QStringLiteral("فایل دانلود نشده است"));
        return;
    }
    if (!QFileInfo(SevenZipPath()).isFile())
        console(QStringLiteral("7za.exe not found."));

    emit StatusChanged(QStringLiteral("در حال چک کردن فایل دانلود شده"));
    const QString actual = Utility::FileMd5(DownloadPath).toLower().trimmed();
    // Without an expected sum nothing can be verified, so nothing is installed. The archive is
    // kept, unlike after a mismatch, because nothing shows that it is damaged.
    if (ExpectedMd5.trimmed().isEmpty()) {
        report(serverDataError);
        LogWithTag(QStringLiteral("9301E494"), QStringLiteral("md5 error, no md5 received from server"));
        return;
    }
    // Both sums are lowercased and trimmed, so "AB12 " from the server equals a computed "ab12".
    const QString expected = ExpectedMd5.toLower().trimmed();
    qDebug().noquote() << QStringLiteral("Downloaded file md5 is: '") + actual + QStringLiteral("'");
    qDebug().noquote() << QStringLiteral("Exxpected md5 is: '") + expected + QStringLiteral("'");
    if (actual != expected) {
        qCritical().noquote() << QStringLiteral("invalid md5 for downloaded file");
        qDebug().noquote() << QStringLiteral("md5 error (existing: ") + actual + QStringLiteral(", expected: ")
                                  + expected + QStringLiteral(")");
        LogWithTag(QStringLiteral("FA9A2FBE"), QStringLiteral("md5 error (downloaded: ") + actual
                                                   + QStringLiteral(", true md5: ") + ExpectedMd5);
        // Deleted, so the next attempt downloads it again; when it stays,
        // that is what the user must hear.
        if (QFile::remove(DownloadPath))
            report(QStringLiteral("مشکل در فایل دانلود شده، لطفا دوباره سعی نمایید"));
        else
            report(QStringLiteral("خطا در حذف فایل خراب"));
        return;
    }
    qInfo().noquote() << QStringLiteral("md5 is OK");

    // If this comes back empty, the disk check takes InstallDir as it stands, but waitForCard
    // can't succeed without a root and gives up once comebackMs has passed.
    const QString root = platform::rootOfPath(InstallDir);
    {
        // The block destroys the checker, and with it the process object it owns, before the wait
        // for the card begins.
        ChkdskMemoryPrepairer checker;
        checker.DrivePath = root.isEmpty() ? InstallDir : root;
        connect(&checker, &BaseAsyncWorker::ProgressChanged, this, &_DownloadAndInstaller::ProgressChangedDouble);
        emit StatusChanged(QStringLiteral("در حال اماده سازی مموری کارت، لطفا صبر کنید"));
        if (!checker.CheckParameters()) {
            report(prepareError);
            return;
        }
        if (!checker.Run()) {
            report(QStringLiteral("خطا در اسکن دیسک"));
            return;
        }
    }

    emit StatusChanged(QStringLiteral("در حال شناسایی مجدد مموری کارت"));
    if (!waitForCard(root)) {
        report(prepareError);
        return;
    }
    emit IndeterminantChanged(false);
    // unpackAndCopy has already reported its failure, so a plain return is enough.
    if (!unpackAndCopy())
        return;
    report(QString(), QStringLiteral("عملیات با موفقیت انجام شد"));
}

// Polls until the volume at root is ready. The limit is tested after the volume, so even a
// comebackMs of 0 allows one look. The defaults give a look about each 100 ms for 30 s, some 300
// in all.
bool _DownloadAndInstaller::waitForCard(const QString &root)
{
    // A copy taken once, so a setCardWaits during the wait has no effect on it.
    const CardWaits waits = cardWaits();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (!root.isEmpty()) {
            const std::optional<platform::Volume> volume = platform::volumeAtRoot(root);
            if (volume && volume->ready)
                return true;
        }
        if (clock.elapsed() >= waits.comebackMs) {
            qCritical().noquote() << QStringLiteral("memory card after disk check is not mounted at ")
                                         + (root.isEmpty() ? InstallDir : root);
            return false;
        }
        QThread::msleep(waits.quickPollMs);
    }
}

// Unpacks fully into a temporary folder before the copier touches InstallDir, so an archive that
// can't be unpacked leaves the card's files alone. Reports its own failures; the caller reports
// success.
bool _DownloadAndInstaller::unpackAndCopy()
{
    const std::unique_ptr<HeldTempDir> temp(Utility::NewTempDir());
    emit StatusChanged(updatingStatus);
    const QString tempPath = QDir::toNativeSeparators(temp->path());
    // The common way out for a failed stage. The folder is handed to RemoveTempFolder before the
    // report, so that is done when a listener hears of the failure.
    const auto fail = [&] {
        RemoveTempFolder(temp.get());
        report(extractError);
        return false;
    };

    {
        SevenzipExeArchiveExtractor extractor;
        extractor.ArchivePath = DownloadPath;
        extractor.DestinationDir = tempPath;
        connect(&extractor, &BaseAsyncWorker::ProgressChanged, this, &_DownloadAndInstaller::ProgressChangedDouble);
        if (!extractor.CheckParameters() || !extractor.Run())
            return fail();
    }

    emit StatusChanged(updatingStatus);
    const std::unique_ptr<BaseFileCopier> copier(CreateFileCopier());
    if (!copier) {
        qCritical().noquote() << QStringLiteral("no file copier for copy method ")
                                     + QString::number(copyMethod.load());
        return fail();
    }
    copier->Source = tempPath;
    copier->Destination = InstallDir;
    connect(copier.get(), &BaseAsyncWorker::ProgressChanged, this, &_DownloadAndInstaller::ProgressChangedDouble);
    if (!copier->CheckParameters() || !copier->Run())
        return fail();

    qInfo().noquote() << QStringLiteral("Install Successfully Finished");
    LogWithTag(QStringLiteral("9362fdbf"), QStringLiteral("Install Successfully Finished"));
    RemoveTempFolder(temp.get());
    return true;
}

QString _DownloadAndInstaller::RandomName(int count)
{
    QString name;
    for (int i = 0; i < count; ++i)
        name += QChar(QLatin1Char('A').unicode() + QRandomGenerator::global()->bounded(25));
    return name;
}

void _DownloadAndInstaller::LogFileSizes()
{
    // Hidden and system files are asked for by name, since QDir::Files alone leaves them out.
    QDirIterator it(InstallDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        qDebug().noquote() << path + QStringLiteral(" size: ") + QString::number(it.fileInfo().size());
    }
}

// Stops at the first file it can't remove: earlier ones are gone, later ones stay. A missing file
// counts as a failure, an empty list as success.
bool _DownloadAndInstaller::RemoveFiles(const QStringList &files)
{
    for (const QString &file : files) {
        if (!QFile::remove(file))
            return false;
    }
    return true;
}

// Runs 7-Zip twice, first to list the entries and then, if the listing succeeded and holds no
// unsafe entry, to unpack them. Only exit code 0 counts as success, so 7-Zip's code 1, a warning,
// gives false.
bool _DownloadAndInstaller::ExtractWith7zip(QString archive, QString folder)
{
    archive = SevenZipPathArgument(QDir::toNativeSeparators(archive));
    folder = QDir::toNativeSeparators(folder);
    const QString program = SevenZipPath();

    // As the extractor does: an archive with entries that would land
    // outside the folder is refused whole.
    ToolLimits limits;
    limits.runMs = extractLimitMs;
    delete SevenZipProcess;
    SevenZipProcess = new ChildProcess(this);
    const SevenZipListing listing = ListSevenZipEntries(SevenZipProcess, program, archive, limits);
    if (listing.run.outcome != ToolProcess::Outcome::Exited || listing.run.exitCode != 0)
        return false;
    if (listing.unsafeEntry) {
        qCritical().noquote() << QStringLiteral("archive entry outside the destination: ") + *listing.unsafeEntry;
        return false;
    }

    // The unpacking gets a new process object; the one that carried the listing is not used again.
    delete SevenZipProcess;
    SevenZipProcess = new ChildProcess(this);
    ToolProcess tool(SevenZipProcess, QProcess::StandardOutput);
    tool.mergeChannels(true);
    // 7-Zip wants the folder joined to -o without a blank. -y answers its questions with yes, as
    // nobody is there to reply and the run would otherwise wait until its limit.
    if (!tool.start(program, {"x", archive, "-o" + folder, "-y"}, limits))
        return false;
    // Finished in time is not enough: 7-Zip must also have succeeded.
    return tool.readUntilFinished({}) == ToolProcess::Outcome::Exited && tool.exitCode() == 0;
}

bool _DownloadAndInstaller::RenameExeAside(const QString &path)
{
    QString target = path + QStringLiteral(".original");
    // Looks for the first free name, so a file set aside earlier is not touched: "a.exe.original",
    // then "a.exe.0.original", then "a.exe.1.original".
    for (int n = 0; QFileInfo::exists(target); ++n)
        target = path + QLatin1Char('.') + QString::number(n) + QStringLiteral(".original");
    const bool moved = QFile::rename(path, target);
    if (moved)
        console(QStringLiteral("exe file: ") + path + QStringLiteral(" renamed to ") + target);
    else
        console(QStringLiteral("error in renaming exe file: ") + path + QStringLiteral(" to ") + target);
    return moved;
}

bool _DownloadAndInstaller::Initialize()
{
    return true;
}
