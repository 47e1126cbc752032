// The single-instance exchange on a local socket, apart from the program's
// own globals so that a test program can run it with a version of its own.
#pragma once

#include <QString>

class QLocalServer;
class QObject;

namespace InstanceGuard {

// The fixed identifier followed by the user id: one user's copy neither
// stops nor blocks another user's.
QString serverName();

// The newcomer's side. True when this copy may run. When nobody answers on
// the name, a server is made, listens, and its newConnection is connected to
// slot of receiver; *server receives it. Otherwise *server stays untouched.
bool checkSingleInstance(const QString &ownVersion, QLocalServer **server, QObject *receiver,
                         const char *slot);

// The running copy's side for one pending connection: reads the newcomer's
// version, answers with its own, then either (newcomer newer) removes the
// start entries at once and quits once no operation runs (not in debug
// mode), or raises window through its iconActivated() slot.
void serveNewcomer(QLocalServer *server, const QString &ownVersion, QObject *window, bool debug);

// The text of the bytes up to the first NUL, as UTF-8.
QString versionText(const QByteArray &bytes);

} // namespace InstanceGuard
