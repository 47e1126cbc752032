// Key-file test, date score and card path lookup shared by the layouts and
// the recognition.
#pragma once

#include <QString>
#include <QStringList>

namespace cards {

// Names of the key files in folder, in listing order: plain, not hidden
// files matching keyFileNameFilters whose base name holds a match of
// keyFileNamePattern.
QStringList keyFileNames(const QString &folder);

// The day count of a key file's Date value (yyyyMMddhhmmss at fixed places;
// a missing or non-numeric part counts as 0).
double keyFileDateScore(const QString &date);

// dir + separator + name (one or more "/"-separated names), each name
// spelled as found on the card: the exact spelling first, else a match
// ignoring letter case. A name that is not there stays as written.
QString cardPath(const QString &dir, const QString &name);

// The version marker of a file; "" when the path is empty, the file has no
// marker or cannot be read.
QString versionMarkerOf(const QString &path);

} // namespace cards
