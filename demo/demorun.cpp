/*
 * Shortens the card waits for a demo run and afterwards judges that run. reportRun() recognises
 * the card afresh, prints a summary from the plan and the outcome, then gathers the faults in one
 * list, which decides the verdict. The caller has to fill run.before while the card is still
 * untouched, since reportRun() can tell no more than what the card holds now.
 */
#include "demo/demorun.h"

#include "cards/detectinstalled.h"
#include "operations/cardwaits.h"

#include <QFileInfo>

#include <cstdio>

namespace {

void say(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

void useDemoCardWaits()
{
    // Fields not set here keep the defaults of CardWaits.
    CardWaits waits;
    waits.settleMs = 200;
    waits.pollMs = 100;
    waits.quickPollMs = 50;
    setCardWaits(waits);
}

QString recognisedVersion(const QString &root)
{
    // The list's objects are owned here: the version text is taken first, then they are deleted.
    // With two installations the text is "(2 installations)", which then fails the comparison with
    // a plain expected version.
    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(root);
    const QString version = found.size() == 1 ? found.first()->InstalledVersion()
                                              : QStringLiteral("(%1 installations)").arg(found.size());
    qDeleteAll(found);
    return version;
}

bool reportRun(const DemoRun &run, const QStringList &moreFaults)
{
    const ScriptedUser::Plan &plan = run.plan;
    const ScriptedUser::Outcome &outcome = run.outcome;
    const QString after = recognisedVersion(run.card);
    const QFileInfo backup(plan.backupFile);
    say(QString());
    say(QStringLiteral("card:                      ") + run.card);
    say(QStringLiteral("installed version before:  ") + run.before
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
    // A recorded failure already explains unfinished steps, so the early-end text is kept for runs
    // without one.
    if (!outcome.failure.isEmpty())
        wrong << outcome.failure;
    else if (!outcome.allDone)
        wrong << QStringLiteral("the program ended before the user was done");
    wrong << moreFaults;
    // An empty text means the result dialog was not reached, which the check above has reported.
    if (!outcome.resultText.isEmpty() && !outcome.resultSuccess)
        wrong << QStringLiteral("the update reported no success");
    if (after != run.expected)
        wrong << QStringLiteral("the card holds %1, not %2").arg(after, run.expected);
    // An empty file counts as no backup, although the summary lists it with 0 bytes.
    if (!backup.isFile() || backup.size() == 0)
        wrong << QStringLiteral("no backup at ") + plan.backupFile;
    if (!QFileInfo(plan.screenshotFile).isFile())
        wrong << QStringLiteral("no screenshot at ") + plan.screenshotFile;
    if (!plan.windowFile.isEmpty() && !QFileInfo(plan.windowFile).isFile())
        wrong << QStringLiteral("no window screenshot at ") + plan.windowFile;
    if (!wrong.isEmpty()) {
        say(QStringLiteral("FAILED: ") + wrong.join(QStringLiteral("; ")));
        return false;
    }
    say(QStringLiteral("the card holds the new version %1").arg(after));
    return true;
}
