#include "standins/diskprep/udisks.h"

#include "standins/diskprep/target.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTextStream>
#include <QThread>
#include <QScopeGuard>

#include <optional>
#include <pwd.h>
#include <systemd/sd-login.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// polkit's subject of a check: (sa{sv}).
struct PolkitSubject {
    QString kind;
    QVariantMap details;
};
Q_DECLARE_METATYPE(PolkitSubject)

QDBusArgument &operator<<(QDBusArgument &argument, const PolkitSubject &subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PolkitSubject &subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

namespace diskprep {

namespace {

const QString service = QStringLiteral("org.freedesktop.UDisks2");
const QString managerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString blockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString notAuthorized = QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized");
const QString alreadyMounted = QStringLiteral("org.freedesktop.UDisks2.Error.AlreadyMounted");

// Quick calls (properties, unmount, mount), and the repair and the Format
// call's reply. A format is not bounded by its call: a slow card (or a
// password prompt before it) takes longer, and the service's job on the
// card is followed to its end instead, within formatJobMs. The preparer's
// bound on the whole program is longer than these together.
constexpr int callMs = 60000;
constexpr int formatMs = 240000;
constexpr qint64 formatJobMs = 3LL * 3600 * 1000;
const QString jobInterface = QStringLiteral("org.freedesktop.UDisks2.Job");

// Options every call carries: the user may be asked to authorise it where
// the session is not active and a polkit agent runs.
QVariantMap interactive()
{
    return {{QStringLiteral("auth.no_user_interaction"), false}};
}

bool serviceOnBus(const QDBusConnection &bus, const QString &name)
{
    QDBusConnectionInterface *names = bus.interface();
    return names
           && (names->isServiceRegistered(name).value() || names->activatableServiceNames().value().contains(name));
}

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

QString errorText(const QDBusMessage &reply)
{
    return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

bool failed(const QDBusMessage &reply)
{
    return reply.type() != QDBusMessage::ReplyMessage;
}

// Where the device numbered device is mounted in this process's view, from
// /proc/self/mountinfo itself: the volume list shows one mount per device.
QSet<QString> mountsOfDevice(dev_t device)
{
    QSet<QString> points;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return points;
    const QString wanted = QStringLiteral("%1:%2").arg(major(device)).arg(minor(device));
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() > 4 && f.at(2) == wanted)
            points.insert(platform::decodeMountField(f.at(4)));
    }
    return points;
}

// The device number of the file system at root, read without following a
// link there.
std::optional<dev_t> deviceAtRoot(const QString &root)
{
    struct stat info {};
    if (::lstat(noFollowPath(root).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return info.st_dev;
}

// Finds the card's block object and checks everything that could make the
// format or the repair fail before anything changes; why says what stands
// in the way.
std::optional<Card> findCard(const platform::Volume &volume, bool formatting, QString *why)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        *why = QStringLiteral("no system bus: ") + bus.lastError().message();
        return std::nullopt;
    }
    if (!serviceOnBus(bus, service)) {
        *why = QStringLiteral("the disk service (udisks2) is not on the system bus");
        return std::nullopt;
    }
    const std::optional<dev_t> atRoot = deviceAtRoot(volume.root);
    if (!atRoot) {
        *why = QStringLiteral("the card's root is no longer its folder: ") + volume.root;
        return std::nullopt;
    }
    struct stat node {};
    if (volume.device.isEmpty() || ::stat(QFile::encodeName(volume.device).constData(), &node) != 0
        || !S_ISBLK(node.st_mode) || node.st_rdev != *atRoot) {
        *why = QStringLiteral("the device at ") + volume.root + QStringLiteral(" is not ") + volume.device;
        return std::nullopt;
    }

    QDBusMessage resolve = QDBusMessage::createMethodCall(service, managerPath, QStringLiteral("org.freedesktop.UDisks2.Manager"),
                                                          QStringLiteral("ResolveDevice"));
    resolve.setArguments({QVariantMap{{QStringLiteral("path"), volume.device}}, QVariantMap()});
    const QDBusMessage resolved = bus.call(resolve, QDBus::Block, callMs);
    QList<QDBusObjectPath> objects;
    if (!failed(resolved) && !resolved.arguments().isEmpty())
        objects = qdbus_cast<QList<QDBusObjectPath>>(resolved.arguments().constFirst());
    if (objects.size() != 1) {
        *why = QStringLiteral("the disk service does not know ") + volume.device
               + (failed(resolved) ? QStringLiteral(" (") + errorText(resolved) + QLatin1Char(')') : QString());
        return std::nullopt;
    }
    Card card(bus, objects.constFirst().path(), *atRoot);
    if (card.property(blockInterface, QStringLiteral("DeviceNumber")).toULongLong() != quint64(*atRoot)) {
        *why = QStringLiteral("the disk service's ") + card.path() + QStringLiteral(" is not the device at ")
               + volume.root;
        return std::nullopt;
    }
    if (card.property(blockInterface, QStringLiteral("HintSystem")).toBool()) {
        *why = QStringLiteral("the disk service counts ") + volume.device + QStringLiteral(" as a system device");
        return std::nullopt;
    }
    if (card.property(blockInterface, QStringLiteral("ReadOnly")).toBool()) {
        *why = volume.device + QStringLiteral(" is read-only");
        return std::nullopt;
    }
    const std::optional<QSet<QString>> points = card.mountPoints();
    if (!points) {
        *why = QStringLiteral("the disk service sees no file system on ") + volume.device;
        return std::nullopt;
    }
    const QSet<QString> here{QFile::decodeName(noFollowPath(volume.root))};
    if (*points != here || mountsOfDevice(*atRoot) != here) {
        *why = volume.device + QStringLiteral(" is mounted elsewhere as well: ")
               + (mountsOfDevice(*atRoot) | *points).values().join(QStringLiteral(", "));
        return std::nullopt;
    }
    if (formatting) {
        const qint64 size = qint64(card.property(blockInterface, QStringLiteral("Size")).toULongLong());
        if (size < SmallestFat32Card) {
            *why = QStringLiteral("the card holds %1 bytes: below 512 MiB the format would not be FAT32").arg(size);
            return std::nullopt;
        }
    }
    return card;
}

// polkit's answer to one check.
enum class PolkitAnswer {
    Granted,
    Challenge,  // obtainable: the user may authenticate for it
    Refused,
    NoAnswer,   // a prompt left open past its bound
    Unknown,    // the check itself failed
};

// How long an owner's password prompt may stay open before it counts as a
// refusal; VELMOR_DISKPREP_PROMPT_MS sets it for tests.
int promptMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VELMOR_DISKPREP_PROMPT_MS", &ok);
    return ok && ms > 0 ? ms : PromptBoundMs;
}

// Asks polkit whether this process may do action (without interaction, or
// with it: then an agent may ask the user, for up to promptMs). A prompt
// still open at its bound is cancelled: polkit closes it.
PolkitAnswer askPolkit(const QDBusConnection &bus, const QString &action, bool interaction, QString *error)
{
    const QString polkit = QStringLiteral("org.freedesktop.PolicyKit1");
    const QString authority = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
    const QString authorityInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
    qDBusRegisterMetaType<PolkitSubject>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QString cancellation = QStringLiteral("velmor-diskprep-%1").arg(::getpid());
    QDBusMessage check = QDBusMessage::createMethodCall(polkit, authority, authorityInterface,
                                                        QStringLiteral("CheckAuthorization"));
    const PolkitSubject subject{QStringLiteral("system-bus-name"), {{QStringLiteral("name"), bus.baseService()}}};
    // Flag 1: the user may be asked.
    check.setArguments({QVariant::fromValue(subject), action, QVariant::fromValue(QMap<QString, QString>()),
                        interaction ? 1u : 0u, interaction ? cancellation : QString()});
    const QDBusMessage reply = bus.call(check, QDBus::Block, interaction ? promptMs() : callMs);
    if (interaction && reply.type() == QDBusMessage::ErrorMessage
        && (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"))) {
        QDBusMessage cancel = QDBusMessage::createMethodCall(polkit, authority, authorityInterface,
                                                             QStringLiteral("CancelCheckAuthorization"));
        cancel.setArguments({cancellation});
        bus.call(cancel, QDBus::Block, callMs);
        return PolkitAnswer::NoAnswer;
    }
    if (failed(reply) || reply.arguments().isEmpty()) {
        *error = errorText(reply);
        return PolkitAnswer::Unknown;
    }
    const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
    bool authorised = false, challenge = false;
    QMap<QString, QString> details;
    result.beginStructure();
    result >> authorised >> challenge >> details;
    result.endStructure();
    if (authorised)
        return PolkitAnswer::Granted;
    return challenge ? PolkitAnswer::Challenge : PolkitAnswer::Refused;
}

// Whether the card's mount is one the disk service made for this user: its
// folder of this user's mounts (/media/USER or /run/media/USER). Unmounting
// any other mount needs more of polkit.
bool ownMount(const platform::Volume &volume)
{
    const struct passwd *user = ::getpwuid(::getuid());
    if (!user)
        return false;
    const QString name = QFile::decodeName(user->pw_name);
    const QString parent = QFileInfo(QFile::decodeName(noFollowPath(volume.root))).path();
    return parent == QLatin1String("/media/") + name || parent == QLatin1String("/run/media/") + name;
}

// polkit's actions whose grant an earlier program found that polkit does
// not keep (VELMOR_CARD_NOT_KEPT, separated by commas): the owner is not
// asked for them again.
QStringList toldNotKept()
{
    return qEnvironmentVariable("VELMOR_CARD_NOT_KEPT").split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Where the card's device stands for the service's polkit checks, read as
// the service reads it: its block's HintSystem, whether logind runs (its
// seats folder), the seat of the block's drive, and whether this user has
// an active session there (sd-login). A block the service does not resolve
// has no drive.
DeviceSeat deviceSeat(const QDBusConnection &bus, const platform::Volume &volume)
{
    DeviceSeat where;
    where.logind = ::access("/run/systemd/seats/", F_OK) == 0;
    QDBusMessage resolve = QDBusMessage::createMethodCall(service, managerPath, QStringLiteral("org.freedesktop.UDisks2.Manager"),
                                                          QStringLiteral("ResolveDevice"));
    resolve.setArguments({QVariantMap{{QStringLiteral("path"), volume.device}}, QVariantMap()});
    const QDBusMessage resolved = bus.call(resolve, QDBus::Block, callMs);
    QList<QDBusObjectPath> objects;
    if (!failed(resolved) && !resolved.arguments().isEmpty())
        objects = qdbus_cast<QList<QDBusObjectPath>>(resolved.arguments().constFirst());
    if (objects.size() != 1)
        return where;
    const Card block(bus, objects.constFirst().path(), 0);
    where.system = block.property(blockInterface, QStringLiteral("HintSystem")).toBool();
    const QString drive = block.property(blockInterface, QStringLiteral("Drive")).value<QDBusObjectPath>().path();
    if (drive.isEmpty() || drive == QLatin1String("/"))
        return where;
    const Card driveObject(bus, drive, 0);
    where.seat = driveObject.property(QStringLiteral("org.freedesktop.UDisks2.Drive"), QStringLiteral("Seat")).toString();
    if (!where.seat.isEmpty())
        where.userActiveOnSeat = sd_uid_is_on_seat(::getuid(), 1, where.seat.toUtf8().constData()) > 0;
    return where;
}

// Asks polkit, before the card is unmounted, for everything doing what
// (a format or a repair) needs: modifying the device, mounting it back,
// and unmounting a mount that is not the user's own, each as the service
// asks it for this device (udisksAction). Each must be granted
// or obtainable; each that needs the user to authenticate is asked now,
// one after the other, while the card is still mounted, and anything but a
// grant is a refusal. A grant that polkit does not keep (asked again right
// after it, without interaction, it is a challenge again) would have the
// service ask once more inside its own call, with the card unmounted: that
// is a refusal too, said on a line of its own ("grant not kept: ACTION")
// so that the next program does not ask for it again. Asked on bus, the
// connection that then makes the service's call: polkit keeps a grant for
// the caller it gave it to. "" when everything may go on; no polkit: the
// service decides alone.
QString authorisationRefusal(const QDBusConnection &bus, const platform::Volume &volume, const QString &what,
                             QTextStream &out)
{
    if (!serviceOnBus(bus, QStringLiteral("org.freedesktop.PolicyKit1")))
        return QString();
    // Each as the service will ask it for this device and this caller.
    const DeviceSeat where = deviceSeat(bus, volume);
    QStringList actions{udisksAction(QStringLiteral("modify-device"), where)};
    if (!ownMount(volume))
        actions << QStringLiteral("org.freedesktop.udisks2.filesystem-unmount-others");
    actions << udisksAction(QStringLiteral("filesystem-mount"), where);
    const QString refused = QStringLiteral("not authorised to ") + what + QStringLiteral(" the card (");
    QStringList challenged;
    QString error;
    for (const QString &action : qAsConst(actions)) {
        switch (askPolkit(bus, action, false, &error)) {
        case PolkitAnswer::Granted: break;
        case PolkitAnswer::Challenge: challenged << action; break;
        case PolkitAnswer::Refused: return refused + action + QLatin1Char(')');
        case PolkitAnswer::NoAnswer:
        case PolkitAnswer::Unknown: return QStringLiteral("the authorisation could not be checked: ") + error;
        }
    }
    const QStringList notKept = toldNotKept();
    for (const QString &action : qAsConst(challenged)) {
        if (notKept.contains(action))
            return refused + action + QStringLiteral(": polkit does not keep the owner's grant, not asked again)");
        switch (askPolkit(bus, action, true, &error)) {
        case PolkitAnswer::Granted: break;
        case PolkitAnswer::NoAnswer:
            return QStringLiteral("no answer to the authorisation prompt within %1 s (%2)")
                .arg(promptMs() / 1000.0)
                .arg(action);
        case PolkitAnswer::Unknown: return QStringLiteral("the authorisation could not be checked: ") + error;
        case PolkitAnswer::Challenge:
        case PolkitAnswer::Refused: return refused + action + QStringLiteral(": no authentication)");
        }
        if (askPolkit(bus, action, false, &error) != PolkitAnswer::Granted) {
            out << "grant not kept: " << action << "\n";
            return refused + action
                   + QStringLiteral(": polkit does not keep the owner's grant, and the disk service would ask "
                                    "again with the card unmounted)");
        }
    }
    return QString();
}

// Mounts the card again; a card the desktop mounted first is mounted.
// Whether it is mounted now. The service serves the Mount only once no
// other call of it works on the block: timeoutMs bounds that wait too.
bool mountAgain(const Card &card, QTextStream &out, int timeoutMs = callMs)
{
    const QDBusMessage reply = card.call(filesystemInterface, QStringLiteral("Mount"), {interactive()}, timeoutMs);
    if (!failed(reply)) {
        out << "mounted at " << reply.arguments().value(0).toString() << "\n";
        return true;
    }
    if (reply.errorName() == alreadyMounted) {
        out << "mounted by the desktop already\n";
        return true;
    }
    out << "not mounted again (" << errorText(reply) << "); the desktop mounts it when it comes back\n";
    return false;
}

// Unmounts the card, never forced, and confirms it is mounted nowhere; false
// with why when it is still mounted, mounted again where it was when the
// unmount went through but did not leave it unmounted everywhere.
bool unmount(const Card &card, const platform::Volume &volume, QTextStream &out, QString *why)
{
    out << "Unmounting " << volume.root << " (" << volume.device << ")\n";
    out.flush();
    const QDBusMessage reply = card.call(filesystemInterface, QStringLiteral("Unmount"), {interactive()});
    if (failed(reply))
        *why = QStringLiteral("the card could not be unmounted: ") + errorText(reply);
    const std::optional<QSet<QString>> points = card.mountPoints();
    const QSet<QString> mounts = mountsOfDevice(card.device());
    if (!failed(reply) && points && points->isEmpty() && mounts.isEmpty())
        return true;
    if (!failed(reply))
        *why = volume.device + QStringLiteral(" is still mounted: ")
               + (mounts | points.value_or(QSet<QString>())).values().join(QStringLiteral(", "));
    if (points.value_or(QSet<QString>()).isEmpty())
        mountAgain(card, out);
    return false;
}

// The block's identity as the service reads it after a format, once it is
// there: the service may publish it a moment after the call returns.
struct Identity {
    QString type, version, label, uuid;
};

Identity identityOf(const Card &card)
{
    Identity id;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        id.type = card.property(blockInterface, QStringLiteral("IdType")).toString();
        id.version = card.property(blockInterface, QStringLiteral("IdVersion")).toString();
        id.label = card.property(blockInterface, QStringLiteral("IdLabel")).toString();
        id.uuid = card.property(blockInterface, QStringLiteral("IdUUID")).toString();
        if (!id.type.isEmpty() || clock.elapsed() > 10000)
            return id;
        QThread::msleep(200);
    }
}

// The card the caller means: the one the update recognised, as it tells
// the program in its environment, else the card as listed when the
// program started (before its ENTER).
struct MeantCard {
    QString medium, uuid, label;
};

MeantCard meantCard(const platform::Volume &listed)
{
    MeantCard meant{listed.medium, listed.uuid, listed.label};
    if (qEnvironmentVariableIsSet("VELMOR_CARD_MEDIUM"))
        meant.medium = qEnvironmentVariable("VELMOR_CARD_MEDIUM");
    if (qEnvironmentVariableIsSet("VELMOR_CARD_UUID"))
        meant.uuid = qEnvironmentVariable("VELMOR_CARD_UUID");
    if (qEnvironmentVariableIsSet("VELMOR_CARD_LABEL"))
        meant.label = qEnvironmentVariable("VELMOR_CARD_LABEL");
    return meant;
}

// Why the card in the slot now is not the one meant ("" when it is): a card
// reader keeps its device, its number and the service's object when its
// card is changed, and the card is told by its medium (platform::onMediumOf),
// read again whenever it is asked.
QString anotherCard(const Card &card, const MeantCard &meant)
{
    platform::Volume now;
    now.medium = platform::mediumOfDevice(quint64(card.device()));
    now.uuid = card.property(blockInterface, QStringLiteral("IdUUID")).toString();
    platform::CardIdentity known;
    known.medium = meant.medium;
    if (!meant.uuid.isEmpty())
        known.uuids << meant.uuid;
    if (platform::onMediumOf(known, now))
        return QString();
    return QStringLiteral("another card is in the slot (medium ") + now.medium + QStringLiteral(", identity ")
           + now.uuid + QStringLiteral(") than the one meant (medium ") + meant.medium + QStringLiteral(", identity ")
           + meant.uuid + QStringLiteral(", label \"") + meant.label + QStringLiteral("\")");
}

// Whether the slot holds another medium than the card meant, where its
// medium is known: while the service formats it, the card's file system
// and its identity change, its medium does not.
bool mediumChanged(const Card &card, const MeantCard &meant)
{
    return !meant.medium.isEmpty() && platform::mediumOfDevice(quint64(card.device())) != meant.medium;
}

// The service's jobs that work on the card's block now.
QStringList jobsOn(const Card &card, bool *serviceThere)
{
    QStringList jobs;
    QDBusMessage list = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/UDisks2"),
                                                       QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                       QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = card.bus().call(list, QDBus::Block, callMs);
    *serviceThere = !failed(reply) && !reply.arguments().isEmpty();
    if (!*serviceThere)
        return jobs;
    const QDBusArgument objects = reply.arguments().constFirst().value<QDBusArgument>();
    objects.beginMap();
    while (!objects.atEnd()) {
        QDBusObjectPath path;
        objects.beginMapEntry();
        objects >> path;
        objects.beginMap();
        while (!objects.atEnd()) {
            QString interface;
            QVariantMap properties;
            objects.beginMapEntry();
            objects >> interface >> properties;
            objects.endMapEntry();
            if (interface != jobInterface)
                continue;
            const QVariant on = properties.value(QStringLiteral("Objects"));
            const QList<QDBusObjectPath> paths = on.canConvert<QDBusArgument>()
                                                     ? qdbus_cast<QList<QDBusObjectPath>>(on.value<QDBusArgument>())
                                                     : on.value<QList<QDBusObjectPath>>();
            for (const QDBusObjectPath &object : paths) {
                if (object.path() == card.path())
                    jobs << path.path() + QLatin1Char(' ') + properties.value(QStringLiteral("Operation")).toString();
            }
        }
        objects.endMap();
        objects.endMapEntry();
    }
    objects.endMap();
    return jobs;
}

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

// Cancels the service's jobs on the card.
void cancelJobs(const Card &card, const QStringList &jobs, QTextStream &out)
{
    for (const QString &job : jobs) {
        const QString path = job.section(QLatin1Char(' '), 0, 0);
        QDBusMessage cancel = QDBusMessage::createMethodCall(service, path, jobInterface, QStringLiteral("Cancel"));
        cancel.setArguments({QVariantMap()});
        const QDBusMessage reply = card.bus().call(cancel, QDBus::Block, callMs);
        out << "job " << job << (failed(reply) ? " not cancelled: " + errorText(reply) : QStringLiteral(" cancelled"))
            << "\n";
    }
    out.flush();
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
                out << "job " << job << "\n";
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
            << card.path() << " followed\n";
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
        out << "The disk service's work on the card ended: " << seen.join(QStringLiteral(", ")) << "\n";
    return FormatEnd::Unanswered;
}

// A repair or check that the service refused as not authorised looked at
// nothing: the card is mounted back, and the repair counts as not served.
// Another card that came into the slot meanwhile (polkit may have waited
// for the owner inside the call) is not mounted: that one is not ours.
std::optional<RepairOutcome> notAllowed(const QDBusMessage &reply, const Card &card, const MeantCard &meant,
                                        QTextStream &out)
{
    if (!failed(reply) || !reply.errorName().startsWith(notAuthorized))
        return std::nullopt;
    out << "not repaired, nothing checked: " << errorText(reply) << "\n";
    const QString why = anotherCard(card, meant);
    if (!why.isEmpty()) {
        out << "not mounted again: " << why << "\n";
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
        out << "not repaired: after the repair " << why
            << "; the repair may have written to the card now in the reader";
    else
        out << "not checked: after the check " << why << "; its verdict is not the card's";
    out << ", which is not mounted again\n";
    return true;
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

QString udisksAction(const QString &action, const DeviceSeat &where)
{
    const QString named = QStringLiteral("org.freedesktop.udisks2.") + action;
    if (where.system)
        return named + QStringLiteral("-system");
    // Without logind every device counts as on the caller's seat.
    if (where.logind && (where.seat.isEmpty() || !where.userActiveOnSeat))
        return named + QStringLiteral("-other-seat");
    return named;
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
        out << "not formatted, card untouched: " << why << "\n";
        return Refused;
    }
    const Card &card = *found;
    if (!unmount(card, volume, out, &why)) {
        out << "not formatted, card untouched: " << why << "\n";
        return Refused;
    }
    // From the unmount on, a card changed in the slot is not ours to mount
    // or write, and the owner's card may have been written to as it left.
    const auto anotherCardNow = [&](const QString &detail) {
        out << "format failed, the card in the reader may be erased: " << detail << "\n";
        return Failed;
    };
    why = anotherCard(card, meant);
    if (!why.isEmpty())
        return anotherCardNow(why);

    QVariantMap options = interactive();
    if (!label.isEmpty())
        options.insert(QStringLiteral("label"), label);
    options.insert(QStringLiteral("update-partition-type"), true);
    out << "Formatting " << volume.device << " as FAT32, label \"" << label << "\"\n";
    out.flush();
    const Identity before = identityOf(card);
    QDBusMessage formatted;
    const FormatEnd end = formatFollowed(card, name, meant, options, out, &formatted);
    if (end == FormatEnd::AnotherCard)
        return anotherCardNow(anotherCard(card, meant));
    if (end == FormatEnd::Failed) {
        if (refusedBeforeAnyChange(formatted.errorName(), formatted.errorMessage())) {
            mountAgain(card, out);
            out << "not formatted, card untouched: " << errorText(formatted) << "\n";
            return Refused;
        }
        out << "format failed, the card may be erased: " << errorText(formatted) << "\n";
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
        id = identityOf(card);
        if (mediumChanged(card, meant))
            return anotherCardNow(anotherCard(card, meant));
        if (id.type == before.type && id.uuid == before.uuid) {
            out << "format failed, the card may be erased: the disk service's call ended unanswered; the card reads "
                   "as before (" << id.type << " " << id.uuid << "), which does not tell that nothing was written\n";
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
        out << "format failed: the card holds " << id.type << " " << id.version << " labelled \"" << id.label
            << "\", not FAT32 labelled \"" << label << "\"\n";
        return Failed;
    }
    out << "Quick format of " << volume.root << " complete, file system FAT32, label \"" << id.label
        << "\", volume id " << id.uuid << "\n";
    return Done;
}

RepairOutcome repairThroughUdisks(const platform::Volume &volume, QTextStream &out)
{
    if (::chdir("/") != 0)
        return RepairOutcome::NotServed;
    // The repair removes a label that it could not write itself (a
    // code-page byte of a card labelled on another system), and the card
    // then comes back after its UUID, elsewhere: such a card is only read.
    QString why = fatLabelRefusal(volume.label);
    if (!why.isEmpty()) {
        out << "not repaired, the repair would remove the label: " << why << "\n";
        return RepairOutcome::NotServed;
    }
    const std::optional<Card> found = findCard(volume, false, &why);
    if (!found) {
        out << "not repaired: " << why << "\n";
        return RepairOutcome::NotServed;
    }
    const Card &card = *found;
    const MeantCard meant = meantCard(volume);
    why = anotherCard(card, meant);
    if (!why.isEmpty()) {
        out << "not checked, card untouched: " << why << "\n";
        return RepairOutcome::AnotherCard;
    }
    why = authorisationRefusal(card.bus(), volume, QStringLiteral("repair"), out);
    if (why.isEmpty())
        why = anotherCard(card, meant);
    if (!why.isEmpty()) {
        out << "not repaired, card untouched: " << why << "\n";
        return RepairOutcome::NotServed;
    }
    if (!unmount(card, volume, out, &why)) {
        out << "not repaired: " << why << "\n";
        return RepairOutcome::NotServed;
    }
    // The card may have been changed in its slot up to here: another card
    // is neither repaired nor mounted by this program.
    why = anotherCard(card, meant);
    if (!why.isEmpty()) {
        out << "not checked, card untouched: " << why << "\n";
        return RepairOutcome::AnotherCard;
    }
    out << "Repairing " << volume.device << "\n";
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
            out << "The repair reported: " << errorText(repaired) << "\n";
    }
    if (ok)
        out << "The file system of " << volume.device << " is repaired or was clean.\n";
    else
        out << "The repair failed: the file system of " << volume.device << " is still not consistent.\n";
    mountAgain(card, out);
    return ok ? RepairOutcome::Repaired : RepairOutcome::Failed;
}

} // namespace diskprep
