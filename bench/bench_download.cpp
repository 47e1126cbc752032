// bench_download URL FILE: a download through the downloader worker.
#include "bench/benchdriver.h"
#include "operations/wgetdownloader.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 3) {
        std::fprintf(stderr, "usage: bench_download URL FILE\n");
        return 2;
    }
    WgetDownloader downloader;
    downloader.UrlToDownload = app.arguments().at(1);
    downloader.PathToSave = app.arguments().at(2);
    startStage();
    const bool ok = downloader.CheckParameters() && downloader.Run();
    return finish(ok, qPrintable(downloader.ErrorDetail));
}
