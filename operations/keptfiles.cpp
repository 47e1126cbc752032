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

// The first kept path below kept where card holds no entry at all.
QString firstAbsentIn(const QString &kept, const QString &card)
{
    QVector<fileop::FolderEntry> entries;
    if (fileop::FAILED(fileop::listFolder(QFile::encodeName(kept), &entries, false)))
        return kept;
    for (const fileop::FolderEntry &entry : qAsConst(entries)) {
        const QString there = platform::findNoCase(card, entry.name);
        if (there.isEmpty())
            return platform::joinPath(card, entry.name);
        if (entry.kind == fileop::EntryKind::Folder && fileop::entryKind(there) == fileop::EntryKind::Folder) {
            const QString absent = firstAbsentIn(platform::joinPath(kept, entry.name), there);
            if (!absent.isEmpty())
                return absent;
        }
    }
    return QString();
}

// Chooses the kept files that the card holds nothing at, but none that
// leave names (by its path below the card's root).
class AbsentOnCard : public FileSelector {
public:
    AbsentOnCard(const QString &kept, const QString &card, const std::function<bool(const QString &)> &leave)
        : kept_(kept), card_(card), leave_(leave)
    {
    }
    int left = 0;
    bool Select(const QString &path) override
    {
        const QString below = path.mid(kept_.size());
        if (leave_ && leave_(below.mid(below.startsWith(QLatin1Char('/')) ? 1 : 0))) {
            ++left;
            return false;
        }
        QString there = card_;
        for (const QString &name : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            there = platform::findNoCase(there, name);
            if (there.isEmpty())
                return true;
        }
        return false;
    }

private:
    QString kept_, card_;
    std::function<bool(const QString &)> leave_;
};

} // namespace

QString filesFolder(const QString &folder)
{
    return platform::joinPath(folder, QStringLiteral("files"));
}

namespace {

QString stateName(Pending::State state)
{
    switch (state) {
    case Pending::State::Kept: return QStringLiteral("kept");
    case Pending::State::UnderWay: return QStringLiteral("underway");
    case Pending::State::Formatted: return QStringLiteral("formatted");
    case Pending::State::Ended: break;
    }
    return QStringLiteral("ended");
}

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
    // "formatted" as before, so that an older copy of the program reads a
    // formatted set as one.
    if (pending.formatted())
        marker.insert(QStringLiteral("formatted"), true);
    marker.insert(QStringLiteral("state"), stateName(pending.state));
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
    const QString told = formatted() ? formatUuid : uuid;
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

bool markFormatStarted(const QString &folder)
{
    std::optional<Pending> pending = pendingAt(folder);
    if (!pending)
        return false;
    pending->state = Pending::State::UnderWay;
    return writeMarker(folder, *pending);
}

bool markFormatted(const QString &folder, const QString &root, const QString &uuid, const QString &medium)
{
    std::optional<Pending> pending = pendingAt(folder);
    if (!pending)
        return false;
    pending->root = root;
    pending->formatUuid = uuid;
    if (!medium.isEmpty())
        pending->medium = medium;
    pending->state = Pending::State::Formatted;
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

QString firstNotAsKept(const Pending &pending, const QString &root)
{
    return firstMissing(filesFolder(pending.folder), root);
}

QString firstAbsent(const Pending &pending, const QString &root)
{
    return firstAbsentIn(filesFolder(pending.folder), root);
}

bool copyAbsent(const Pending &pending, const QString &root, QString *why,
                const std::function<bool(const QString &path)> &leave, int *left)
{
    const QString files = filesFolder(pending.folder);
    AbsentOnCard absent(files, root, leave);
    SimpleFileCopier back;
    // A put-back cut short leaves no half-written file under a kept name,
    // which would make the card differ from its kept files.
    back.WholeOrAbsent = true;
    back.LeaveSame = true;
    back.Selector = &absent;
    back.Source = files;
    back.Destination = root;
    const bool ok = back.Run();
    if (left)
        *left = absent.left;
    if (ok)
        return true;
    if (why)
        *why = back.ErrorDetail;
    return false;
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
    // A marker without a state is an older program's: formatted where it
    // says so, else its format may have run.
    const QString state = marker.value(QStringLiteral("state")).toString();
    if (marker.value(QStringLiteral("formatted")).toBool() || !pending.formatUuid.isEmpty()
        || state == QLatin1String("formatted"))
        pending.state = Pending::State::Formatted;
    else if (state == QLatin1String("kept"))
        pending.state = Pending::State::Kept;
    else
        pending.state = Pending::State::UnderWay;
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

} // namespace keptfiles
