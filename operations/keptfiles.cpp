#include "operations/keptfiles.h"

#include "cards/detectinstalled.h"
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
// files are not back, the card holds each of them as it was or not at all
// (the format may have stopped at any point, and the put-back writes each
// whole under its name); anything else is another card. A kept link is the
// same when the card's link holds the same target.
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

// The first file of an installation on the card at root that the kept
// files do not hold (names matched as on FAT): what tells the card apart
// from one a failed format erased.
QString installationFileNotKept(const QString &kept, const QString &root)
{
    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(root);
    QString foreign;
    const QString base = platform::normalizeRoot(root);
    for (BaseVelmorInstalledInfo *info : found) {
        for (const QString &file : RecognitionFiles(*info)) {
            const QString path = QDir::fromNativeSeparators(file);
            const QString relative = path.startsWith(base) ? path.mid(base.size()) : path;
            if (foreign.isEmpty() && platform::findNoCase(kept, relative).isEmpty())
                foreign = path;
        }
    }
    qDeleteAll(found);
    return foreign;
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
                       {QStringLiteral("device"), pending.device},
                       {QStringLiteral("size"), double(pending.size)},
                       {QStringLiteral("serial"), pending.serial},
                       {QStringLiteral("uuid"), pending.uuid},
                       {QStringLiteral("archive"), pending.archive}};
    if (!pending.formatUuid.isEmpty())
        marker.insert(QStringLiteral("formatUuid"), pending.formatUuid);
    QSaveFile out(markerOf(folder));
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(marker).toJson()) > 0 && out.commit();
}

bool sameId(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool markPending(const QString &folder, const platform::Volume &card, const QString &archive)
{
    Pending pending;
    pending.root = card.root;
    pending.label = card.label;
    pending.device = card.device;
    pending.size = card.size;
    pending.serial = card.serial;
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
    return writeMarker(folder, *pending);
}

bool isCardOf(const Pending &pending, const platform::Volume &card)
{
    // A card reader keeps its device when its card is changed: these tell
    // only another device, another size or another reader.
    const bool onDevice = !pending.device.isEmpty() && card.device == pending.device;
    if ((!pending.device.isEmpty() && !card.device.isEmpty() && !onDevice)
        || (pending.size > 0 && card.size > 0 && pending.size != card.size)
        || (!pending.serial.isEmpty() && !card.serial.isEmpty() && pending.serial != card.serial))
        return false;
    if (!card.uuid.isEmpty()) {
        if (sameId(card.uuid, pending.uuid) || sameId(card.uuid, pending.formatUuid))
            return true;
        if (!pending.formatUuid.isEmpty())
            return false;
    }
    // An unlabelled card is mounted after its identity, which no run saw
    // when the format failed: on its device, it may be the set's anywhere.
    if (onDevice && pending.label.isEmpty() && card.label.isEmpty())
        return true;
    if (platform::normalizeRoot(card.root) != platform::normalizeRoot(pending.root))
        return false;
    return card.label == pending.label || onDevice;
}

std::optional<platform::Volume> cardOf(const Pending &pending)
{
    for (const QString &uuid : {pending.formatUuid, pending.uuid}) {
        const std::optional<platform::Volume> moved = platform::volumeWithIdentity(pending.device, uuid);
        if (moved && moved->ready)
            return moved;
    }
    std::optional<platform::Volume> card = platform::volumeAtRoot(pending.root);
    // An unlabelled card that came back without an identity any run saw is
    // mounted after that one: it is looked for on its device.
    if ((!card || !card->ready) && pending.label.isEmpty() && !pending.device.isEmpty()) {
        for (const platform::Volume &volume : platform::listVolumes()) {
            if (volume.device == pending.device && volume.ready && isCardOf(pending, volume))
                return volume;
        }
    }
    return card;
}

bool isPendingAt(const Pending &pending, const QString &root)
{
    const QString wanted = platform::normalizeRoot(root);
    if (platform::normalizeRoot(pending.root) == wanted)
        return true;
    const std::optional<platform::Volume> card = platform::volumeAtRoot(wanted);
    return card && !card->uuid.isEmpty() && isCardOf(pending, *card);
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
    pending.device = marker.value(QStringLiteral("device")).toString();
    // A size that is not a whole number in range is unknown, as a missing one.
    pending.size = platform::wholeNumber(marker.value(QStringLiteral("size"))).value_or(0);
    pending.serial = marker.value(QStringLiteral("serial")).toString();
    pending.uuid = marker.value(QStringLiteral("uuid")).toString();
    pending.formatUuid = marker.value(QStringLiteral("formatUuid")).toString();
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

PutBack putBack(const Pending &pending, QString *detail)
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
    const std::optional<platform::Volume> card = cardOf(pending);
    PutBack outcome = PutBack::NotThisCard;
    QString reason;
    const bool sameVolume = card && isCardOf(pending, *card);
    QString difference;
    if (sameVolume && card->ready) {
        difference = firstDifference(filesFolder(pending.folder), card->root);
        // A card with an identity that no run saw: the format's own is
        // unknown (it failed, or its run was killed), or another card.
        if (difference.isEmpty() && !card->uuid.isEmpty() && !sameId(card->uuid, pending.uuid)
            && !sameId(card->uuid, pending.formatUuid))
            difference = installationFileNotKept(filesFolder(pending.folder), card->root);
    }
    if (!card || !card->ready) {
        reason = QStringLiteral("the card is not ready at ") + pending.root;
    } else if (!sameVolume) {
        reason = QStringLiteral("another card is at ") + card->root;
    } else if (!difference.isEmpty()) {
        reason = QStringLiteral("another card is at ") + card->root + QStringLiteral(": ") + difference
                 + QStringLiteral(" is not the kept file");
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
                unmark(pending.folder);
                if (!QDir(pending.folder).removeRecursively())
                    qInfo().noquote() << QStringLiteral("failed to remove temp dir ") + pending.folder;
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
        if (!root.isEmpty() && !isPendingAt(pending, root))
            continue;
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
