// bench_update URL MD5 CARD: a whole update of a simulated card through the
// update process, as the window's update runs it without a backup: the
// first recognition, the download, the digest check, the unpacking into a
// temporary folder, the copier's check, the card's preparation (the small
// files kept in an archive, the format stand-in, the kept files put back),
// the copy onto the card and the last recognition. The card waits are cut
// to a millisecond, so that the time is the work and not the pauses; the
// card's time away after the format is VELMOR_DISKPREP_AWAY_MS (bench/run
// sets 0). Prints the time from one status to the next as "step" lines.
//
// bench_update --bytes-of DEVICE URL MD5 CARD: the same on a real card whose
// partition is DEVICE, and for each step also the bytes written to it as
// the block layer counts them ("step-bytes" lines).
#include "bench/benchdriver.h"
#include "cards/modelupdate.h"
#include "operations/cardwaits.h"
#include "operations/memoryupdater.h"
#include "platform/volumes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <vector>

namespace {

// The update's own statuses, by the step they begin.
QString stepOf(const QString &status)
{
    static const QMap<QString, QString> steps{
        {QStringLiteral("در حال دانلود فایل"), QStringLiteral("download")},
        {QStringLiteral("در حال چک کردن فایل دانلود شده"), QStringLiteral("md5")},
        {QStringLiteral("در حال به روز رسانی مموری کارت، لطفا صبر کنید"), QStringLiteral("unpack-or-copy")},
        {QStringLiteral("در حال اماده سازی مموری کارت"), QStringLiteral("prepare")},
        {QStringLiteral("در حال شناسایی مجدد مموری کارت"), QStringLiteral("remount")},
    };
    return steps.value(status);
}

// The bytes written to the partition at device since it appeared (the
// seventh field of its stat, in sectors of 512 bytes); -1 when unknown.
qint64 bytesWritten(const QString &device)
{
    QFile stat(QStringLiteral("/sys/class/block/") + QFileInfo(device).fileName() + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() > 6 ? fields.at(6).toLongLong() * 512 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The data folder the program uses (XDG_DATA_HOME/VelmorUpdater).
    QCoreApplication::setApplicationName(QStringLiteral("VelmorUpdater"));
    QStringList args = app.arguments();
    QString device;
    if (args.size() == 6 && args.at(1) == QLatin1String("--bytes-of")) {
        device = args.at(2);
        args.erase(args.begin() + 1, args.begin() + 3);
    }
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: bench_update [--bytes-of DEVICE] URL MD5 CARD\n");
        return 2;
    }
    const std::optional<platform::Volume> card = platform::volumeAtRoot(args[3]);
    if (!card) {
        std::fprintf(stderr, "%s is no card of VELMOR_CARDS\n", qPrintable(args[3]));
        return 2;
    }

    CardWaits waits;
    waits.settleMs = 0;
    waits.pollMs = 1;
    waits.quickPollMs = 1;
    setCardWaits(waits);

    ModelUpdate update;
    update.Url = args[1];
    update.Md5 = args[2];
    MemoryUpdater updater;
    updater.VelmorRootDir = card->root;
    updater.UpdateInfo = &update;

    // The unpacking and the copy share a status: the first is the unpacking.
    // The last recognition follows the copy without a status of its own.
    QElapsedTimer clock;
    std::vector<std::pair<QString, qint64>> marks;
    std::vector<qint64> written;  // at each mark, with a device
    QObject::connect(&updater, &BaseAsyncWorker::StatusChanged, [&](const QString &status) {
        QString step = stepOf(status);
        if (step.isEmpty())
            return;
        if (step == QLatin1String("unpack-or-copy")) {
            bool unpacked = false;
            for (const auto &mark : marks)
                unpacked = unpacked || mark.first == QLatin1String("unpack");
            step = unpacked ? QStringLiteral("copy+recognition") : QStringLiteral("unpack");
        }
        marks.emplace_back(step, clock.nsecsElapsed());
        if (!device.isEmpty())
            written.push_back(bytesWritten(device));
    });

    startStage();
    clock.start();
    marks.emplace_back(QStringLiteral("recognition"), 0);
    if (!device.isEmpty())
        written.push_back(bytesWritten(device));
    const bool ok = updater.CheckParameters() && updater.Run();
    marks.emplace_back(QStringLiteral("end"), clock.nsecsElapsed());
    if (!device.isEmpty())
        written.push_back(bytesWritten(device));
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        std::printf("step %s %.6f\n", qPrintable(marks[i].first),
                    double(marks[i + 1].second - marks[i].second) / 1e9);
        if (!device.isEmpty())
            std::printf("step-bytes %s %lld\n", qPrintable(marks[i].first),
                        static_cast<long long>(written[i + 1] - written[i]));
    }
    return finish(ok, qPrintable(updater.ErrorDetail));
}
