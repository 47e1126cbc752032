// The single-instance exchange on a local socket, apart from the program's
// own globals so that a test program can run it with a version of its own.
#pragma once

#include <QString>

class QLocalServer;
class QObject;

namespace InstanceGuard {

// The socket's file name: the fixed identifier followed by the user id, so
// that one user's copy neither stops nor blocks another user's.
QString serverFileName();
// The full path the guard listens on and connects to, in a folder only this
// user may enter (see platform::localSocketPath); empty, with *problem saying
// why, when there is no such folder.
QString serverName(QString *problem = nullptr);

// How long a newer copy waits for the older one to end (that copy holds its
// quit while an operation's work runs).
constexpr int defaultOlderCopyWaitMs = 30 * 60 * 1000;

// The newcomer's side. True when this copy may run. Without a private
// folder for the socket the copy runs unguarded (and says so on the console).
// A peer that runs as another user is neither told nor believed anything.
// When nobody of this user answers on the name, a server is made, listens,
// and its newConnection is connected to slot of receiver; *server receives
// it. Otherwise *server stays untouched.
// A newer copy returns only once the older copy has ended, or once
// olderCopyWaitMs have passed.
bool checkSingleInstance(const QString &ownVersion, QLocalServer **server, QObject *receiver,
                         const char *slot, int olderCopyWaitMs = defaultOlderCopyWaitMs);

// The running copy's side for one pending connection: drops a newcomer of
// another user unanswered; else reads the newcomer's version, answers with
// its own, then either (newcomer newer) removes the start entries at once and
// quits once no operation runs (not in debug mode), or raises window through
// its iconActivated() slot. The connection
// stays open until this copy ends: that end is what a newer copy waits for.
void serveNewcomer(QLocalServer *server, const QString &ownVersion, QObject *window, bool debug);

// The text of the bytes up to the first NUL, as UTF-8.
QString versionText(const QByteArray &bytes);

} // namespace InstanceGuard
