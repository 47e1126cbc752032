// The one place for conversions between drive roots, paths and names.
#pragma once

#include <QString>

namespace platform {

// Absolute, cleaned, with a trailing "/" ("/media/u/NO NAME/"); "" for "".
QString normalizeRoot(const QString &path);

// "The drive part" of a path: the root of the volume that holds it, or ""
// when no listed volume does.
QString rootOfPath(const QString &path);

// path absolute, with the links of its existing part resolved (the part
// that does not exist yet kept as written) and a trailing "/". Read as the
// file system reads it: a ".." after a link climbs from the link's target.
QString resolveLinks(const QString &path);

// An absolute path without ".", ".." or doubled "/" (a trailing "/" is
// allowed): the only form in which a card's root is taken for a format.
bool isPlainAbsolutePath(const QString &path);

// How a volume is named to the user: its root, then its label in
// parentheses, isolated on its own (isolatedInOwnDirection), so that what
// the program adds after the name keeps its direction; an unlabelled volume
// is its root alone.
QString displayName(const QString &root, const QString &label);

// dir + "/" + name without doubling the separator.
QString joinPath(const QString &dir, const QString &name);

// The text after the last "/" or "\\".
QString lastSegment(const QString &path);

// The on-disk path of name (one or more "/"-separated segments) inside dir:
// the exact spelling when it exists, else a match ignoring letter case (as
// on FAT), else "". Served from the folders' listings while a ListingCache
// lives (platform/listingcache.h).
QString findNoCase(const QString &dir, const QString &name);

// A path shown inside right-to-left text, as one left-to-right run between
// Unicode isolates: a mount path must not read reversed, and reads from its
// first "/" to its end, folder after folder, whatever script its names are
// in (two Persian names would otherwise swap round the "/" between them).
// What follows its last "/" (" (NAVI)") stands after it. The direction
// controls of each name end at the "/" after it. In a volume's name
// (displayName) the label is no folder: a "/" it holds (udev's "\x2f") is
// one of its letters.
QString isolatedLeftToRight(const QString &path);

// text from outside as an isolate that takes its direction from its first
// strong letter: no direction control of the text's reaches outside it.
QString isolatedInOwnDirection(const QString &text);

// text with the direction controls (embeddings, overrides, isolates) that
// close nothing it opened left out, and those it leaves open closed at its
// end: inside the isolate a window gives a text from outside, the text
// cannot change the direction of what stands around it.
QString withOwnDirectionControls(const QString &text);

// Names that start with "." count as hidden.
bool isHiddenName(const QString &name);

} // namespace platform
