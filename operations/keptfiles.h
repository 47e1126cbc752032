// The format's temporary copy of the card files it keeps, while it may be
// the only copy outside the "licensebackup" archive: such a copy is marked
// with the card it belongs to, survives a killed run and is put back onto
// that card by a later run before anything else reads the card.
#pragma once

#include "platform/folderhold.h"
#include "platform/volumes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace keptfiles {

struct Pending {
    QString folder;   // the temporary folder; its "files" sub-folder holds the tree
    QString root;     // the card's root (where the format left it, once known)
    QString label;    // the card's label when the files were kept
    // What tells the card (platform::isKnownCard): the medium it was on when
    // the files were kept, its file system's identity then, and its size.
    QString medium;
    QString uuid;
    qint64 size = 0;
    // The identity the format gave it, once the format ended on its medium
    // and said so: until then the format may have left it any (or none).
    // From then on it tells the card in place of uuid, which names copies
    // of the card as it was; where the format named none, only the medium
    // tells the card.
    QString formatUuid;
    // The format ended on its medium and said it formatted the card (with
    // formatUuid where it named one). Until then the format may have erased
    // the card and left it nothing of its own: a run killed, a format that
    // failed after the wipe, timed out or crashed.
    bool formatted = false;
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

    platform::CardIdentity identity() const;
};

// The sub-folder of a kept-files folder that holds the card's files.
QString filesFolder(const QString &folder);

// Marks folder as holding kept files of card that are not on it yet.
bool markPending(const QString &folder, const platform::Volume &card, const QString &archive);
// The format ended and gave the card the identity uuid ("" where it named
// none; it is at root now): from here on, that identity tells the card
// besides its medium, and the one it had tells it no more.
bool markFormatted(const QString &folder, const QString &root, const QString &uuid);
// The card is at root now; nothing else of the set changes.
bool markMoved(const QString &folder, const QString &root);
// Whether card is the card of pending: on its medium, or with its identity
// (the format's, once it ended) and its size on any other
// (platform::isKnownCard).
bool isCardOf(const Pending &pending, const platform::Volume &card);
// Whether card may be the card of pending, though nothing tells it: a card
// of its size (a format changes a card's identity, an erased card given a
// file system again has one that no run saw). Such a card never gets the
// files by itself; its results name their archive.
bool mayBeCardOf(const Pending &pending, const platform::Volume &card);
// The ready card of pending, wherever it is mounted: none where two cards
// on other media have its identity (platform::volumeOfCard; matches tells
// how many matched, when given).
std::optional<platform::Volume> cardOf(const Pending &pending, int *matches = nullptr);
// Why card is not shown to be as pending recorded it ("" when it is): the
// card on the set's medium and place, with the identity the set recorded,
// holding every kept file as it was kept. Only then may a set go without
// being put back, on a format's word that it did not touch the card.
QString untouchedRefusal(const Pending &pending, const platform::Volume &card);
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

enum class PutBack {
    Done,        // the files are on the card, the folder is gone
    NotThisCard, // no ready card of the set (isCardOf), or its card holds
                 // another entry at a kept path, which is not written over
    Failed,      // the card is there but the files could not be written
    NotTaken,    // the set is not this run's to put back (Pending::taken)
    Unproven,    // the card holds every kept file, so nothing would be
                 // written, but nothing shows that it is the set's card with
                 // a file system of its own (unwrittenRefusal): the set stays
};

// What a probe of udev's made after the format found on the card, on the
// medium the format was told (the format program's "probed after the
// format" line): its file system's type and identity, "" for none.
struct Probe {
    QString medium, type, uuid;
};

// Why the set may not go from card although card holds every kept file as
// it was kept, so that a put-back writes nothing ("" when it may). Once the
// format ended (formatted), its identity or its medium told the card: it
// may. Otherwise the format may have erased
// the card and left it nothing of its own: a card elsewhere with the set's
// identity may be the card or a byte-for-byte copy of it, and the card
// mounted in its slot may be one whose signatures were wiped (the kernel's
// vfat mounts it, the car does not). Only the set's own card, on its medium
// and place, may let the set go, where it shows a file system made after
// the files were kept (another identity than the set's) or a probe made
// after the format (probe, on that medium) found there the file system the
// set recorded, the identity the card is listed with.
QString unwrittenRefusal(const Pending &pending, const platform::Volume &card,
                         const std::optional<Probe> &probe = std::nullopt);

// Whether the card at root holds every kept file of pending as it was kept.
bool heldWhole(const Pending &pending, const QString &root);
// The set ends: its marker and its folder go, its archive stays where it is.
void letGo(const Pending &pending);

// Copies the kept files back onto their card (cardOf), then removes the
// folder; on any other outcome the folder stays. What the card already
// holds exactly as kept is left as it is, so that the put-back needs room
// only for what is missing (a format that failed before erasing leaves them
// all there); the rest is written whole or not at all. Where nothing is
// missing, the set goes only as unwrittenRefusal allows (probe: what the
// format found, when it says). Until the format ended, a card elsewhere
// that lacks a kept file is not the card (NotThisCard, nothing written): it
// may be an older copy of it, while the card itself was erased. detail
// tells why when it is not Done.
PutBack putBack(const Pending &pending, QString *detail, const std::optional<Probe> &probe = std::nullopt);

// Whether pending is a set of the card at root (isCardOf), or may be
// (mayBeCardOf, or kept from a card at root that is not there now).
bool isPendingAt(const Pending &pending, const QString &root);
bool mayBePendingAt(const Pending &pending, const QString &root);

// putBack for every marked folder of the card at root (of every card when
// root is empty). False when the files of a card that is there could not be
// written; detail then says why and names their archive. notBack gets the
// archive of every set that stays marked and may be the card's (not its
// card, not written, in use by another copy or not taken).
bool putBackPending(const QString &root, QString *detail = nullptr, QStringList *notBack = nullptr);

} // namespace keptfiles
