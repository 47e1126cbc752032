// Reading files of a card and walking paths below its root without
// following links: a link on a card may point anywhere on the computer.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

enum class CardFileRead {
    Read,       // content holds the whole file
    Missing,    // no such entry
    Refused,    // a link on the way, not below root, or no regular file
    TooLarge,   // larger than the limit
    Unreadable, // it could not be opened or read
};

// Reads the file path, which must lie below root: every folder between
// them is opened without following links, then the file itself, which must
// be a regular file of at most maxBytes. The root is taken as it is (a
// mount point may be reached through a link); an empty root stands for the
// file's own folder.
CardFileRead readFileBelow(const QString &root, const QString &path, qint64 maxBytes, QByteArray *content);

// "" when the folder relative (below root, "/"-separated) is reached from
// root through folders that are no links and does not climb above it (the
// part that does not exist yet is fine, it holds nothing); else the first
// offending path, for the log.
QString linkBelow(const QString &root, const QString &relative);

} // namespace platform
