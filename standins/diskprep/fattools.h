// Where dosfstools' programs (fsck.fat, mkfs.fat) are: on the PATH, else in
// /usr/sbin or /sbin, which an ordinary user's PATH on Debian leaves out.
#pragma once

#include <QString>

namespace diskprep {

// The program's path; "" where it is not installed.
QString fatTool(const QString &name);

} // namespace diskprep
