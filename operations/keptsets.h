// What becomes of the files a format keeps: the one place that decides it.
//
// Before the update's format erases a card, its small files (and whatever
// the recognition needs) are copied into a folder of the data's temporary
// folders and into an archive in "licensebackup" (operations/keptfiles.h
// keeps them there). Such a kept set carries the owner's files across the
// format: it lives, marked with its card, until its job is done, whatever
// cuts the update short (the program killed, the card pulled, the power
// lost, a format that fails halfway), and a later run or another copy of
// the program finds it whole and finishes its work.
//
// A set's card is told by one rule (tell): the card on the set's medium
// and place, wherever that card is in a slot; on another medium, by the
// file system's identity the set knows (the one the card had, or, once a
// format ended on it, the one that format gave it) and its size, but only
// where no card is on the set's own medium (a copy of the card in another
// reader is never told while the card itself is in its slot). A card of
// the set's size that nothing tells "may be" its card: its results name
// the set's archive and say that the restore button puts it on the card.
//
// Nothing is written onto a card, and nothing is done on one, that does not
// show a FAT file system of its own now (platform::shownFileSystem, asked
// afresh at every step: the first step, every put-back, after the format,
// before any success, the restore).
//
// The states, kept in the set's marker (keptfiles::Pending::State), and the
// transitions (transition() below; one row each in the unit's tests). A
// pair that no row names leaves the state as it is.
//
//   state                  event            next       what it means
//   ---------------------  ---------------  ---------  ----------------------------------------------
//   (none)                 (kept)           Kept       files and archive stored, the marker written
//                                                      with the card's medium, identity, size, label
//   Kept                   FormatStarted    UnderWay   marked before the format program runs
//   Kept, UnderWay,        FormatEnded (I)  Formatted  a format ended on its card (its own, or a later
//   Formatted                                          run's) and named identity I (or none): the card
//                                                      is told by its medium or by I from now on; the
//                                                      identity it had names copies of it
//   UnderWay               FormatRefused    Ended      the program's refusal, and the card shows it:
//                                                      on its medium, its identity, every kept file
//   UnderWay               FormatFailed     UnderWay   any other failure: the card may be erased, the
//   UnderWay               CutShort         UnderWay   files go back where it is told and shows FAT
//   Kept, UnderWay,        FilesPutBack     (same)     what the card lacked is on it, but what the
//   Formatted                                          update that follows writes itself (LaterWrites);
//                                                      the set stays until an update finished
//   Kept, UnderWay,        Superseded       Ended      a newer set of its card holds every kept path
//   Formatted              UpdateFinished   Ended      on its card, every kept path on it (as kept or
//                                                      written since), all of it on the device
//                                                      (synced); its archive stays
//                          Restored         Ended      its archive restored onto a card showing FAT:
//                                                      the owner said which card it was
//   Ended                  any              Ended      the marker and the folder are gone
//
// What a step does with a set and the card it is at (decide(); one row each
// in the unit's tests):
//
//   told         card shows FAT   state / the card holds    what is done
//   -----------  ---------------  ------------------------  ----------------------------------------------
//   no           -                -                         nothing; not named
//   may be       -                -                         nothing written; named, with the restore hint
//   yes          no               -                         nothing written; the update stops with the way
//                                                           out (another file system told by name)
//   by identity  yes              before Formatted, a kept  nothing written, named: it may be an older copy
//                                 file missing              of the card, the card itself erased
//   yes          yes              a kept file missing       the missing files are written (FilesPutBack);
//                                                           after the set's own format, not those the
//                                                           update writes next (LaterWrites)
//   yes          yes              every kept path there     nothing to write
//
// The put-back that follows the set's own format, in an update that copies
// its release next, leaves to that copy each kept file that the copy writes
// at the same path (a file of the release's, the old one kept from the
// card): written back, it would be written twice, once back and once over.
// What the recognition reads (the key files, the program) goes back all the
// same, so that the card reads as the release it held until the copy's
// last files. Those paths hold nothing on the card until the copy wrote
// them, and the set does not end before an update finished with every kept
// path on its card: a run cut short in between leaves the set, and the
// next put-back (the program's start, an update's first step) writes every
// kept file the card lacks, those too, byte for byte as kept.
//
// A set ends only once what the card holds of it is on the device: the
// card's file system is synced before an update or a restore ends a set,
// once for all of them; where that fails, the sets stay.
//
// Where a set is named, the owner has a way out that ends in an update that
// finishes: the card told, an update puts its files back and ends it; the
// card that nothing tells (taken out and put in, given a new file system by
// the disk tool), the restore of the named archive puts the files on it and
// ends the set, and the update then finishes.
#pragma once

#include "operations/keptfiles.h"
#include "platform/cardfilesystem.h"
#include "platform/volumes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace keptsets {

using State = keptfiles::Pending::State;

// --- The state machine ---

enum class Event {
    FormatStarted,
    FormatEnded,     // the format ended on the set's card and named identity (or none)
    FormatRefused,   // the format program's refusal (nothing touched), the card as kept
    FormatFailed,    // any other failure of the format, or a refusal the card does not show
    CutShort,        // found by a later run, its run gone
    FilesPutBack,
    Superseded,      // a newer set of its card holds every kept path
    UpdateFinished,  // on its card, every kept path there
    Restored,        // its archive restored onto a card that shows FAT
};

// The state a set in state from is in after event: the table above.
State transition(State from, Event event);

// --- Telling a set's card ---

enum class Told {
    No,
    MayBe,       // of its size, but nothing tells it
    ByIdentity,  // on another medium, with the identity the set knows and its size
    OnMedium,    // on the set's medium and place
};

// Whether card is the card of set. mediumInSlot tells whether any card is
// on the set's own medium now (platform::mediumInSlot unless given).
Told tell(const keptfiles::Pending &set, const platform::Volume &card);
Told tell(const keptfiles::Pending &set, const platform::Volume &card, bool ownMediumInSlot);
inline bool isTold(Told told) { return told == Told::ByIdentity || told == Told::OnMedium; }

// --- What a step does with a set at a card ---

enum class Decision {
    Leave,        // not its card: nothing, not named
    Name,         // nothing written, named (with the restore hint where the card may be its card)
    WayOut,       // its card shows no FAT file system: nothing written, the update stops
    NothingToDo,  // its card holds every kept path
    Write,        // its card lacks kept files: they are written
};

struct Facts {
    Told told = Told::No;
    bool showsFat = false;
    bool lacksKeptFile = false;  // a kept path holds nothing on the card
};

Decision decide(State state, const Facts &facts);

// --- The steps that call it ---

// A set as one step found it, with the archive line its results carry.
struct Named {
    QString archive;
    bool restoreHint = false;  // the card may be its card, nothing tells it
};

// What the sets of the card at one root came to at a step (putBackAt).
struct AtCard {
    enum class Outcome {
        Go,        // the update may go on
        InUse,     // another running copy holds a set of this card (or it cannot be held)
        NotReady,  // a set of this card waits for its card, which is not ready
        WayOut,    // the card (a set's, or the one to update) shows no FAT file system
        Failed,    // the files of a set could not be written onto its card
    };
    Outcome outcome = Outcome::Go;
    QString detail;                    // why, for the log and the error's detail
    bool asked = false;                // whether the card's file system was asked (shown)
    platform::ShownFileSystem shown;   // what the card showed, when asked
    QList<keptfiles::Pending> held;    // the sets told as this card, held by this run
    QList<Named> named;                // every set that stays and may be this card's
    QString failedArchive;             // the set that could not be written (Failed)
};

// The first step of an update, and the program's start (root ""): every
// set that may be the card's at root is looked at, its files put back where
// decide says so. The sets told as the card are held by this run (held)
// until it ends; none ends here.
AtCard putBackAt(const QString &root);
// putBackAt for every card that is ready (the program's start). ok is
// false, with detail, where the files of a set could not be written onto
// its card; staying holds the archive of every set that stays (all of
// them: none ends before an update finished).
struct AtStart {
    bool ok = true;
    QString detail;
    QStringList staying;
};
AtStart putBackEverywhere();

// The format program's refusal left the card it was told: the set goes
// where the card holds every kept file as kept, on its medium, with the
// identity it had (FormatRefused); otherwise it stays (FormatFailed) and
// why says so.
bool formatRefused(const keptfiles::Pending &set, const platform::Volume &card, QString *why);

// After the format ended on card with identity, or failed on it: each set
// held that is told as card follows it (FormatEnded: it is told by the
// card's medium and the new identity from now on), and each held set whose
// every kept path the format's own set (newest, "" where none stays) holds
// ends (Superseded).
void formatEnded(QList<keptfiles::Pending> *held, const platform::Volume &card, const QString &identity);
// supersede returns the archives of the sets that ended.
QStringList supersede(QList<keptfiles::Pending> *held, const QString &newest);

// The update finished on card, which showed FAT at its end: every set of
// sets told as card that finds each kept path on it ends (UpdateFinished),
// once the card is synced; the archives of those that stay are returned.
QStringList updateFinished(QList<keptfiles::Pending> *sets, const platform::Volume &card);

// The restore put archive onto card, which shows FAT: the set whose
// archive it is ends (Restored), once the card is synced. False where no
// set has that archive, or the card could not be synced.
bool restored(const QString &archive, const platform::Volume &card);

// What an update writes onto its card after the put-back that follows its
// own format: every file (or link) of each tree, at the same path below
// folder on the card, written over whatever is there.
struct LaterWrites {
    QString folder;           // below the card's root, "/"-separated; "" the root
    QStringList trees;        // folders whose entries the update copies there
    QStringList recognition;  // paths below the card's root that the recognition reads
};

// Whether the put-back leaves the kept file at path (below the card's
// root, "/"-separated) to the update that writes later: a file or link of
// a tree lies at that path (names matched as on FAT), and the recognition
// does not read it.
bool leftToUpdate(const LaterWrites &later, const QString &path);

// Writes what card lacks of set's kept files (FilesPutBack), each whole or
// absent, but none that leftToUpdate leaves to later; an entry at a kept
// path that differs from the kept one stays. The card must show FAT:
// decide. False with why where a file could not be written.
bool writeMissing(const keptfiles::Pending &set, const platform::Volume &card, QString *why,
                  const LaterWrites &later = {});

// The line a result carries for a named set (KeptFilesLine, or
// KeptFilesRestoreLine with the restore hint).
QString namedLine(const Named &named);

} // namespace keptsets
