// bench_copy tool|shell|simple SOURCE DESTINATION: one copier, as the update
// and the backup run it.
#include "bench/benchdriver.h"
#include "operations/ifileoperationfilecopier.h"
#include "operations/shfileopfilecopier.h"
#include "operations/simplefilecopier.h"

#include <QCoreApplication>
#include <QScopedPointer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name is args[0], so four entries mean three arguments.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: bench_copy tool|shell|simple SOURCE DESTINATION\n");
        return 2;
    }
    QScopedPointer<BaseFileCopier> copier;
    if (args[1] == "tool")
        copier.reset(new IFileOperationFileCopier);
    else if (args[1] == "shell")
        copier.reset(new ShFileOpFileCopier);
    else
        copier.reset(new SimpleFileCopier);
    copier->Source = args[2];
    copier->Destination = args[3];
    // The clock starts once the copier is built and filled in, so that only its check and its run
    // are timed.
    startStage();
    // A failed check skips the run, and finish then reports the ErrorDetail.
    const bool ok = copier->CheckParameters() && copier->Run();
    return finish(ok, qPrintable(copier->ErrorDetail));
}
