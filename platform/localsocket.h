// Where this user's local sockets live: a Unix socket's path is capped at
// 108 bytes, so never under a temporary folder that may be deep.
#pragma once

#include <QString>

namespace platform {

// The longest path a local socket can be bound to (sun_path less its NUL).
int localSocketPathLimit();

// The full path for a local socket of the given file name: in
// $XDG_RUNTIME_DIR when that is a folder of ours and the path fits, else in
// the short per-user folder /tmp/velmor-<uid>. When neither can be used,
// the name alone (the toolkit then puts it under the temporary folder) and
// *problem says why.
QString localSocketPath(const QString &name, QString *problem = nullptr);

// Makes folder (one level) with mode 0700 when it is missing, and checks
// that it is a real folder of this user that nobody else may enter (the
// mode is set to 0700 when it is ours but wider). False, with *problem
// set, when it is a link, not a folder, someone else's or cannot be made.
bool ensurePrivateFolder(const QString &folder, QString *problem = nullptr);

} // namespace platform
