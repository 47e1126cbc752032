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
#include "cards/detectinstalled.h"
#include "demo/scripteduser.h"
#include "operations/cardwaits.h"
#include "platform/volumes.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A display that cannot be opened is a fatal message: said, then a plain
// exit instead of an abort.
void probeMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg)
        ::_exit(1);
}

// The version of the card's one installation; a text saying otherwise.
QString recognisedVersion(const QString &root)
{
    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(root);
    const QString version = found.size() == 1 ? found.first()->InstalledVersion()
                                              : QStringLiteral("(%1 installations)").arg(found.size());
    qDeleteAll(found);
    return version;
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
    const QString before = recognisedVersion(card->root);

    // The pauses that wait for a card after its format are the program's
    // settings; the demo keeps them short (the format's time away is
    // VELMOR_DISKPREP_AWAY_MS).
    CardWaits waits;
    waits.settleMs = 200;
    waits.pollMs = 100;
    waits.quickPollMs = 50;
    setCardWaits(waits);

    ScriptedUser::Plan plan{options.value(QStringLiteral("model")), options.value(QStringLiteral("backup")),
                            options.value(QStringLiteral("screenshot")),
                            options.value(QStringLiteral("window-screenshot"))};
    ScriptedUser::Outcome outcome;
    // The program sees its own name alone, as when started by the user.
    char *programArguments[] = {argv[0], nullptr};
    int programArgc = 1;
    const int status = runProgram(programArgc, programArguments, [&](MainWindow2 *window) {
        (new ScriptedUser(window, plan, &outcome))->start();
    });

    const QString after = recognisedVersion(card->root);
    const QString expected = options.value(QStringLiteral("expect"));
    const QFileInfo backup(plan.backupFile);
    say(QString());
    say(QStringLiteral("card:                      ") + card->root);
    say(QStringLiteral("installed version before:  ") + before
        + QStringLiteral(" (the window showed %1)").arg(outcome.shownBefore));
    say(QStringLiteral("installed version after:   ") + after
        + (outcome.shownAfter.isEmpty() ? QString()
                                        : QStringLiteral(" (the window showed %1)").arg(outcome.shownAfter)));
    say(QStringLiteral("result dialog:             ") + outcome.resultText);
    say(QStringLiteral("screenshot:                ") + plan.screenshotFile);
    if (!plan.windowFile.isEmpty())
        say(QStringLiteral("window screenshot:         ") + plan.windowFile);
    say(QStringLiteral("backup:                    ") + plan.backupFile
        + (backup.isFile() ? QStringLiteral(" (%1 bytes)").arg(backup.size()) : QStringLiteral(" (missing)")));

    QStringList wrong;
    if (!outcome.failure.isEmpty())
        wrong << outcome.failure;
    else if (!outcome.allDone)
        wrong << QStringLiteral("the program ended before the user was done");
    if (status != 0)
        wrong << QStringLiteral("the program's exit code is %1").arg(status);
    if (!outcome.resultText.isEmpty() && !outcome.resultSuccess)
        wrong << QStringLiteral("the update reported no success");
    if (after != expected)
        wrong << QStringLiteral("the card holds %1, not %2").arg(after, expected);
    if (!backup.isFile() || backup.size() == 0)
        wrong << QStringLiteral("no backup at ") + plan.backupFile;
    if (!QFileInfo(plan.screenshotFile).isFile())
        wrong << QStringLiteral("no screenshot at ") + plan.screenshotFile;
    if (!plan.windowFile.isEmpty() && !QFileInfo(plan.windowFile).isFile())
        wrong << QStringLiteral("no window screenshot at ") + plan.windowFile;
    if (!wrong.isEmpty()) {
        say(QStringLiteral("FAILED: ") + wrong.join(QStringLiteral("; ")));
        return 1;
    }
    say(QStringLiteral("the card holds the new version %1").arg(after));
    return 0;
}
