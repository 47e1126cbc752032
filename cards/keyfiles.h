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

// Size limits of the card files whose text is read: far above what they
// hold (a key file is a few hundred bytes; the package list names the
// packages of one release).
constexpr qint64 maxKeyFileBytes = 64 * 1024;
constexpr qint64 maxPackageListBytes = 4 * 1024 * 1024;

// The text of the card file path, decoded as ReadTextFile decodes it; read
// only when it is a regular file below cardRoot reached without a link and
// at most maxBytes long (platform/cardfile.h). An empty cardRoot bounds
// the reading at the file's own folder. Throws TextFileError otherwise.
QString readCardText(const QString &cardRoot, const QString &path, qint64 maxBytes);

// The version marker of a card file, read as readCardText reads it; ""
// when the path is empty, the file has no marker or cannot be read.
QString versionMarkerOf(const QString &cardRoot, const QString &path, qint64 maxBytes);

} // namespace cards
