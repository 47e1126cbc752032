// A small program on the single-instance guard, run as real processes by
// tst_guard. Arguments: <version> [busy] [wait=<ms>] (how long a newer copy
// waits for the older one to end). Prints "run" when the guard lets it
// run, "end" when it must end, "raised" when a newcomer brings it to the
// front, "quit" when its event loop returns. Standard input: "end-operation"
// ends the operation that "busy" started; end of input quits.
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QLocalServer>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

#include "core/instanceguard.h"
#include "core/operationgate.h"

namespace {
// Never freed, like the program's own server; reachable to the end.
QLocalServer *probeServer = nullptr;

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}
} // namespace

class ProbeWindow : public QWidget {
    Q_OBJECT
public:
    QString version;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            say("shown");
        else if (e->type() == QEvent::Hide)
            say("hidden");
        return QWidget::event(e);
    }

public slots:
    void on_new_localserver_connection() { InstanceGuard::serveNewcomer(probeServer, version, this, false); }
    void iconActivated() { say("raised"); }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ProbeWindow window;
    window.version = app.arguments().value(1);
    if (app.arguments().contains(QStringLiteral("window")))
        window.show();
    if (app.arguments().contains(QStringLiteral("busy")))
        OperationGate::setOperationRunning(true);

    int waitMs = InstanceGuard::defaultOlderCopyWaitMs;
    for (const QString &arg : app.arguments()) {
        if (arg.startsWith(QLatin1String("wait=")))
            waitMs = arg.mid(5).toInt();
    }

    if (!InstanceGuard::checkSingleInstance(window.version, &probeServer, &window,
                                            SLOT(on_new_localserver_connection()), waitMs)) {
        say("end");
        return 0;
    }
    say("run");

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pendingInput;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pendingInput.append(buffer, int(n));
        int end;
        while ((end = pendingInput.indexOf('\n')) >= 0) {
            if (pendingInput.left(end) == "end-operation")
                OperationGate::setOperationRunning(false);
            pendingInput.remove(0, end + 1);
        }
    });

    const int status = app.exec();
    say("quit");
    return status;
}

#include "guardprobe.moc"
