#include "standins/diskprep/udisks.h"

#include "standins/diskprep/target.h"
#include "standins/diskprep/udisksinternal.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QMap>
#include <QTextStream>

#include <pwd.h>
#include <systemd/sd-login.h>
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

const QString loopInterface = QStringLiteral("org.freedesktop.UDisks2.Loop");
const QString partitionInterface = QStringLiteral("org.freedesktop.UDisks2.Partition");

// Whether this user set up the loop device of the service's object (its
// Loop's SetupByUID), or, for a partition, the loop device that holds its
// table. The service keeps 0 for a loop nobody set up through it, so root
// is never told by it (polkit grants root every action anyway).
bool setUpByCaller(const QDBusConnection &bus, const QString &object)
{
    const auto loopOfCaller = [&bus](const QString &path) {
        bool known = false;
        const uint setUpBy = Card(bus, path, 0).property(loopInterface, QStringLiteral("SetupByUID")).toUInt(&known);
        return known && setUpBy != 0 && setUpBy == ::getuid();
    };
    if (loopOfCaller(object))
        return true;
    const QString table =
        Card(bus, object, 0).property(partitionInterface, QStringLiteral("Table")).value<QDBusObjectPath>().path();
    return !table.isEmpty() && table != QLatin1String("/") && loopOfCaller(table);
}

// Where the card's device stands for the service's polkit checks, read as
// the service reads it: whether this user set it up through the service,
// its block's HintSystem, whether logind runs (its seats folder), the seat
// of the block's drive, and whether this user has an active session there
// (sd-login). A block the service does not resolve has no drive.
DeviceSeat deviceSeat(const QDBusConnection &bus, const platform::Volume &volume)
{
    DeviceSeat where;
    where.logind = ::access("/run/systemd/seats/", F_OK) == 0;
    const QString object = resolvedBlock(bus, volume.device);
    if (object.isEmpty())
        return where;
    where.setUpByCaller = setUpByCaller(bus, object);
    const Card block(bus, object, 0);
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

} // namespace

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
    // A format's call that ends unanswered is judged by a probe of udev's,
    // which the service's Rescan asks for: one action of one form, whatever
    // the device and its seat.
    if (what == QLatin1String("format"))
        actions << QStringLiteral("org.freedesktop.udisks2.rescan");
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

QString udisksAction(const QString &action, const DeviceSeat &where)
{
    const QString named = QStringLiteral("org.freedesktop.udisks2.") + action;
    // The service asks whether the caller set the device up before it
    // looks at anything else.
    if (where.setUpByCaller)
        return named;
    if (where.system)
        return named + QStringLiteral("-system");
    // Without logind every device counts as on the caller's seat.
    if (where.logind && (where.seat.isEmpty() || !where.userActiveOnSeat))
        return named + QStringLiteral("-other-seat");
    return named;
}

} // namespace diskprep
