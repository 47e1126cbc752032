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
    QString root;     // the card's root
    QString label;    // the card's label when the files were kept
    QString device;   // the card's device, when known
    // What tells the card in its slot apart besides its file system, where
    // known: its block device's size and its drive's serial.
    qint64 size = 0;
    QString serial;
    QString uuid;     // its file system's identity when the files were kept
    // The identity the format gave it, once the format ended and said so:
    // until then the format may have left it any (or none).
    QString formatUuid;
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
};

// The sub-folder of a kept-files folder that holds the card's files.
QString filesFolder(const QString &folder);

// Marks folder as holding kept files of card that are not on it yet.
bool markPending(const QString &folder, const platform::Volume &card, const QString &archive);
// The format gave the card the identity uuid (it is at root now): from here
// on, that identity alone tells the card.
bool markFormatted(const QString &folder, const QString &root, const QString &uuid);
// Whether card may be the card of pending. A card on another device, of
// another size or with another serial (where both are known) is another
// card. Then its identity says so (the one it had, or the one the format
// gave it, wherever it is mounted); once the format's identity is known,
// any other is another card, whatever its label. While it is not, or where
// no identity is known, the card at the set's root with its label or its
// device is, and so is an unlabelled card on the set's device wherever it
// is mounted (it is mounted after an identity no run saw). What such a card
// holds decides at the put-back.
bool isCardOf(const Pending &pending, const platform::Volume &card);
// The ready card of pending, at its root or wherever its identity is (an
// unlabelled card: wherever its device is mounted).
std::optional<platform::Volume> cardOf(const Pending &pending);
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
    NotThisCard, // no ready card of the set (isCardOf), or a file of the
                 // card at a kept path is not the kept file
    Failed,      // the card is there but the files could not be written
    NotTaken,    // the set is not this run's to put back (Pending::taken)
};

// Copies the kept files back onto their card, then removes the folder; on
// any other outcome the folder stays. What the card already holds exactly
// as kept is left as it is, so that the put-back needs room only for what
// is missing (a format that failed before erasing leaves them all there);
// the rest is written whole or not at all. detail tells why when it is not
// Done. Nothing is written onto a card whose files at kept paths are not
// the kept ones, nor onto a card with an identity that is not the set's
// which holds an installation file the set does not (its key files, its
// program): a card erased by a failed format comes back empty or with what
// the owner put on it since, another card with files of its own.
PutBack putBack(const Pending &pending, QString *detail);

// Whether pending is a set of the card at root: its own root, or a card
// there that its identity names.
bool isPendingAt(const Pending &pending, const QString &root);

// putBack for every marked folder of the card at root (of every card when
// root is empty). False when the files of a card that is there could not be
// written; detail then says why and names their archive. notBack gets the
// archive of every set that stays marked (not its card, not written, in
// use by another copy or not taken).
bool putBackPending(const QString &root, QString *detail = nullptr, QStringList *notBack = nullptr);

} // namespace keptfiles
