// What an owner reads where nothing proves a card's file system: a card
// whose signatures a format wiped still mounts and reads as before, and
// only the owner can get it out of its slot.
#pragma once

#include <QString>

// The way out: the card taken out and put in again (its file system is
// probed anew), and where it then does not appear, formatted with the
// desktop's disk tool.
QString UnprovenCardMessage();
