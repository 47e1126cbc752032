// Where this user's local sockets live, and who is at the other end of one.
// A socket's folder must be one that no other user can enter: in a shared
// folder another user could bind the name first and answer in our place.
// A Unix socket's path is capped at 108 bytes, so never under a temporary
// folder that may be deep.
#pragma once

#include <QString>

namespace platform {

// The longest path a local socket can be bound to (sun_path less its NUL).
int localSocketPathLimit();

// The full path for a local socket of the given file name, always in a
// folder of this user with no access for others: $XDG_RUNTIME_DIR when that
// is such a folder and the path fits; else a folder made for the purpose
// under /tmp with a name nobody can guess in advance (mkdtemp), whose name is
// kept in privateSocketRecordFile() so that later starts find the same one.
// Empty, with *problem saying why, when no such folder can be had: the
// caller then goes without the socket.
QString localSocketPath(const QString &name, QString *problem = nullptr);

// The path for a file of this user's own (a lock file) in the folder where
// localSocketPath puts a socket of that name: the same for every copy of
// the program of this user. Empty, with *problem, when there is none.
inline QString privateRuntimePath(const QString &name, QString *problem = nullptr)
{
    return localSocketPath(name, problem);
}

// The file that names the private socket folder (see localSocketPath):
// "velmor-renew/socket-folder" under $XDG_STATE_HOME (default
// ~/.local/state), in a folder of ours with mode 0700.
QString privateSocketRecordFile();

// Makes folder (one level) with mode 0700 when it is missing, and checks
// that it is a real folder of this user that nobody else may enter (the
// mode is set to 0700 when it is ours but wider). False, with *problem
// set, when it is a link, not a folder, someone else's or cannot be made.
bool ensurePrivateFolder(const QString &folder, QString *problem = nullptr);

// True when folder is a real folder (not a link) of this user that nobody
// else may enter; changes nothing. *problem says why not.
bool isPrivateFolder(const QString &folder, QString *problem = nullptr);

// The user id of the process at the other end of a connected local socket
// (as it was when that end connected or listened); -1 when it cannot be read.
long long peerUserId(long long socketDescriptor);
// True when the other end of the socket runs as this process's user.
bool peerIsSameUser(long long socketDescriptor);

} // namespace platform
