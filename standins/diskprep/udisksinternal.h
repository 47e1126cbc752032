// What the files of the disk service client share: the service's names
// and bounds, the card's block on it and what is asked of it, and polkit's
// refusal before the unmount. Only the client's own files include it; the
// rest of the program uses udisks.h.
//   udiskscard.cpp    the card and its block on the service
//   udiskspolkit.cpp  polkit, as the service will ask it
//   udisksformat.cpp  the format, followed to its end
//   udisksrepair.cpp  the disk check's repair
#pragma once

#include "platform/volumes.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <sys/types.h>
#include <utility>

class QTextStream;

namespace diskprep {

// The service's names and bounds.

inline const QString service = QStringLiteral("org.freedesktop.UDisks2");
inline const QString managerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
inline const QString blockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
inline const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
inline const QString notAuthorized = QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized");
inline const QString alreadyMounted = QStringLiteral("org.freedesktop.UDisks2.Error.AlreadyMounted");

// Quick calls (properties, unmount, mount), and the repair and the Format
// call's reply. A format is not bounded by its call: a slow card (or a
// password prompt before it) takes longer, and the service's job on the
// card is followed to its end instead, within formatJobMs. The preparer's
// bound on the whole program is longer than these together.
constexpr int callMs = 60000;
constexpr int formatMs = 240000;
constexpr qint64 formatJobMs = 3LL * 3600 * 1000;
inline const QString jobInterface = QStringLiteral("org.freedesktop.UDisks2.Job");

// The card and its block on the service (udiskscard.cpp).

// Options every call carries: the user may be asked to authorise it where
// the session is not active and a polkit agent runs.
QVariantMap interactive();

bool serviceOnBus(const QDBusConnection &bus, const QString &name);

// The card's block object on the service, and what a format asks of it.
class Card {
public:
    Card(QDBusConnection bus, QString path, dev_t device)
        : bus_(std::move(bus)), path_(std::move(path)), device_(device)
    {
    }

    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments,
                      int timeoutMs = callMs) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path_, interface, method);
        message.setArguments(arguments);
        message.setInteractiveAuthorizationAllowed(true);
        return bus_.call(message, QDBus::Block, timeoutMs);
    }

    QDBusConnection bus() const { return bus_; }

    // One property; an invalid QVariant when it cannot be read.
    QVariant property(const QString &interface, const QString &name) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path_, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
        message.setArguments({interface, name});
        const QDBusMessage reply = bus_.call(message, QDBus::Block, callMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariant();
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // The file system's mount points as the service knows them; none when
    // the device holds no file system it knows.
    std::optional<QSet<QString>> mountPoints() const
    {
        const QVariant value = property(filesystemInterface, QStringLiteral("MountPoints"));
        if (!value.isValid())
            return std::nullopt;
        QSet<QString> points;
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QByteArray point;
            argument >> point;
            // Each one ends in a NUL byte.
            while (point.endsWith('\0'))
                point.chop(1);
            points.insert(QFile::decodeName(point));
        }
        argument.endArray();
        return points;
    }

    QString path() const { return path_; }
    dev_t device() const { return device_; }

private:
    QDBusConnection bus_;
    QString path_;
    dev_t device_;
};

QString errorText(const QDBusMessage &reply);

bool failed(const QDBusMessage &reply);

// The service's block object for device, as its Manager resolves it; ""
// where it knows none (error: its answer, where the call failed).
QString resolvedBlock(const QDBusConnection &bus, const QString &device, QString *error = nullptr);

// Finds the card's block object and checks everything that could make the
// format or the repair fail before anything changes; why says what stands
// in the way.
std::optional<Card> findCard(const platform::Volume &volume, bool formatting, QString *why);

// Mounts the card again; a card the desktop mounted first is mounted.
// Whether it is mounted now. The service serves the Mount only once no
// other call of it works on the block: timeoutMs bounds that wait too.
bool mountAgain(const Card &card, QTextStream &out, int timeoutMs = callMs);

// Unmounts the card, never forced, and confirms it is mounted nowhere; false
// with why when it is still mounted, mounted again where it was when the
// unmount went through but did not leave it unmounted everywhere.
bool unmount(const Card &card, const platform::Volume &volume, QTextStream &out, QString *why);

// The block's identity as the service reads it after a format, once it is
// there: the service may publish it a moment after the call returns.
struct Identity {
    QString type, version, label, uuid;
};

Identity identityOf(const Card &card);

// The card the caller means: the one the update recognised, as it tells
// the program in its environment, else the card as listed when the
// program started (before its ENTER).
struct MeantCard {
    QString medium, uuid, label;
};

MeantCard meantCard(const platform::Volume &listed);

// Why the card in the slot now is not the one meant ("" when it is): a card
// reader keeps its device, its number and the service's object when its
// card is changed, and the card is told by its medium (platform::onMediumOf),
// read again whenever it is asked.
QString anotherCard(const Card &card, const MeantCard &meant);

// Whether the slot holds another medium than the card meant, where its
// medium is known: while the service formats it, the card's file system
// and its identity change, its medium does not.
bool mediumChanged(const Card &card, const MeantCard &meant);

// The service's jobs that work on the card's block now.
QStringList jobsOn(const Card &card, bool *serviceThere);

// Cancels the service's jobs on the card.
void cancelJobs(const Card &card, const QStringList &jobs, QTextStream &out);

// polkit (udiskspolkit.cpp).

// Asks polkit, before the card is unmounted, for everything doing what
// (a format or a repair) needs: modifying the device, mounting it back,
// and unmounting a mount that is not the user's own, each as the service
// asks it for this device (udisksAction), and for a format the service's
// rescan (org.freedesktop.udisks2.rescan, which has no other form). Each
// must be granted or obtainable; each that needs the user to authenticate is
// asked now, one after the other, while the card is still mounted, and
// anything but a grant is a refusal. A grant that polkit does not keep (asked again right
// after it, without interaction, it is a challenge again) would have the
// service ask once more inside its own call, with the card unmounted: that
// is a refusal too, said on a line of its own ("grant not kept: ACTION")
// so that the next program does not ask for it again. Asked on bus, the
// connection that then makes the service's call: polkit keeps a grant for
// the caller it gave it to. "" when everything may go on; no polkit: the
// service decides alone.
QString authorisationRefusal(const QDBusConnection &bus, const platform::Volume &volume, const QString &what,
                             QTextStream &out);

} // namespace diskprep
