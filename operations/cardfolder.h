// Whether an update, backup or restore may work in a folder of a card: no
// link on the way from the card's root, nothing that leaves it. A link on
// a card may point anywhere on the computer.
#pragma once

#include <QString>

// "" when the folder folder ("/"-separated, relative) below the card root
// root holds no link and does not climb above it; else the detail of the
// refusal (for the log and the report). A part that does not exist yet is
// fine: the copy makes it.
QString CardFolderRefusal(const QString &root, const QString &folder);

// The same for a path given whole (a card's root, or a folder on a card):
// checked from the root of the listed card that holds it as written. A
// path that reaches a card only through a link is refused; one on no card
// is not this check's matter ("").
QString CardPathRefusal(const QString &path);
