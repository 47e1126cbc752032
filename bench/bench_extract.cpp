// bench_extract ARCHIVE FOLDER: unpacking through the extractor worker.
#include "bench/benchdriver.h"
#include "operations/sevenzipexearchiveextractor.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 3) {
        std::fprintf(stderr, "usage: bench_extract ARCHIVE FOLDER\n");
        return 2;
    }
    SevenzipExeArchiveExtractor extractor;
    extractor.ArchivePath = app.arguments().at(1);
    extractor.DestinationDir = app.arguments().at(2);
    startStage();
    const bool ok = extractor.CheckParameters() && extractor.Run();
    return finish(ok, qPrintable(extractor.ErrorDetail));
}
