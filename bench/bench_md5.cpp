// bench_md5 FILE: the archive's digest as the update checks it.
#include "bench/benchdriver.h"
#include "core/utility.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: bench_md5 FILE\n");
        return 2;
    }
    startStage();
    const QString digest = Utility::FileMd5(app.arguments().at(1));
    std::printf("%s\n", qPrintable(digest));
    return finish(!digest.isEmpty(), "unreadable");
}
