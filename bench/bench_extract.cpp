// bench_extract [--tool PROGRAM] ARCHIVE FOLDER: unpacking through the
// extractor worker; --tool runs PROGRAM in place of 7-Zip (bench/measure.py
// records the worker's command lines with it, for the bare tool's run).
#include "bench/benchdriver.h"
#include "operations/sevenzipexearchiveextractor.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const QString tool = takeToolOption(args);
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench_extract [--tool PROGRAM] ARCHIVE FOLDER\n");
        return 2;
    }
    SevenzipExeArchiveExtractor extractor;
    if (!tool.isEmpty())
        extractor.ToolPath = tool;
    extractor.ArchivePath = args.at(1);
    extractor.DestinationDir = args.at(2);
    startStage();
    const bool ok = extractor.CheckParameters() && extractor.Run();
    return finish(ok, qPrintable(extractor.ErrorDetail));
}
