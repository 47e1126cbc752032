#include "operations/keptfiles.h"

#include "core/utility.h"
#include "operations/simplefilecopier.h"
#include "operations/tempfolder.h"
#include "platform/driveroot.h"
#include "platform/fileop/entrycopy.h"
#include "platform/fileop/folderlisting.h"
#include "platform/jsonnumber.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace keptfiles {

namespace {

const QString markerName = QStringLiteral("pending.json");

QString markerOf(const QString &folder)
{
    return platform::joinPath(folder, markerName);
}

// The first card entry at a kept path that is not the kept one: while the
// files are not back, their card holds each of them as it was or not at all
// (the format may have stopped at any point, and the put-back writes each
// whole under its name); anything else was written there since, and is not
// written over. A kept link is the same when the card's link holds the same
// target.
QString firstDifference(const QString &kept, const QString &card)
{
    QVector<fileop::FolderEntry> entries;
    if (fileop::FAILED(fileop::listFolder(QFile::encodeName(kept), &entries, false)))
        return kept;
    for (const fileop::FolderEntry &entry : qAsConst(entries)) {
        const QString there = platform::findNoCase(card, entry.name);
        if (there.isEmpty())
            continue;
        const QString from = platform::joinPath(kept, entry.name);
        const fileop::EntryKind kind = fileop::entryKind(there);
        bool same = false;
        if (entry.kind == fileop::EntryKind::Folder && kind == fileop::EntryKind::Folder) {
            const QString difference = firstDifference(from, there);
            if (!difference.isEmpty())
                return difference;
            same = true;
        } else if (entry.kind == kind && (kind == fileop::EntryKind::File || kind == fileop::EntryKind::Link)) {
            same = fileop::sameEntry(QFile::encodeName(from), AT_FDCWD, QFile::encodeName(there));
        }
        if (!same)
            return there;
    }
    return QString();
}

// The first kept entry that the card at card does not hold as it was kept
// ("" when it holds every one): what a card left untouched holds.
QString firstMissing(const QString &kept, const QString &card)
{
    QVector<fileop::FolderEntry> entries;
    if (fileop::FAILED(fileop::listFolder(QFile::encodeName(kept), &entries, false)))
        return kept;
    for (const fileop::FolderEntry &entry : qAsConst(entries)) {
        const QString from = platform::joinPath(kept, entry.name);
        const QString there = platform::findNoCase(card, entry.name);
        if (there.isEmpty())
            return from;
        if (entry.kind == fileop::EntryKind::Folder) {
            if (fileop::entryKind(there) != fileop::EntryKind::Folder)
                return there;
            const QString missing = firstMissing(from, there);
            if (!missing.isEmpty())
                return missing;
        } else if (!fileop::sameEntry(QFile::encodeName(from), AT_FDCWD, QFile::encodeName(there))) {
            return there;
        }
    }
    return QString();
}

} // namespace

QString filesFolder(const QString &folder)
{
    return platform::joinPath(folder, QStringLiteral("files"));
}

namespace {

// The marker of pending: every field of it, written whole in one step.
bool writeMarker(const QString &folder, const Pending &pending)
{
    QJsonObject marker{{QStringLiteral("root"), pending.root},
                       {QStringLiteral("label"), pending.label},
                       {QStringLiteral("medium"), pending.medium},
                       {QStringLiteral("size"), double(pending.size)},
                       {QStringLiteral("uuid"), pending.uuid},
                       {QStringLiteral("archive"), pending.archive}};
    if (!pending.formatUuid.isEmpty())
        marker.insert(QStringLiteral("formatUuid"), pending.formatUuid);
    if (pending.formatted)
        marker.insert(QStringLiteral("formatted"), true);
    QSaveFile out(markerOf(folder));
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(marker).toJson()) > 0 && out.commit();
}

} // namespace

platform::CardIdentity Pending::identity() const
{
    platform::CardIdentity known;
    known.medium = medium;
    // Once the format ended, the identity the card had names copies of the
    // card (an image written back keeps a FAT serial), not the card: only
    // the one the format named tells it besides its medium, and where it
    // named none, the medium alone.
    const QString told = formatted ? formatUuid : uuid;
    if (!told.isEmpty())
        known.uuids << told;
    known.size = size;
    return known;
}

bool markPending(const QString &folder, const platform::Volume &card, const QString &archive)
{
    Pending pending;
    pending.root = card.root;
    pending.label = card.label;
    pending.medium = card.medium;
    pending.size = card.size;
    pending.uuid = card.uuid;
    pending.archive = archive;
    return writeMarker(folder, pending);
}

bool markFormatted(const QString &folder, const QString &root, const QString &uuid)
{
    std::optional<Pending> pending = pendingAt(folder);
    if (!pending)
        return false;
    pending->root = root;
    pending->formatUuid = uuid;
    pending->formatted = true;
    return writeMarker(folder, *pending);
}

bool markMoved(const QString &folder, const QString &root)
{
    std::optional<Pending> pending = pendingAt(folder);
    if (!pending)
        return false;
    pending->root = root;
    return writeMarker(folder, *pending);
}

bool isCardOf(const Pending &pending, const platform::Volume &card)
{
    return platform::isKnownCard(pending.identity(), card);
}

bool mayBeCardOf(const Pending &pending, const platform::Volume &card)
{
    return isCardOf(pending, card) || pending.size <= 0 || card.size <= 0 || pending.size == card.size;
}

std::optional<platform::Volume> cardOf(const Pending &pending, int *matches)
{
    return platform::volumeOfCard(pending.identity(), matches);
}

bool isPendingAt(const Pending &pending, const QString &root)
{
    const std::optional<platform::Volume> card = platform::volumeAtRoot(root);
    return card && isCardOf(pending, *card);
}

bool mayBePendingAt(const Pending &pending, const QString &root)
{
    const QString wanted = platform::normalizeRoot(root);
    const std::optional<platform::Volume> card = platform::volumeAtRoot(wanted);
    if (card && card->ready)
        return mayBeCardOf(pending, *card);
    return platform::normalizeRoot(pending.root) == wanted;
}

QString untouchedRefusal(const Pending &pending, const platform::Volume &card)
{
    if (!card.ready)
        return QStringLiteral("no card is ready at ") + card.root;
    // On its medium, at its place: the same card, never a copy of it.
    if (pending.medium.isEmpty() || card.medium != pending.medium)
        return QStringLiteral("the card at ") + card.root + QStringLiteral(" is not on the medium the files were kept from");
    if (card.uuid.compare(pending.uuid, Qt::CaseInsensitive) != 0)
        return QStringLiteral("the card at ") + card.root + QStringLiteral(" has the identity ") + card.uuid
               + QStringLiteral(", not ") + pending.uuid;
    const QString missing = firstMissing(filesFolder(pending.folder), card.root);
    if (!missing.isEmpty())
        return QStringLiteral("the card at ") + card.root + QStringLiteral(" does not hold ") + missing
               + QStringLiteral(" as it was kept");
    return QString();
}

bool heldWhole(const Pending &pending, const QString &root)
{
    return firstMissing(filesFolder(pending.folder), root).isEmpty();
}

void letGo(const Pending &pending)
{
    unmark(pending.folder);
    if (!QDir(pending.folder).removeRecursively())
        qInfo().noquote() << QStringLiteral("failed to remove temp dir ") + pending.folder;
}

void unmark(const QString &folder)
{
    QFile::remove(markerOf(folder));
}

bool isPending(const QString &folder)
{
    return QFileInfo(markerOf(folder)).isFile();
}

std::optional<Pending> pendingAt(const QString &folder)
{
    QFile in(markerOf(folder));
    // A marker is a few hundred bytes; anything larger is no marker of ours.
    if (!QFileInfo(in.fileName()).isFile() || !in.open(QIODevice::ReadOnly) || in.size() > 65536)
        return std::nullopt;
    const QJsonObject marker = QJsonDocument::fromJson(in.readAll()).object();
    Pending pending;
    pending.folder = folder;
    pending.root = marker.value(QStringLiteral("root")).toString();
    pending.label = marker.value(QStringLiteral("label")).toString();
    pending.medium = marker.value(QStringLiteral("medium")).toString();
    // A size that is not a whole number in range is unknown, as a missing one.
    pending.size = platform::wholeNumber(marker.value(QStringLiteral("size"))).value_or(0);
    pending.uuid = marker.value(QStringLiteral("uuid")).toString();
    pending.formatUuid = marker.value(QStringLiteral("formatUuid")).toString();
    pending.formatted = marker.value(QStringLiteral("formatted")).toBool() || !pending.formatUuid.isEmpty();
    pending.archive = marker.value(QStringLiteral("archive")).toString();
    if (pending.root.isEmpty())
        return std::nullopt;
    return pending;
}

QList<Pending> pendingFolders()
{
    QList<Pending> found;
    for (const QString &folder : Utility::OwnTempFolders()) {
        if (!isPending(folder))
            continue;
        platform::FolderHold::Outcome outcome;
        auto hold = std::make_shared<const platform::FolderHold>(holdLeftover(folder, &outcome));
        if (outcome == platform::FolderHold::Outcome::Gone)
            continue;
        // Read whoever holds it: a marker is written whole once, and goes
        // with its folder.
        if (std::optional<Pending> pending = pendingAt(folder)) {
            if (outcome == platform::FolderHold::Outcome::Busy)
                pending->taken = Pending::Taken::InUse;
            else if (!mayTidy(outcome))
                pending->taken = Pending::Taken::No;
            else
                pending->hold = std::move(hold);
            found << *pending;
        }
    }
    return found;
}

QString unwrittenRefusal(const Pending &pending, const platform::Volume &card, const std::optional<Probe> &probe)
{
    if (pending.formatted)
        return QString();
    if (pending.medium.isEmpty() || card.medium != pending.medium)
        return QStringLiteral("the card at ") + card.root
               + QStringLiteral(" is not on the medium the files were kept from, and after a format that may have "
                                "erased their card it may be a copy of the card as it was");
    if (!card.uuid.isEmpty() && card.uuid.compare(pending.uuid, Qt::CaseInsensitive) != 0)
        return QString();
    if (probe && probe->medium == pending.medium && !probe->type.isEmpty() && !probe->uuid.isEmpty()
        && probe->uuid.compare(pending.uuid, Qt::CaseInsensitive) == 0
        && card.uuid.compare(pending.uuid, Qt::CaseInsensitive) == 0)
        return QString();
    return QStringLiteral("nothing proves the file system of the card at ") + card.root
           + QStringLiteral(" since a format that may have erased it (identity ") + card.uuid
           + QStringLiteral(" as listed)");
}

PutBack putBack(const Pending &pending, QString *detail, const std::optional<Probe> &probe)
{
    if (pending.taken != Pending::Taken::Yes) {
        const QString reason = pending.taken == Pending::Taken::InUse
                                   ? QStringLiteral("in use by another running copy: ") + pending.folder
                                   : QStringLiteral("their folder cannot be held: ") + pending.folder;
        if (detail)
            *detail = QStringLiteral("kept files not put back (") + reason + QStringLiteral("), they are in ")
                      + pending.archive;
        qWarning().noquote() << QStringLiteral("kept files not put back: ") + reason;
        return PutBack::NotTaken;
    }
    int matches = 0;
    const std::optional<platform::Volume> card = cardOf(pending, &matches);
    PutBack outcome = PutBack::NotThisCard;
    QString reason, missing;
    // Nothing on the card is written over: a card entry at a kept path that
    // is not the kept one was written there since.
    const QString difference = card ? firstDifference(filesFolder(pending.folder), card->root) : QString();
    if (!card) {
        const QStringList told = pending.identity().uuids;
        const QString identity = told.isEmpty() ? QStringLiteral("none") : told.first();
        reason = matches > 1 ? QStringLiteral("%1 cards have their card's identity %2, none is told as it")
                                   .arg(matches)
                                   .arg(identity)
                             : QStringLiteral("their card is not there (it was at ") + pending.root
                                   + QStringLiteral(", identity ") + identity + QLatin1Char(')');
    } else if (!difference.isEmpty()) {
        reason = QStringLiteral("the card at ") + card->root + QStringLiteral(" holds another ") + difference
                 + QStringLiteral(" than the kept one");
    } else if ((missing = firstMissing(filesFolder(pending.folder), card->root)).isEmpty()
               && !(reason = unwrittenRefusal(pending, *card, probe)).isEmpty()) {
        outcome = PutBack::Unproven;
    } else if (!pending.formatted && (pending.medium.isEmpty() || card->medium != pending.medium)) {
        // Until the format ended, only the card on its medium is known to
        // be the card: one elsewhere with its identity that lacks a kept
        // file may be an older image of it, while the card itself may have
        // no file system now.
        reason = QStringLiteral("the card at ") + card->root + QStringLiteral(" lacks ") + missing
                 + QStringLiteral(", and after a format that may have erased their card it may be an older copy of it");
    } else {
        outcome = PutBack::Failed;
        if (card->readOnly) {
            reason = QStringLiteral("the card at ") + card->root + QStringLiteral(" is write-protected");
        } else {
            SimpleFileCopier back;
            // A put-back cut short leaves no half-written file under a kept
            // name, which would make the card differ from its kept files.
            back.WholeOrAbsent = true;
            back.LeaveSame = true;
            back.Source = filesFolder(pending.folder);
            back.Destination = card->root;
            if (back.Run()) {
                qInfo().noquote() << QStringLiteral("kept files put back onto ") + card->root;
                letGo(pending);
                return PutBack::Done;
            }
            reason = back.ErrorDetail;
        }
    }
    if (detail)
        *detail = QStringLiteral("kept files not put back (") + reason + QStringLiteral("), they are in ")
                  + pending.archive;
    qWarning().noquote() << QStringLiteral("kept files not put back: ") + reason;
    return outcome;
}

bool putBackPending(const QString &root, QString *detail, QStringList *notBack)
{
    bool ok = true;
    for (const Pending &pending : pendingFolders()) {
        if (!root.isEmpty() && !isPendingAt(pending, root)) {
            if (notBack && mayBePendingAt(pending, root))
                *notBack << pending.archive;
            continue;
        }
        QString why;
        const PutBack outcome = putBack(pending, &why);
        if (outcome != PutBack::Done && notBack)
            *notBack << pending.archive;
        if (outcome == PutBack::Failed) {
            ok = false;
            if (detail)
                *detail = why;
        }
    }
    return ok;
}

} // namespace keptfiles
