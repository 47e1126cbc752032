// The demo's scripted user as a Qt plugin, for the program as a user starts
// it (tests/package: the installed program, started by its menu entry's
// command):
//   QT_PLUGIN_PATH=BUILD/plugins QT_QPA_GENERIC_PLUGINS=velmor-demo-user velmor-renew
// The toolkit loads it while the program's application object is made; it
// takes the main window once the program's event loop runs and drives the
// same update as velmor-demo-user. Its plan comes from the environment:
// VELMOR_DEMO_CARD, VELMOR_DEMO_MODEL, VELMOR_DEMO_EXPECT, VELMOR_DEMO_BACKUP,
// VELMOR_DEMO_SCREENSHOT and VELMOR_DEMO_WINDOW_SCREENSHOT (optional). At
// the program's end it prints the verdict, "the card holds the new version"
// only when all went well; the program's exit code is not 0 when the user
// failed.
//
// It uses the program's own code (the window, its form, the operation
// counters), which the program exports: it links none of it, so that the
// window it drives is the program's, not a copy.
#include "demo/demorun.h"
#include "demo/scripteduser.h"
#include "platform/volumes.h"
#include "ui/mainwindow2.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGenericPlugin>
#include <QTimer>

#include <cstdio>

namespace {

// How long the program may take to show its window.
constexpr int windowWaitMs = 60000;

class PluginUser : public QObject
{
public:
    PluginUser()
    {
        const QString card = qEnvironmentVariable("VELMOR_DEMO_CARD");
        run_.expected = qEnvironmentVariable("VELMOR_DEMO_EXPECT");
        run_.plan = {qEnvironmentVariable("VELMOR_DEMO_MODEL"), qEnvironmentVariable("VELMOR_DEMO_BACKUP"),
                     qEnvironmentVariable("VELMOR_DEMO_SCREENSHOT"),
                     qEnvironmentVariable("VELMOR_DEMO_WINDOW_SCREENSHOT")};
        if (const std::optional<platform::Volume> volume = platform::volumeAtRoot(card)) {
            run_.card = volume->root;
            run_.before = recognisedVersion(volume->root);
        }
        if (run_.card.isEmpty() || run_.expected.isEmpty() || run_.plan.carModel.isEmpty()
            || run_.plan.backupFile.isEmpty() || run_.plan.screenshotFile.isEmpty()) {
            std::fprintf(stderr, "velmor-demo-user plugin: VELMOR_DEMO_CARD (a card of the table VELMOR_CARDS "
                                 "names), _MODEL, _EXPECT, _BACKUP and _SCREENSHOT are needed\n");
            QTimer::singleShot(0, [] { QCoreApplication::exit(2); });
            return;
        }
        useDemoCardWaits();
        std::printf("velmor-demo-user plugin: waiting for the window of %s\n",
                    qPrintable(QCoreApplication::applicationFilePath()));
        std::fflush(stdout);
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { reportRun(run_); });
        clock_.start();
        connect(&look_, &QTimer::timeout, this, &PluginUser::lookForWindow);
        look_.start(50);
    }

private:
    void lookForWindow()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<MainWindow2 *>(widget)) {
                look_.stop();
                (new ScriptedUser(window, run_.plan, &run_.outcome))->start();
                return;
            }
        }
        if (clock_.elapsed() > windowWaitMs) {
            look_.stop();
            run_.outcome.failure = QStringLiteral("the program showed no main window");
            QCoreApplication::exit(1);
        }
    }

    DemoRun run_;
    QTimer look_;
    QElapsedTimer clock_;
};

class DemoUserPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "plugin.json")

public:
    QObject *create(const QString &, const QString &) override { return new PluginUser; }
};

} // namespace

#include "plugin.moc"
