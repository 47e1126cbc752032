/*
 * Decides what becomes of sets of files kept from a memory card: which card a set belongs to,
 * whether its missing files are written back, and when the set may be deleted. For a put-back, the
 * pending sets are matched to the card by tell, checked for absent files, judged by decide and
 * written by writeMissing. Sets end through one helper that asks the transition table first and
 * then removes marker and folder, while the archive stays. A set's state lives in its marker on
 * disk, and the callers' lists carry copies whose hold keeps other runs away from the folder.
 */
#include "operations/keptsets.h"

#include "operations/unprovencard.h"
#include "platform/driveroot.h"
#include "platform/fileop/entrycopy.h"
#include "platform/fileop/hresult.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <initializer_list>

namespace keptsets {

namespace {

// One row of the transition table: from any of the states in from, event
// leads to to.
struct Row {
    std::initializer_list<State> from;
    Event event;
    State to;
};

// Copying an initializer_list copies no elements, so the rows below refer to this list's own
// storage: it has to live as long as the table and be initialised before it.
const std::initializer_list<State> living{State::Kept, State::UnderWay, State::Formatted};

// Ended stands in no from list, so nothing leads out of it. A pair without a row changes nothing:
// FormatRefused on a Kept set leaves it Kept.
const Row table[] = {
    {{State::Kept}, Event::FormatStarted, State::UnderWay},
    {living, Event::FormatEnded, State::Formatted},
    {{State::UnderWay}, Event::FormatRefused, State::Ended},
    {{State::UnderWay}, Event::FormatFailed, State::UnderWay},
    {{State::UnderWay}, Event::CutShort, State::UnderWay},
    {living, Event::Superseded, State::Ended},
    {living, Event::UpdateFinished, State::Ended},
    {living, Event::Restored, State::Ended},
};

void log(const keptfiles::Pending &set, const QString &what)
{
    qInfo().noquote() << QStringLiteral("kept files of ") + set.folder + QStringLiteral(": ") + what;
}

// The set ends: its files are where they belong.
void end(const keptfiles::Pending &set, Event event, const QString &why)
{
    // The table has the last word before anything is deleted: an event that does not lead to Ended
    // from the set's state leaves the folder and its marker alone.
    if (transition(set.state, event) != State::Ended)
        return;
    log(set, why + QStringLiteral("; the set ends, its archive stays: ") + set.archive);
    // letGo removes the marker before the folder, so a folder that is only partly deleted is not
    // taken for a whole set later.
    keptfiles::letGo(set);
}

// Whatever the card's file system still holds in memory of what was
// written onto it goes onto the device: before a set ends, its files must
// be on the card itself, not in a cache that a pulled card loses.
bool onDevice(const platform::Volume &card, QString *why)
{
    fileop::FolderHandle root;
    fileop::HRESULT hr = fileop::openFolder(QFile::encodeName(card.root), &root);
    // A failed open skips the sync and keeps its own result, so the message below tells the first
    // step that failed.
    if (fileop::SUCCEEDED(hr))
        hr = fileop::syncFileSystem(root.get());
    if (fileop::SUCCEEDED(hr))
        return true;
    *why = QStringLiteral("what was written onto the card at ") + card.root
           + QStringLiteral(" could not be written out (") + fileop::hresultText(hr) + QStringLiteral(")");
    return false;
}

// Empty parts are dropped, so "/a//b/" and "a/b" both give the names a and b, and paths can be
// compared whatever their slashes.
QStringList segments(const QString &path)
{
    return QDir::fromNativeSeparators(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The same names, letter case aside (as on FAT).
bool sameNames(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).compare(b.at(i), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

bool sameArchive(const QString &a, const QString &b)
{
    // canonicalFilePath is empty for a file that does not exist. Without the test for empty, two
    // different missing archives would count as the same; equal strings match even when the file
    // is gone.
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return a == b || (!canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath());
}

} // namespace

State transition(State from, Event event)
{
    for (const Row &row : table) {
        // Several rows may share an event, so a row whose from list lacks the state does not end
        // the search.
        if (row.event != event)
            continue;
        for (State state : row.from) {
            if (state == from)
                return row.to;
        }
    }
    return from;
}

Told tell(const keptfiles::Pending &set, const platform::Volume &card)
{
    return tell(set, card, platform::mediumInSlot(set.medium));
}

// The answers go from strongest to weakest: same medium, known identity, not ruled out, ruled out.
// Whether the set's own medium is in its slot is passed in, so this overload does not look it up.
Told tell(const keptfiles::Pending &set, const platform::Volume &card, bool ownMediumInSlot)
{
    const platform::CardIdentity known = set.identity();
    // The medium is enough by itself, even when identity or size differ, as the identity does
    // after a format. An empty medium is unknown and matches nothing, not even another empty one.
    if (!known.medium.isEmpty() && !card.medium.isEmpty() && known.medium == card.medium)
        return Told::OnMedium;
    // While its own card is in its slot, a card elsewhere with its identity
    // is a copy of it (imaging keeps the FAT serial).
    if (!ownMediumInSlot && platform::isKnownCard(known, card))
        return Told::ByIdentity;
    // Only two known sizes that differ rule a card out. A set of size 0 may belong to any card,
    // and so may one of equal size; a set of 32000 and a card of 64000 give No. A copy turned away
    // above because the own medium is in its slot also comes here.
    if (set.size <= 0 || card.size <= 0 || set.size == card.size)
        return Told::MayBe;
    return Told::No;
}

// The order of the tests is the rule: the facts about the file system and the missing files count
// only once the card is told. Write is reached only on a card that shows FAT and lacks a kept
// file, and there either on the set's own medium or, by identity, for a Formatted set.
Decision decide(State state, const Facts &facts)
{
    if (facts.told == Told::No)
        return Decision::Leave;
    if (facts.told == Told::MayBe)
        return Decision::Name;
    if (!facts.showsFat)
        return Decision::WayOut;
    // Comes before the state rule below, since a card that lacks nothing is not written to in any
    // state.
    if (!facts.lacksKeptFile)
        return Decision::NothingToDo;
    // Until a format ended on it, a card elsewhere with the set's identity
    // that lacks a kept file may be an older image of the card, while the
    // card itself may be erased: it gets nothing.
    if (facts.told == Told::ByIdentity && state != State::Formatted)
        return Decision::Name;
    return Decision::Write;
}

// Tells whether a kept file at path, taken below the card's root, is skipped because the update
// brings its own. With later.folder "a/b", the path "A/B/c/d.bin" is looked up as "c/d.bin" in
// each tree.
bool leftToUpdate(const LaterWrites &later, const QString &path)
{
    const QStringList names = segments(path);
    const QStringList folder = segments(later.folder);
    // The path must have more names than the folder: the folder itself is not below it. Without
    // trees nothing is left to the update.
    if (later.trees.isEmpty() || names.size() <= folder.size() || !sameNames(names.mid(0, folder.size()), folder))
        return false;
    // A path listed in recognition is put back even when a tree holds a file for it.
    for (const QString &read : later.recognition) {
        if (sameNames(segments(read), names))
            return false;
    }
    const QString below = names.mid(folder.size()).join(QLatin1Char('/'));
    for (const QString &tree : later.trees) {
        const QString there = platform::findNoCase(tree, below);
        const fileop::EntryKind kind = there.isEmpty() ? fileop::EntryKind::Missing : fileop::entryKind(there);
        // A folder in the tree under this name does not count, as it would not supply the file.
        if (kind == fileop::EntryKind::File || kind == fileop::EntryKind::Link)
            return true;
    }
    return false;
}

bool writeMissing(const keptfiles::Pending &set, const platform::Volume &card, QString *why,
                  const LaterWrites &later)
{
    // Refused before the copy starts, so that the reason names the write protection and not the
    // first file that fails.
    if (card.readOnly) {
        if (why)
            *why = QStringLiteral("the card at ") + card.root + QStringLiteral(" is write-protected");
        return false;
    }
    int left = 0;
    std::function<bool(const QString &)> leave;
    // With no trees leave stays empty, which copyAbsent takes as nothing to skip. The lambda
    // refers to later, which is sound because it is used only during the call below.
    if (!later.trees.isEmpty())
        leave = [&later](const QString &path) { return leftToUpdate(later, path); };
    if (!keptfiles::copyAbsent(set, card.root, why, leave, &left))
        return false;
    log(set, QStringLiteral("put back onto ") + card.root
                 + (left > 0 ? QStringLiteral(", but %1 files that the update writes next").arg(left) : QString()));
    return true;
}

// Works in two passes: the first collects the sets that concern this root and stops if one of them
// is not free, the second decides and writes set by set. Go is the outcome unless a case below
// replaces it. Sets in held carry their hold to the caller, so their folders stay taken after the
// return.
AtCard putBackAt(const QString &root)
{
    AtCard at;
    const QString wanted = platform::normalizeRoot(root);
    std::optional<platform::Volume> card = platform::volumeAtRoot(wanted);
    const bool ready = card && card->ready;
    const QList<keptfiles::Pending> sets = keptfiles::pendingFolders();
    // Before anything is decided: a set of this card that another running
    // copy holds (its format or put-back is under way), or whose hold
    // cannot be made, leaves the card to that copy.
    QList<keptfiles::Pending> candidates;
    for (const keptfiles::Pending &set : sets) {
        const Told told = ready ? tell(set, *card) : Told::No;
        // A card away for a moment after a format: the sets kept at its root.
        const bool here = ready ? told != Told::No : platform::normalizeRoot(set.root) == wanted;
        if (!here)
            continue;
        candidates << set;
        // A set that only may be this card's does not block it when taken elsewhere. The test for
        // Go keeps the detail of the first blocking set.
        if ((ready ? isTold(told) : true) && set.taken != keptfiles::Pending::Taken::Yes && at.outcome == AtCard::Outcome::Go) {
            at.outcome = AtCard::Outcome::InUse;
            at.detail = QStringLiteral("kept files of the card at ") + wanted
                        + (set.taken == keptfiles::Pending::Taken::InUse
                               ? QStringLiteral(" are in use by another running copy: ")
                               : QStringLiteral(" cannot be held: "))
                        + set.folder;
        }
    }
    // Names the archives from index from onwards. The loop below passes its own index when it
    // stops early, since the sets before it have been dealt with and must not be named twice.
    const auto nameAll = [&at, &candidates](int from) {
        for (int i = from; i < candidates.size(); ++i)
            at.named << Named{candidates.at(i).archive, false};
    };
    if (at.outcome != AtCard::Outcome::Go) {
        nameAll(0);
        return at;
    }
    if (!ready) {
        // An absent card matters only when sets were kept at this root; otherwise the outcome
        // stays Go.
        if (!candidates.isEmpty()) {
            at.outcome = AtCard::Outcome::NotReady;
            at.detail = QStringLiteral("memory card with kept files pending is not mounted at ") + wanted;
            nameAll(0);
        }
        return at;
    }
    if (candidates.isEmpty())
        return at;
    // Each set's card shows FAT now, or nothing is written or done on it.
    at.asked = true;
    // Asked once, as all candidates are judged against the same card.
    at.shown = platform::shownFileSystem(*card);
    for (int i = 0; i < candidates.size(); ++i) {
        const keptfiles::Pending &set = candidates.at(i);
        Facts facts;
        facts.told = tell(set, *card);
        facts.showsFat = at.shown.shown;
        // Looked up anew for each set, after the earlier ones were written. Where two sets keep
        // the same path and the card lacks it, the first puts its file there and the second no
        // longer finds it absent. Untold sets skip the walk, as decide answers for them before it
        // reads this fact.
        facts.lacksKeptFile = isTold(facts.told) && !keptfiles::firstAbsent(set, card->root).isEmpty();
        switch (decide(set.state, facts)) {
        case Decision::Leave: break;
        case Decision::Name:
            at.named << Named{set.archive, facts.told == Told::MayBe};
            break;
        case Decision::WayOut:
            at.outcome = AtCard::Outcome::WayOut;
            at.detail = QStringLiteral("nothing proves the file system of the card at ") + card->root
                        + QStringLiteral(" (") + at.shown.why + QStringLiteral("): kept files of ") + set.folder
                        + QStringLiteral(" not put back, they are in ") + set.archive;
            nameAll(i);
            return at;
        case Decision::Write: {
            QString why;
            // A failed write stops the loop, so later sets are not tried on this card. Sets
            // already in held stay there.
            if (!writeMissing(set, *card, &why)) {
                at.outcome = AtCard::Outcome::Failed;
                at.detail = QStringLiteral("kept files not put back (") + why + QStringLiteral("), they are in ")
                            + set.archive;
                at.failedArchive = set.archive;
                nameAll(i);
                return at;
            }
            at.held << set;
            at.named << Named{set.archive, false};
            break;
        }
        // Held although nothing was written, so that the caller has every set told to be this
        // card's whose files are there.
        case Decision::NothingToDo:
            at.held << set;
            at.named << Named{set.archive, false};
            break;
        }
    }
    return at;
}

AtStart putBackEverywhere()
{
    AtStart start;
    // Sets are kept from removable cards alone.
    for (const platform::Volume &card : platform::listVolumes()) {
        if (!card.ready || !card.removable)
            continue;
        // The result lives for one turn of the loop, so the holds it carries are not kept beyond
        // this card.
        const AtCard at = putBackAt(card.root);
        if (at.outcome == AtCard::Outcome::Go)
            continue;
        qWarning().noquote() << at.detail;
        // Only a failed write clears ok, and the first one gives the detail. The other outcomes
        // are logged and leave the start successful.
        if (at.outcome == AtCard::Outcome::Failed && start.ok) {
            start.ok = false;
            start.detail = at.detail;
        }
    }
    // Read again after the put-backs and without regard to the cards present, so sets whose card
    // is not inserted are listed too.
    for (const keptfiles::Pending &set : keptfiles::pendingFolders())
        start.staying << set.archive;
    return start;
}

// Ends a set only on proof that the refused format changed nothing: card ready, same medium, same
// identity, and every kept entry there as it was kept. The first condition that fails gives why,
// and the comparison of the files, the longest step, comes last. A match by identity alone is not
// enough here, as it could be a copy of the card.
bool formatRefused(const keptfiles::Pending &set, const platform::Volume &card, QString *why)
{
    QString unproven;
    if (!card.ready)
        unproven = QStringLiteral("no card is ready at ") + card.root;
    else if (tell(set, card) != Told::OnMedium)
        unproven = QStringLiteral("the card at ") + card.root
                   + QStringLiteral(" is not on the medium the files were kept from");
    else if (card.uuid.compare(set.uuid, Qt::CaseInsensitive) != 0)
        unproven = QStringLiteral("the card at ") + card.root + QStringLiteral(" has the identity ") + card.uuid
                   + QStringLiteral(", not ") + set.uuid;
    else if (const QString missing = keptfiles::firstNotAsKept(set, card.root); !missing.isEmpty())
        unproven = QStringLiteral("the card at ") + card.root + QStringLiteral(" does not hold ") + missing
                   + QStringLiteral(" as it was kept");
    if (!unproven.isEmpty()) {
        if (why)
            *why = unproven;
        return false;
    }
    end(set, Event::FormatRefused, QStringLiteral("the format left its card untouched"));
    return true;
}

void formatEnded(QList<keptfiles::Pending> *held, const platform::Volume &card, const QString &identity)
{
    for (keptfiles::Pending &set : *held) {
        if (!isTold(tell(set, card)))
            continue;
        // The copy in memory changes only once the marker is written. Otherwise this run would
        // treat the set as Formatted while a later one reads the old state from disk.
        if (keptfiles::markFormatted(set.folder, card.root, identity, card.medium)) {
            set.state = transition(set.state, Event::FormatEnded);
            set.root = card.root;
            set.formatUuid = identity;
            set.medium = card.medium;
            log(set, QStringLiteral("its card was formatted, now told by ") + card.medium + QStringLiteral(" and ")
                         + (identity.isEmpty() ? QStringLiteral("no identity") : identity));
        } else {
            qWarning().noquote() << QStringLiteral("the format's end is not noted in ") + set.folder;
        }
    }
}

// Ends the older sets whose files are all present in the set at folder newest, and returns their
// archives. If the newer set has a and b, an older one with a ends, but one with a and c stays.
QStringList supersede(QList<keptfiles::Pending> *held, const QString &newest)
{
    QStringList ended;
    // Without a readable marker at newest there is no set to take over, so no older one may end.
    const std::optional<keptfiles::Pending> carrier = newest.isEmpty() ? std::nullopt : keptfiles::pendingAt(newest);
    if (!carrier)
        return ended;
    const QString files = keptfiles::filesFolder(carrier->folder);
    for (auto it = held->begin(); it != held->end();) {
        // The newer set's files folder stands in for the card's root in this check. The carrier
        // may be in the list itself and would find all its own files, so it is left out by its
        // folder.
        if (it->folder != carrier->folder && keptfiles::firstAbsent(*it, files).isEmpty()) {
            end(*it, Event::Superseded, QStringLiteral("the newer set ") + carrier->folder
                                            + QStringLiteral(" holds every file of it"));
            ended << it->archive;
            // Erased only after end, so the folder is deleted while this entry still has its hold.
            it = held->erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

QStringList updateFinished(QList<keptfiles::Pending> *sets, const platform::Volume &card)
{
    QStringList staying;
    // Synced once, before the first set ends.
    bool synced = false;
    QString unsynced;
    for (auto it = sets->begin(); it != sets->end();) {
        // The marker may have changed since the list was made, so state, root and identity are
        // read afresh. No marker means that the set has ended already, and it only leaves the
        // list.
        const std::optional<keptfiles::Pending> now = keptfiles::pendingAt(it->folder);
        if (!now) {
            it = sets->erase(it);
            continue;
        }
        keptfiles::Pending set = *now;
        // pendingAt takes no hold, so the one from the list is carried over.
        set.hold = it->hold;
        const QString absent = keptfiles::firstAbsent(set, card.root);
        const bool told = isTold(tell(set, card));
        // Tried at most once per call: success sets synced, and failure fills unsynced, which then
        // keeps the remaining sets as well.
        if (told && absent.isEmpty() && !synced && unsynced.isEmpty())
            synced = onDevice(card, &unsynced);
        if (told && absent.isEmpty() && synced) {
            end(set, Event::UpdateFinished, QStringLiteral("an update finished on its card at ") + card.root);
            it = sets->erase(it);
            continue;
        }
        if (!absent.isEmpty())
            log(set, QStringLiteral("stays: ") + absent + QStringLiteral(" is not on the card"));
        else if (told)
            log(set, QStringLiteral("stays: ") + unsynced);
        // A staying set also remains in the caller's list, and its hold with it.
        staying << set.archive;
        ++it;
    }
    return staying;
}

// Ends the sets this run holds whose archive is the one restored, found by archive and not by
// card. Several sets may name the same archive, and then they all end; the result tells whether
// there was one.
bool restored(const QString &archive, const platform::Volume &card)
{
    if (!platform::shownFileSystem(card).shown)
        return false;
    bool found = false;
    QString unsynced;
    for (const keptfiles::Pending &set : keptfiles::pendingFolders()) {
        if (set.taken != keptfiles::Pending::Taken::Yes || !sameArchive(set.archive, archive))
            continue;
        // The sync runs before the first matching set ends, so when it fails none has been deleted
        // yet.
        if (!found && !onDevice(card, &unsynced)) {
            log(set, QStringLiteral("stays: ") + unsynced);
            return false;
        }
        end(set, Event::Restored, QStringLiteral("its archive was restored onto ") + card.root);
        found = true;
    }
    return found;
}

QString namedLine(const Named &named)
{
    // putBackAt sets restoreHint only for a card that may be the set's but is not told to be.
    return named.restoreHint ? KeptFilesRestoreLine(named.archive) : KeptFilesLine(named.archive);
}

} // namespace keptsets
