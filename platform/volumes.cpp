// The volume list: simulated cards when VELMOR_CARDS is set, else the mounts.
#include "platform/volumes.h"

#include "platform/driveroot.h"
#include "platform/jsonnumber.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtDebug>

#include <algorithm>

namespace platform {

// Answers which volume is which card, over a list that is built anew at each call and kept
// nowhere. listVolumes takes the list from the JSON table or from linuxVolumes, and the lookups by
// path, root or card walk it. A caller takes a CardIdentity from identityOf and hands it back
// later; onMediumOf and isKnownCard then weigh it against a listed volume, the medium first, UUID
// and size after. A lookup without a match gives an empty optional.
QList<Volume> linuxVolumes(); // volumes_linux.cpp

// An error text does not mean an empty result: a bad entry is skipped and the rest returned, and a
// later bad entry overwrites the text of an earlier one. The caller passes in an empty string,
// since error is written to only on trouble.
QList<Volume> parseCardTable(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("not a JSON array");
        return {};
    }
    QList<Volume> cards;
    QSet<QString> roots;
    const QJsonArray entries = doc.array();
    for (int i = 0; i < entries.size(); ++i) {
        // An element that is not an object becomes an empty object here and drops out below for
        // want of a root.
        const QJsonObject entry = entries.at(i).toObject();
        const QString root = normalizeRoot(entry.value("root").toString());
        if (root.isEmpty()) {
            // The other cards still count.
            if (error)
                *error = QStringLiteral("entry %1 has no root").arg(i);
            continue;
        }
        // The first entry with a root wins. A root is recorded only after its entry's
        // notReadyUntil was read, so a malformed entry does not shut out a good one behind it.
        if (roots.contains(root))
            continue;
        // A time that is not a whole 64-bit number: the entry is malformed.
        const QJsonValue untilValue = entry.value("notReadyUntil");
        // Without the key the time is 0, long past, so it never holds the card back.
        const std::optional<qint64> until = untilValue.isUndefined() ? 0 : wholeNumber(untilValue);
        if (!until) {
            if (error)
                *error = QStringLiteral("entry %1 has an unreadable notReadyUntil").arg(i);
            continue;
        }
        roots.insert(root);
        Volume v;
        v.root = root;
        v.simulated = true;
        v.label = entry.value("label").toString();
        v.readOnly = entry.value("readOnly").toBool(false);
        // All three must hold. With notReadyUntil 5000 the card is not ready at 4999 and can be
        // from 5000 on, if its folder is there.
        v.ready = entry.value("ready").toBool(true) && QDateTime::currentMSecsSinceEpoch() >= *until
                  && QFileInfo(root).isDir();
        v.removable = entry.value("removable").toBool(true);
        v.device = entry.value("device").toString();
        v.uuid = entry.value("uuid").toString();
        v.medium = entry.value("medium").toString(QStringLiteral("card:") + root);
        // A missing, unreadable or negative size becomes 0, which identityTells takes as unknown.
        v.size = qMax<qint64>(0, wholeNumber(entry.value("size")).value_or(0));
        cards.append(v);
    }
    std::sort(cards.begin(), cards.end(),
              [](const Volume &a, const Volume &b) { return a.root < b.root; });
    return cards;
}

QList<Volume> readCardTable(const QString &path)
{
    QFile file(path);
    // Asked before opening, so that a missing table stays silent while one that cannot be opened
    // warns.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Card table unreadable:" << path << file.errorString();
        return {};
    }
    QString error;
    const QList<Volume> cards = parseCardTable(file.readAll(), &error);
    if (!error.isEmpty())
        qWarning() << "Card table" << path << "is not valid:" << error;
    return cards;
}

QList<Volume> listVolumes()
{
    const QString cards = qEnvironmentVariable("VELMOR_CARDS");
    if (!cards.isEmpty())
        return readCardTable(cards);
    return linuxVolumes();
}

bool mediumInSlot(const QString &medium)
{
    if (medium.isEmpty())
        return false;
    const QString cards = qEnvironmentVariable("VELMOR_CARDS");
    if (cards.isEmpty())
        return mediumInSlotBelow(medium, QStringLiteral("/sys"), QStringLiteral("/proc/sys/kernel/random/boot_id"));
    const QList<Volume> listed = readCardTable(cards);
    // Readiness is not asked: a card still waiting for its notReadyUntil is in the slot all the
    // same.
    return std::any_of(listed.begin(), listed.end(), [&](const Volume &v) { return v.medium == medium; });
}

std::optional<Volume> volumeForPath(const QString &path)
{
    const QString wanted = normalizeRoot(path);
    if (wanted.isEmpty())
        return std::nullopt;
    std::optional<Volume> best;
    for (const Volume &v : listVolumes()) {
        // Roots end in "/", so "/media/card/" does not claim "/media/card2/". For "/media/card/x/"
        // both "/" and "/media/card/" match, and the longer one wins.
        if (wanted.startsWith(v.root) && (!best || v.root.size() > best->root.size()))
            best = v;
    }
    return best;
}

std::optional<Volume> volumeAtRoot(const QString &root)
{
    const QString wanted = normalizeRoot(root);
    if (wanted.isEmpty())
        return std::nullopt;
    for (const Volume &v : listVolumes()) {
        if (v.root == wanted)
            return v;
    }
    return std::nullopt;
}

CardIdentity identityOf(const Volume &card)
{
    CardIdentity known;
    known.medium = card.medium;
    // Without a UUID the list stays empty, and identityTells can then never match: such a card is
    // known by its medium alone.
    if (!card.uuid.isEmpty())
        known.uuids << card.uuid;
    known.size = card.size;
    return known;
}

namespace {

// One of the identities known of a card, on a card of its size: a file
// system keeps its UUID wherever its card is put, and a format never
// changes the size of the card.
bool identityTells(const CardIdentity &known, const Volume &card)
{
    // Sizes speak against a card only when both are known; a 0 on either side leaves the decision
    // to the UUID.
    if (card.uuid.isEmpty() || (known.size > 0 && card.size > 0 && known.size != card.size))
        return false;
    for (const QString &uuid : known.uuids) {
        if (uuid.compare(card.uuid, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QString diskOfMedium(const QString &medium)
{
    // A partition's place ends its medium: ":NUMBER@START".
    static const QRegularExpression place(QStringLiteral(":\\d+@\\d+$"));
    // "BOOT:7:1@2048" gives "BOOT:7"; "BOOT:7" has no "@" part and comes back whole.
    const QRegularExpressionMatch match = place.match(medium);
    return match.hasMatch() ? medium.left(match.capturedStart()) : medium;
}

bool onMediumOf(const CardIdentity &known, const Volume &card)
{
    // Two known media settle it alone, so a card with the same UUID on another medium is refused
    // here.
    if (!known.medium.isEmpty() && !card.medium.isEmpty())
        return known.medium == card.medium;
    return identityTells(known, card);
}

bool isKnownCard(const CardIdentity &known, const Volume &card)
{
    // The order matters: the same medium is accepted before the same disk is refused. Known on
    // "BOOT:7:1@2048", a card on "BOOT:7:2@4096" is refused, while one on "BOOT:9:1@2048" goes on
    // to identityTells.
    if (onMediumOf(known, card))
        return true;
    // Another place of the card's own medium is another card, whatever
    // identity it shows: a partition copied onto its neighbour keeps the
    // FAT serial and size.
    if (!known.medium.isEmpty() && !card.medium.isEmpty() && diskOfMedium(known.medium) == diskOfMedium(card.medium))
        return false;
    return identityTells(known, card);
}

std::optional<Volume> volumeOfCard(const CardIdentity &known, int *matches)
{
    std::optional<Volume> onMedium;
    QList<Volume> told;
    for (const Volume &v : listVolumes()) {
        if (!v.ready || !isKnownCard(known, v))
            continue;
        // A match on an unknown medium goes to told, as do matches elsewhere.
        if (!onMedium && !known.medium.isEmpty() && known.medium == v.medium)
            onMedium = v;
        else
            told << v;
    }
    // Copies are counted even when the card on its medium is returned, so matches can be 2 beside
    // a valid result.
    if (matches)
        *matches = (onMedium ? 1 : 0) + told.size();
    // The card that never left its slot is the card, whatever copies of it
    // stand elsewhere.
    if (onMedium)
        return onMedium;
    if (told.size() == 1)
        return told.first();
    return std::nullopt;
}

std::optional<Volume> volumeHolding(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString wanted = resolveLinks(path);
    std::optional<Volume> best;
    int bestLength = -1;
    for (const Volume &v : listVolumes()) {
        const QString root = resolveLinks(v.root);
        // The resolved lengths are compared, not those of v.root, because a root reached through a
        // link can be shorter or longer than its target.
        if (wanted.startsWith(root) && root.size() > bestLength) {
            best = v;
            bestLength = root.size();
        }
    }
    return best;
}

} // namespace platform
