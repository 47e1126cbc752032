// bench_download [--tool PROGRAM] URL FILE: a download through the downloader
// worker; --tool runs PROGRAM in place of Wget (bench/measure.py records the
// worker's command line with it, for the bare tool's run).
#include "bench/benchdriver.h"
#include "operations/wgetdownloader.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const QString tool = takeToolOption(args);
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench_download [--tool PROGRAM] URL FILE\n");
        return 2;
    }
    WgetDownloader downloader;
    if (!tool.isEmpty())
        downloader.ToolPath = tool;
    downloader.UrlToDownload = args.at(1);
    downloader.PathToSave = args.at(2);
    startStage();
    const bool ok = downloader.CheckParameters() && downloader.Run();
    return finish(ok, qPrintable(downloader.ErrorDetail));
}
