// Single-instance guard: one running copy per user; a newer copy replaces
// an older one.
#include "core/appglobals.h"
#include "core/instanceguard.h"
#include "core/logger.h"
#include "core/programquit.h"
#include "platform/localsocket.h"
#include "platform/sysinfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QRegExp>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>

namespace {
const char runGuardServerName[] = "F68AEC81-22A6-497F-B9CE-D5364033F5C2";

// The newcomer's connection to a running copy; it ends with the process.
QLocalSocket *newcomerSocket = nullptr;

} // namespace

QString InstanceGuard::serverFileName()
{
    return QLatin1String(runGuardServerName) + QLatin1Char('-') + platform::userIdText();
}

QString InstanceGuard::serverName(QString *problem)
{
    return platform::localSocketPath(serverFileName(), problem);
}

namespace {

// The older copy ends its side of the connection only by ending; until then
// this copy must not touch a card it may still be working on. The wait blocks
// this copy's event loop, so its window stays out of sight meanwhile rather
// than standing on the screen without answering; the older copy's window
// shows the operation it is finishing.
void waitForOlderCopy(QLocalSocket *socket, int waitMs, QObject *window)
{
    if (socket->state() == QLocalSocket::UnconnectedState)
        return;
    auto *widget = qobject_cast<QWidget *>(window);
    const bool wasShown = widget && widget->isVisible();
    if (wasShown)
        widget->hide();
    LogConsoleOnly(QStringLiteral("waiting for the older copy to end before starting"), 0);
    const bool ended = socket->waitForDisconnected(waitMs);
    if (wasShown)
        widget->show();
    if (ended) {
        LogConsoleOnly(QStringLiteral("the older copy has ended"), 0);
    } else {
        LogConsoleOnly(QStringLiteral("the older copy has not ended within %1 s: starting beside it")
                           .arg(waitMs / 1000.0),
                       0);
    }
}

// Only a copy run by this same user is listened to, on either side.
bool trustedPeer(QLocalSocket *socket)
{
    if (platform::peerIsSameUser(socket->socketDescriptor()))
        return true;
    LogConsoleOnly(QStringLiteral("single-instance guard: ignored a peer of user id %1")
                       .arg(platform::peerUserId(socket->socketDescriptor())),
                   0);
    return false;
}

} // namespace

QString InstanceGuard::versionText(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData()); // up to the first NUL
}

int AppGlobals::CompareVersions(QString a, QString b)
{
    static const QRegularExpression version(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)\\.?(\\d+)?$"));
    const QRegularExpressionMatch ma = version.match(a);
    const QRegularExpressionMatch mb = version.match(b);
    if (!ma.hasMatch() || !mb.hasMatch())
        return 0;
    for (int group = 1; group <= 4; ++group) {
        // An empty fourth group and digits that overflow both read as 0.
        const int x = ma.captured(group).toInt(nullptr, 10);
        const int y = mb.captured(group).toInt(nullptr, 10);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

bool InstanceGuard::checkSingleInstance(const QString &ownVersion, QLocalServer **server,
                                        QObject *receiver, const char *slot, int olderCopyWaitMs)
{
    QString problem;
    const QString name = serverName(&problem);
    if (name.isEmpty()) {
        // Anywhere else another user could take the name and answer for us.
        LogConsoleOnly(QStringLiteral("running without the single-instance guard: no private folder for its socket: ")
                           + problem,
                       0);
        return true;
    }
    auto *socket = new QLocalSocket;
    socket->connectToServer(name, QIODevice::ReadWrite);
    if (socket->waitForConnected(100) && !trustedPeer(socket)) {
        // Nothing is sent to it and nothing it says counts; listening below
        // takes the name over.
        socket->abort();
    } else if (socket->state() == QLocalSocket::ConnectedState) {
        newcomerSocket = socket;
        socket->write(ownVersion.toUtf8());
        socket->flush();
        QThread::msleep(100);
        if (!socket->waitForReadyRead(1000))
            return true;
        const QString other = versionText(socket->readAll());
        qDebug() << "another server is running with version: " << other;
        if (!QRegExp(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).exactMatch(other))
            return true;
        const int result = AppGlobals::CompareVersions(ownVersion, other);
        qDebug() << ownVersion << " vs " << other << " = " << result;
        if (result != 1)
            return false;
        waitForOlderCopy(socket, olderCopyWaitMs, receiver);
        return true;
    }
    delete socket;

    auto *listener = new QLocalServer;
    // Only this user may reach the running copy.
    listener->setSocketOptions(QLocalServer::UserAccessOption);
    *server = listener;
    // A name left by a copy that crashed would block listening.
    QLocalServer::removeServer(name);
    if (!listener->listen(name)) {
        LogConsoleOnly(QStringLiteral("Error in making listen server for run gaurd: ") + name, 0);
        LogConsoleOnly(listener->errorString() + (problem.isEmpty() ? QString() : QStringLiteral("; ") + problem), 0);
    }
    if (receiver)
        QObject::connect(listener, SIGNAL(newConnection()), receiver, slot);
    return true;
}

void InstanceGuard::serveNewcomer(QLocalServer *server, const QString &ownVersion, QObject *window,
                                  bool debug)
{
    qDebug() << "connection from new client";
    if (!server || !server->hasPendingConnections())
        return;
    QLocalSocket *client = server->nextPendingConnection();
    if (!trustedPeer(client)) {
        // Another user must neither make this copy quit nor learn its version.
        client->abort();
        client->deleteLater();
        return;
    }
    if (!client->waitForReadyRead(1000))
        return;
    QThread::msleep(100);
    const QString other = versionText(client->readAll());
    qDebug() << "client version: " << other;
    client->write(ownVersion.toUtf8());
    client->flush();
    const int result = AppGlobals::CompareVersions(ownVersion, other);
    qDebug() << ownVersion << " vs " << other << " = " << result;

    if (result == -1) {
        // The entries go at once: the newer copy writes its own shortly after
        // its start, and a removal held back would delete that one. Only
        // leaving waits for an operation this copy is running.
        AppGlobals::RemoveFromStartup();
        if (!debug) {
            ProgramQuit::whenIdle(0);
        } else {
            // This copy stays: the newer one must not wait for its end.
            client->disconnectFromServer();
        }
    } else if (window) {
        QMetaObject::invokeMethod(window, "iconActivated");
    }
}

bool AppGlobals::CheckSingleInstance()
{
    return InstanceGuard::checkSingleInstance(appVersion, &runGuardServer, mainWindow,
                                              SLOT(on_new_localserver_connection()));
}

void AppGlobals::on_server_newConnection()
{
    InstanceGuard::serveNewcomer(runGuardServer, appVersion, mainWindow, debugMode);
}
