// bench_recognize [--full] ROOT: the layouts on a card; with --full also what
// the update lookup reads of each (newest key file, version, user files).
#include "bench/benchdriver.h"
#include "cards/detectinstalled.h"
#include "platform/listingcache.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool full = args.removeAll(QStringLiteral("--full")) > 0;
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bench_recognize [--full] ROOT\n");
        return 2;
    }
    startStage();
    // As the update lookup reads a card: one listing per folder for all of it.
    const platform::ListingCache listings;
    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(args[1]);
    for (BaseVelmorInstalledInfo *info : found) {
        std::printf("%s %s\n", qPrintable(info->Kind()), qPrintable(info->RootPath()));
        if (full) {
            std::printf("  key %s\n  version %s\n  user files %d\n", qPrintable(info->NewestKeyFile()),
                        qPrintable(info->InstalledVersion()), int(info->UserFiles().size()));
        }
    }
    std::printf("matches %d\n", int(found.size()));
    qDeleteAll(found);
    return finish(!found.isEmpty(), "no layout recognised");
}
