#include "standins/diskprep/udisks.h"

#include "standins/diskprep/printed.h"
#include "standins/diskprep/udisksinternal.h"

#include <QTextStream>

#include <unistd.h>

namespace diskprep {

namespace {

// A repair or check that the service refused as not authorised looked at
// nothing: the card is mounted back, and the repair counts as not served.
// Another card that came into the slot meanwhile (polkit may have waited
// for the owner inside the call) is not mounted: that one is not ours.
std::optional<RepairOutcome> notAllowed(const QDBusMessage &reply, const Card &card, const MeantCard &meant,
                                        QTextStream &out)
{
    if (!failed(reply) || !reply.errorName().startsWith(notAuthorized))
        return std::nullopt;
    out << "not repaired, nothing checked: " << printed(errorText(reply)) << "\n";
    const QString why = anotherCard(card, meant);
    if (!why.isEmpty()) {
        out << "not mounted again: " << printed(why) << "\n";
        return RepairOutcome::AnotherCard;
    }
    mountAgain(card, out);
    return RepairOutcome::NotServed;
}

// Whether another card came into the slot while the service repaired the
// device, or checked it after the repair (its fsck runs on the device node,
// whatever card is in it): said so, and nothing more is done on the card
// in the slot. Only a repair writes; a check's verdict is not the card's.
bool changedDuring(const Card &card, const MeantCard &meant, bool repair, QTextStream &out)
{
    const QString why = anotherCard(card, meant);
    if (why.isEmpty())
        return false;
    if (repair)
        out << "not repaired: after the repair " << printed(why)
            << "; the repair may have written to the card now in the reader";
    else
        out << "not checked: after the check " << printed(why) << "; its verdict is not the card's";
    out << ", which is not mounted again\n";
    return true;
}

} // namespace

RepairOutcome repairThroughUdisks(const platform::Volume &volume, QTextStream &out)
{
    if (::chdir("/") != 0)
        return RepairOutcome::NotServed;
    // The repair removes a label that it could not write itself (a
    // code-page byte of a card labelled on another system), and the card
    // then comes back after its UUID, elsewhere: such a card is only read.
    QString why = fatLabelRefusal(volume.label);
    if (!why.isEmpty()) {
        out << "not repaired, the repair would remove the label: " << printed(why) << "\n";
        return RepairOutcome::NotServed;
    }
    const std::optional<Card> found = findCard(volume, false, &why);
    if (!found) {
        out << "not repaired: " << printed(why) << "\n";
        return RepairOutcome::NotServed;
    }
    const Card &card = *found;
    const MeantCard meant = meantCard(volume);
    why = anotherCard(card, meant);
    if (!why.isEmpty()) {
        out << "not checked, card untouched: " << printed(why) << "\n";
        return RepairOutcome::AnotherCard;
    }
    why = authorisationRefusal(card.bus(), volume, QStringLiteral("repair"), out);
    if (why.isEmpty())
        why = anotherCard(card, meant);
    if (!why.isEmpty()) {
        out << "not repaired, card untouched: " << printed(why) << "\n";
        return RepairOutcome::NotServed;
    }
    if (!unmount(card, volume, out, &why)) {
        out << "not repaired: " << printed(why) << "\n";
        return RepairOutcome::NotServed;
    }
    // The card may have been changed in its slot up to here: another card
    // is neither repaired nor mounted by this program.
    why = anotherCard(card, meant);
    if (!why.isEmpty()) {
        out << "not checked, card untouched: " << printed(why) << "\n";
        return RepairOutcome::AnotherCard;
    }
    out << "Repairing " << printed(volume.device) << "\n";
    out.flush();
    const QDBusMessage repaired = card.call(filesystemInterface, QStringLiteral("Repair"), {interactive()}, formatMs);
    if (const std::optional<RepairOutcome> refused = notAllowed(repaired, card, meant, out))
        return *refused;
    if (changedDuring(card, meant, true, out))
        return RepairOutcome::CardChanged;
    bool ok = !failed(repaired) && repaired.arguments().value(0).toBool();
    if (!ok) {
        // The service reports a repair that corrected errors as failed
        // (fsck's "errors corrected"): what counts is whether the file
        // system is consistent now.
        const QDBusMessage checked = card.call(filesystemInterface, QStringLiteral("Check"), {interactive()}, formatMs);
        if (const std::optional<RepairOutcome> refused = notAllowed(checked, card, meant, out))
            return *refused;
        if (changedDuring(card, meant, false, out))
            return RepairOutcome::CardChanged;
        ok = !failed(checked) && checked.arguments().value(0).toBool();
        if (!failed(repaired))
            out << "The disk service could not repair it.\n";
        else
            out << "The repair reported: " << printed(errorText(repaired)) << "\n";
    }
    if (ok)
        out << "The file system of " << printed(volume.device) << " is repaired or was clean.\n";
    else
        out << "The repair failed: the file system of " << printed(volume.device) << " is still not consistent.\n";
    mountAgain(card, out);
    return ok ? RepairOutcome::Repaired : RepairOutcome::Failed;
}

} // namespace diskprep
