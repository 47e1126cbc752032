// velmor-demo-user: the program's own start-up, window and guard, with a
// scripted user at the window who updates a simulated card with a backup
// (scripts/demo runs it without a display, under Xvfb). Afterwards the card
// is recognised again: the exit code is 0 only when it holds the expected
// version, the backup exists and every step went as a user would see it.
//
//   velmor-demo-user --card FOLDER --model NAME --expect VERSION
//                    --backup FILE --screenshot FILE [--window-screenshot FILE]
//   velmor-demo-user --probe-display   (0 when a display can be opened)
#include "app/program.h"
#include "demo/demorun.h"
#include "demo/scripteduser.h"
#include "platform/volumes.h"

#include <QGuiApplication>
#include <QMap>

#include <cstdio>
#include <unistd.h>

namespace {

// A display that cannot be opened is a fatal message: said, then a plain
// exit instead of an abort.
void probeMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg)
        ::_exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    QMap<QString, QString> options;
    for (int i = 1; i < argc; ++i) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        if (name == QLatin1String("--probe-display")) {
            qInstallMessageHandler(probeMessages);
            QGuiApplication probe(argc, argv);
            return 0;
        }
        if (!name.startsWith(QLatin1String("--")) || i + 1 >= argc) {
            std::fprintf(stderr, "usage: velmor-demo-user --card FOLDER --model NAME --expect VERSION "
                                 "--backup FILE --screenshot FILE [--window-screenshot FILE] | --probe-display\n");
            return 2;
        }
        options.insert(name.mid(2), QString::fromLocal8Bit(argv[++i]));
    }
    for (const char *needed : {"card", "model", "expect", "backup", "screenshot"}) {
        if (options.value(QLatin1String(needed)).isEmpty()) {
            std::fprintf(stderr, "velmor-demo-user: --%s is missing\n", needed);
            return 2;
        }
    }
    const std::optional<platform::Volume> card = platform::volumeAtRoot(options.value(QStringLiteral("card")));
    if (!card) {
        std::fprintf(stderr, "velmor-demo-user: the card is not in the table VELMOR_CARDS names\n");
        return 2;
    }
    DemoRun run;
    run.card = card->root;
    run.before = recognisedVersion(card->root);
    run.expected = options.value(QStringLiteral("expect"));
    run.plan = {options.value(QStringLiteral("model")), options.value(QStringLiteral("backup")),
                options.value(QStringLiteral("screenshot")), options.value(QStringLiteral("window-screenshot"))};
    useDemoCardWaits();

    // The program sees its own name alone, as when started by the user.
    char *programArguments[] = {argv[0], nullptr};
    int programArgc = 1;
    const int status = runProgram(programArgc, programArguments, [&](MainWindow2 *window) {
        (new ScriptedUser(window, run.plan, &run.outcome))->start();
    });

    QStringList faults;
    if (status != 0)
        faults << QStringLiteral("the program's exit code is %1").arg(status);
    return reportRun(run, faults) ? 0 : 1;
}
