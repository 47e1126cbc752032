// How the stand-in prints text that comes from outside it: a card's root,
// its label, a device, the disk service's and polkit's words.
#pragma once

#include <QString>

namespace diskprep {

// text with a backslash and every control character, line separator and
// paragraph separator in it written as the mount table writes them: each
// byte of its UTF-8 as "\NNN" in octal (platform::decodeMountField undoes
// it). So no such text ends or splits a line of the output, and every line
// starts with the program's own words: the update reads its lines as the
// program's ("probed after the format: ...", the completion line's "volume
// id"), whatever a root or a label holds.
QString printed(const QString &text);

} // namespace diskprep
