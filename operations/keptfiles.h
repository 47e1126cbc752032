// Where the format's kept files are stored while it may be the only copy
// outside the "licensebackup" archive: a folder marked with the card it
// belongs to, which survives a killed run. What becomes of it, and when,
// is operations/keptsets.h's matter alone.
#pragma once

#include "platform/folderhold.h"
#include "platform/volumes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace keptfiles {

struct Pending {
    // Where the set is in its life (operations/keptsets.h has the table).
    enum class State {
        Kept,       // stored and marked; the format has not started
        UnderWay,   // the format started and has not ended (or was cut short,
                    // or failed): the card may be erased
        Formatted,  // a format ended on its card, with formatUuid
        Ended,      // its job is done: the marker and the folder are gone
    };
    QString folder;   // the temporary folder; its "files" sub-folder holds the tree
    QString root;     // the card's root (where the format left it, once known)
    QString label;    // the card's label when the files were kept
    // What tells the card (keptsets::tell): the medium it is on, its file
    // system's identity when the files were kept, and its size.
    QString medium;
    QString uuid;
    qint64 size = 0;
    // The identity the last format that ended on the card gave it ("" where
    // it named none): from then on it tells the card in place of uuid,
    // which names copies of the card as it was.
    QString formatUuid;
    State state = State::Kept;
    QString archive;  // the "licensebackup" archive with the same files
    // The folder's hold, for as long as a copy of this is kept: no other
    // run puts the same files back meanwhile. None from pendingAt, and none
    // where no hold of any kind can be had.
    std::shared_ptr<const platform::FolderHold> hold;
    enum class Taken {
        Yes,    // this run may put the files back
        InUse,  // another running copy holds the folder: it is formatting
                // the card or putting the files back right now
        No,     // the folder's hold could not be made: it is left alone
    };
    Taken taken = Taken::Yes;

    bool formatted() const { return state == State::Formatted; }
    // The medium and the identity that tell the card, and its size.
    platform::CardIdentity identity() const;
};

// The sub-folder of a kept-files folder that holds the card's files.
QString filesFolder(const QString &folder);

// The marker of a set, each written whole in one step (keptsets decides
// when). markPending: folder holds kept files of card, not on it yet
// (Kept). markFormatStarted: its format is about to run (UnderWay).
// markFormatted: a format ended on the card, now at root, and gave it the
// identity uuid ("" where it named none); medium, where given, is the one
// the card is on now (Formatted). markMoved: the card is at root now.
bool markPending(const QString &folder, const platform::Volume &card, const QString &archive);
bool markFormatStarted(const QString &folder);
bool markFormatted(const QString &folder, const QString &root, const QString &uuid,
                   const QString &medium = QString());
bool markMoved(const QString &folder, const QString &root);
// The marker is removed: the folder holds nothing that is not on a card.
void unmark(const QString &folder);
bool isPending(const QString &folder);
// The marked folder's card and archive; none when folder holds no marker.
// Takes no hold: for the format's own run, which holds its folder.
std::optional<Pending> pendingAt(const QString &folder);

// Every marked folder below the temporary folders' base, each with its hold
// when it could be taken (taken tells), so that none is passed over in
// silence: one that a running copy holds (its format is under way) is
// there as InUse.
QList<Pending> pendingFolders();

// What the card at root holds of the set's files. firstNotAsKept: the
// first kept entry it does not hold exactly as kept ("" when it holds every
// one as kept). firstAbsent: the first kept path where it holds nothing at
// all ("" when something is at every one: as kept, or written since).
QString firstNotAsKept(const Pending &pending, const QString &root);
QString firstAbsent(const Pending &pending, const QString &root);
// Whether every kept file of pending is on the card at root as it was kept.
inline bool heldWhole(const Pending &pending, const QString &root) { return firstNotAsKept(pending, root).isEmpty(); }
// Copies onto root each kept file that root holds nothing at, whole or
// absent under its name, but none whose path below root leave names (the
// kept-files unit decides which); false with why where one could not be
// written. left, when given, counts the files leave named.
bool copyAbsent(const Pending &pending, const QString &root, QString *why,
                const std::function<bool(const QString &path)> &leave = {}, int *left = nullptr);
// The set ends: its marker and its folder go, its archive stays where it is.
void letGo(const Pending &pending);

} // namespace keptfiles
