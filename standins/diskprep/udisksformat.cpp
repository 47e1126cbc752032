#include "standins/diskprep/udisks.h"

#include "platform/cardfilesystem.h"
#include "standins/diskprep/printed.h"
#include "standins/diskprep/target.h"
#include "standins/diskprep/udisksinternal.h"

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace diskprep {

namespace {

enum class FormatEnd {
    Done,        // the service formatted the card, on its medium
    Unanswered,  // the call was ended without a reply and the service let
                 // the block go: what it did is told by the card alone
    Failed,      // the service refused or failed (reply), or its job on the
                 // card did not end within formatJobMs, or the service left
    AnotherCard, // another card came into the slot: nothing more of ours
                 // was done on it, a job of the format on it was cancelled
};

// How long the Format call's reply is awaited (VELMOR_DISKPREP_FORMAT_CALL_MS
// shortens it for tests), before the call is ended.
int formatCallMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariable("VELMOR_DISKPREP_FORMAT_CALL_MS").toInt(&ok);
    return ok && ms > 0 ? ms : formatMs;
}

// How long the service is watched once a Format call was ended, for a job
// or a change of the card that it may still begin (VELMOR_DISKPREP_LET_GO_MS
// sets it for tests): the call is over for it only once nothing of it moved
// for this long. Once polkit grants its check the service wipes the card,
// then waits up to 20 s for udev's word on that and up to 20 s more for the
// block to read empty, and only then starts its job: all that is silent.
int letGoMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariable("VELMOR_DISKPREP_LET_GO_MS").toInt(&ok);
    return ok && ms > 0 ? ms : 45000;
}

// Block.Format, on the connection named name, followed to its end. While the
// call waits for its reply the service's jobs on the card and the card's
// medium are watched. At the call's bound, or when another card comes into
// the slot, the connection is closed: the call ends for the service (polkit
// closes a password prompt it opened for it), a job of it on another card
// is cancelled, and the service is followed until it lets the block go: a
// job is waited for however long the card takes. The card is judged by the
// caller, from the card (Unanswered): silence proves nothing. reply: the
// call's own answer, when one came.
FormatEnd formatFollowed(const Card &card, const QString &name, const MeantCard &meant, const QVariantMap &options,
                         QTextStream &out, QDBusMessage *reply)
{
    const QString typeBefore = card.property(blockInterface, QStringLiteral("IdType")).toString();
    const QString uuidBefore = card.property(blockInterface, QStringLiteral("IdUUID")).toString();
    QDBusMessage message = QDBusMessage::createMethodCall(service, card.path(), blockInterface, QStringLiteral("Format"));
    message.setArguments({QStringLiteral("vfat"), options});
    message.setInteractiveAuthorizationAllowed(true);
    bool ended = false;
    bool changed = false;
    QStringList seen;
    bool serviceThere = true;
    const auto watch = [&] {
        for (const QString &job : jobsOn(card, &serviceThere)) {
            if (!seen.contains(job)) {
                seen << job;
                out << "job " << printed(job) << "\n";
                out.flush();
            }
        }
        if (!changed && mediumChanged(card, meant))
            changed = true;
    };
    {
        QDBusConnection own(name);
        // The call's own time-out is the bound below, after which it is ended.
        QDBusPendingCall pending = own.asyncCall(message, formatCallMs() + callMs);
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            watch();
            if (changed)
                loop.quit();
        });
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start(250);
        bound.start(formatCallMs());
        if (!pending.isFinished())
            loop.exec();
        ended = !pending.isFinished();
        if (!ended)
            *reply = pending.reply();
    }
    QDBusConnection::disconnectFromBus(name);
    if (!ended && !changed) {
        watch();
        if (!changed)
            return failed(*reply) ? FormatEnd::Failed : FormatEnd::Done;
    }
    if (ended && !changed)
        out << "The disk service did not answer within " << formatCallMs() / 1000.0 << " s; the call is ended and "
            << printed(card.path()) << " followed\n";
    else
        out << "Another card came into the slot during the format; the call is ended\n";
    out.flush();

    // Followed until the service lets the block go: no job of it on the
    // block, and nothing of the card moving, for letGoMs.
    QElapsedTimer clock, quiet;
    clock.start();
    quiet.start();
    QString lastType = typeBefore, lastUuid = uuidBefore;
    for (;;) {
        const int before = seen.size();
        const bool wasChanged = changed;
        watch();
        const QStringList now = jobsOn(card, &serviceThere);
        if (changed && !now.isEmpty())
            cancelJobs(card, now, out);
        if (!serviceThere) {
            out << "the disk service left the bus while it formatted the card\n";
            return changed ? FormatEnd::AnotherCard : FormatEnd::Failed;
        }
        const QString type = card.property(blockInterface, QStringLiteral("IdType")).toString();
        const QString uuid = card.property(blockInterface, QStringLiteral("IdUUID")).toString();
        if (!now.isEmpty() || seen.size() != before || changed != wasChanged || type != lastType || uuid != lastUuid)
            quiet.restart();
        lastType = type;
        lastUuid = uuid;
        if (now.isEmpty() && quiet.elapsed() >= letGoMs())
            break;
        if (clock.elapsed() > formatJobMs) {
            out << "the disk service's job on the card did not end within " << formatJobMs / 60000 << " minutes\n";
            return changed ? FormatEnd::AnotherCard : FormatEnd::Failed;
        }
        QThread::msleep(250);
    }
    if (changed)
        return FormatEnd::AnotherCard;
    if (!seen.isEmpty())
        out << "The disk service's work on the card ended: " << printed(seen.join(QStringLiteral(", "))) << "\n";
    return FormatEnd::Unanswered;
}

} // namespace

QString fatLabelRefusal(const QString &label)
{
    if (label.size() > 11)
        return QStringLiteral("the label \"") + label + QStringLiteral("\" is longer than 11 characters");
    static const QString forbidden = QStringLiteral("*?.,;:/\\|+=<>[]\"");
    for (const QChar c : label) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || forbidden.contains(c))
            return QStringLiteral("the label \"") + label
                   + QStringLiteral("\" holds a character that a FAT label made here cannot hold");
    }
    return QString();
}

bool refusedBeforeAnyChange(const QString &errorName, const QString &errorMessage)
{
    // NotAuthorized, NotAuthorizedCanObtain, NotAuthorizedDismissed: its
    // polkit check, made before the wipe.
    if (errorName.startsWith(notAuthorized))
        return true;
    // The bus's, for a call that reached no handler of the service.
    static const QStringList undelivered{QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
                                         QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                         QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                         QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")};
    if (undelivered.contains(errorName))
        return true;
    // The service's other refusals before the wipe share their names with
    // failures after it: they are told by their own words.
    static const QList<QPair<QString, QString>> beforeTheWipe{
        {QStringLiteral("org.freedesktop.UDisks2.Error.NotSupported"), QStringLiteral("Creation of file system type ")},
        {QStringLiteral("org.freedesktop.UDisks2.Error.NotSupported"),
         QStringLiteral("This partition cannot be modified because it contains a partition table")},
        {QStringLiteral("org.freedesktop.UDisks2.Error.Failed"), QStringLiteral("Error checking authorization: ")}};
    for (const auto &[name, words] : beforeTheWipe) {
        if (errorName == name && errorMessage.startsWith(words))
            return true;
    }
    return false;
}

int formatThroughUdisks(const platform::Volume &volume, const QString &label, QTextStream &out)
{
    // Nothing of this program stays on the card: its working folder neither.
    if (::chdir("/") != 0) {
        out << "not formatted: cannot leave the working folder\n";
        return Refused;
    }
    QString why = fatLabelRefusal(label);
    std::optional<Card> found;
    if (why.isEmpty())
        found = findCard(volume, true, &why);
    const MeantCard meant = meantCard(volume);
    if (why.isEmpty())
        why = anotherCard(*found, meant);
    // The connection of the Format call, which polkit is asked on, and
    // which is closed to end the call.
    // It closes only once no copy of it is left: none is kept.
    const QString name = QStringLiteral("velmor-format-%1").arg(::getpid());
    const auto closed = qScopeGuard([&name] { QDBusConnection::disconnectFromBus(name); });
    if (why.isEmpty()) {
        const QDBusConnection own = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
        why = own.isConnected() ? authorisationRefusal(own, volume, QStringLiteral("format"), out)
                                : QStringLiteral("no connection to the system bus: ") + own.lastError().message();
    }
    // polkit may have waited for the owner: the card is read again.
    if (why.isEmpty())
        why = anotherCard(*found, meant);
    if (!why.isEmpty()) {
        out << "not formatted, card untouched: " << printed(why) << "\n";
        return Refused;
    }
    const Card &card = *found;
    if (!unmount(card, volume, out, &why)) {
        out << "not formatted, card untouched: " << printed(why) << "\n";
        return Refused;
    }
    // From the unmount on, a card changed in the slot is not ours to mount
    // or write, and the owner's card may have been written to as it left.
    const auto anotherCardNow = [&](const QString &detail) {
        out << "format failed, the card in the reader may be erased: " << printed(detail) << "\n";
        return Failed;
    };
    why = anotherCard(card, meant);
    if (!why.isEmpty())
        return anotherCardNow(why);

    QVariantMap options = interactive();
    if (!label.isEmpty())
        options.insert(QStringLiteral("label"), label);
    options.insert(QStringLiteral("update-partition-type"), true);
    out << "Formatting " << printed(volume.device) << " as FAT32, label \"" << printed(label) << "\"\n";
    out.flush();
    const Identity before = identityOf(card);
    QDBusMessage formatted;
    const FormatEnd end = formatFollowed(card, name, meant, options, out, &formatted);
    if (end == FormatEnd::AnotherCard)
        return anotherCardNow(anotherCard(card, meant));
    if (end == FormatEnd::Failed) {
        if (refusedBeforeAnyChange(formatted.errorName(), formatted.errorMessage())) {
            mountAgain(card, out);
            out << "not formatted, card untouched: " << printed(errorText(formatted)) << "\n";
            return Refused;
        }
        out << "format failed, the card may be erased: " << printed(errorText(formatted)) << "\n";
        return Failed;
    }
    Identity id;
    if (end == FormatEnd::Unanswered) {
        // Nothing the service said tells what it did: the card does. Its
        // Mount waits behind its Format, so that what is read after it is
        // what the Format left. Another card is not mounted.
        if (mediumChanged(card, meant))
            return anotherCardNow(anotherCard(card, meant));
        if (!mountAgain(card, out, formatMs)) {
            out << "format failed, the card may be erased: the disk service's call ended unanswered, and the card "
                   "could not be mounted back to be read\n";
            return Failed;
        }
        // What the service shows follows udev's word, which may come late,
        // and the kernel mounts a card whose signatures were wiped: only a
        // probe of udev's made now tells what the card holds.
        const CardProbe probe = probeAfter(quint64(card.device()), [&card] {
            const QDBusMessage reply = card.call(blockInterface, QStringLiteral("Rescan"), {interactive()});
            return failed(reply) ? QStringLiteral("the disk service's Rescan failed: ") + errorText(reply) : QString();
        }, platform::probeBoundMs());
        if (mediumChanged(card, meant))
            return anotherCardNow(anotherCard(card, meant));
        if (!probe.probed) {
            out << "format failed, the card may be erased: the disk service's call ended unanswered, and nothing "
                   "proves the card's file system: " << printed(probe.why) << "\n";
            return Failed;
        }
        out << probedLine(probe.found) << "\n";
        id = {probe.found.type, probe.found.version, probe.found.label, probe.found.uuid};
        if (id.type == before.type && id.uuid == before.uuid) {
            out << "format failed, the card may be erased: the disk service's call ended unanswered; the card reads "
                   "as before (" << printed(id.type) << " " << printed(id.uuid) << "), which does not tell that nothing was written\n";
            return Failed;
        }
        if (id.uuid.isEmpty()) {
            out << "format failed, the card may be erased: the disk service's call ended unanswered, and udev finds "
                   "no file system on the card\n";
            return Failed;
        }
    } else {
        id = identityOf(card);
        if (mediumChanged(card, meant))
            return anotherCardNow(anotherCard(card, meant));
        mountAgain(card, out);
    }
    if (id.type != QLatin1String("vfat") || id.version != QLatin1String("FAT32")
        || id.label.compare(label, Qt::CaseInsensitive) != 0) {
        out << "format failed: the card holds " << printed(id.type) << " " << printed(id.version) << " labelled \""
            << printed(id.label) << "\", not FAT32 labelled \"" << printed(label) << "\"\n";
        return Failed;
    }
    out << "Quick format of " << printed(volume.root) << " complete, file system FAT32, label \""
        << printed(id.label) << "\", volume id " << printed(id.uuid) << "\n";
    return Done;
}

} // namespace diskprep
