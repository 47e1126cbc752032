// File names taken from addresses that the service sends: outside input that
// must not lead a path anywhere but into the folder it is meant for.
#pragma once

#include <QString>

// The last segment of the address's path, percent-decoded, when it is a plain
// file name (no separator, not "." or "..", no wildcard or control
// character); "" otherwise.
QString plainFileNameOfUrl(const QString &url);
