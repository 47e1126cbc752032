// File names taken from addresses that the service sends: outside input that
// must not lead a path anywhere but into the folder it is meant for.
#pragma once

#include <QString>

// The one rule for a name taken from an address (update archives, banners):
// the last segment of the address's encoded path, cut at the last "/" and
// then percent-decoded, when it is a plain file name: not empty, not "." or
// "..", no separator (an encoded one included), no wildcard or bracket, no
// control character, no blank at either end; "" otherwise.
QString plainFileNameOfUrl(const QString &url);

// Whether name is one of the program's own files or folders in its data
// folder (the log files, "map-ver.txt", the "startup" and "licensebackup"
// folders, a banner folder), in any letter case.
bool isDataFolderOwnName(const QString &name);

// A plain file name (as above) for a file the service names inside the data
// folder: "" for one of the program's own names as well.
QString dataFolderFileNameOfUrl(const QString &url);
