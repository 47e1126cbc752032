// diskprep: the disk check ("chkdsk") and format ("format") stand-in; what it
// does depends on the name it was started as.
#include "standins/diskprep/checkcard.h"
#include "standins/diskprep/formatcard.h"
#include "standins/diskprep/printed.h"
#include "standins/diskprep/target.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build: QtDBus's own threads may leave a small allocation
// behind as the program ends (tests/lsan.supp leaves those to QtDBus). Leaks
// are unwound whole, so that one of QtDBus's is told from one of ours.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

namespace {

// Standard error goes to the same output as the program's own lines: the
// toolkit's messages, which may name a card's root, are printed as every
// text from outside the program is.
void printMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    std::fprintf(stderr, "%s\n", diskprep::printed(qFormatLogMessage(type, context, message)).toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(printMessage);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // The name as started (a link's own name), not the program it leads to.
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toLower();
    const QStringList arguments = app.arguments().mid(1);
    int code = diskprep::Usage;
    if (name == QLatin1String("diskprep") && arguments.size() == 2
        && arguments.first() == QLatin1String("--remove-formatted"))
        return diskprep::removeFormattedFolder(arguments.at(1)) ? 0 : diskprep::Failed;
    if (name == QLatin1String("chkdsk"))
        code = diskprep::checkCommand(arguments, out);
    else if (name == QLatin1String("format"))
        code = diskprep::formatCommand(arguments, out);
    else
        out << "start this program as chkdsk or as format\n";
    out.flush();
    return code;
}
