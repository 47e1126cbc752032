// The program's update of real FAT cards, run against a real udisksd in the
// environment of tests/realcard/realcard (loop partitions mounted through
// FUSE in a private mount namespace): MemoryUpdater in this process, the
// format and disk check programs found through "windir". The whole update,
// the format's refusals, a format that fails after erasing or is killed
// before it, cards told by their medium and identity (a card changed in the
// slot at every step, the owner's card in another slot or put back after
// the format's unmount), the disk check's repair, and the update
// run by an ordinary user under polkit, with prompts left open or answered
// (this program started again as that user, with --owner-update and
// --owner-kept). Runs only inside realcard run, which sets REALCARD.
//
// Built with VELMOR_REALCARD_KERNEL (test_realcard_kernel), it holds the
// cases that need the kernel's own vfat, run by realcard run --kernel in a
// virtual machine on Debian's kernel: the whole update, a format that
// fails after the wipe and one killed before it, and the card put back
// after the format's unmount, with the owner's Persian-named files; and a
// card wiped while udisks and the kernel's vfat still show its file system,
// updated again, with a copy of it updated in another reader, and the way
// out followed to an update that finishes; and the bytes the whole update
// writes onto the card against the bare pipeline's.
#include "cards/detectinstalled.h"
#include "cards/modelupdate.h"
#include "core/utility.h"
#include "fixtures/cards/cardarchives.h"
#include "fixtures/cards/cardfiles.h"
#include "fixtures/cards/cardtree.h"
#include "operations/archivefilerestorecreator.h"
#include "operations/cardwaits.h"
#include "operations/ifileoperationfilecopier.h"
#include "operations/keptfiles.h"
#include "operations/keptsets.h"
#include "operations/memoryupdater.h"
#include "operations/sevenzipexearchivecreator.h"
#include "operations/unprovencard.h"
#include "operations/winformatmemorycardprepairer.h"
#include "platform/driveroot.h"
#include "platform/volumes.h"
#include "standins/service/standinthread.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace cardtree;

// Helpers marked [[maybe_unused]] serve cases that the kernel build leaves out.
namespace {

const QString Service = QStringLiteral("org.freedesktop.UDisks2");
const QString BlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
constexpr int CallTimeoutMs = 120000;

struct Run {
    int exitCode = -1;  // -1: it did not end normally
    QByteArray output;
};

Run runCommand(const QString &program, const QStringList &arguments, const QByteArray &input = {},
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(CallTimeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), process.readAllStandardOutput()};
}

Run realcard(const QStringList &arguments)
{
    return runCommand(qEnvironmentVariable("REALCARD"), arguments);
}

// The one line a verb prints (a device, a mount point); "" when it failed.
QString realcardLine(const QStringList &arguments)
{
    const Run run = realcard(arguments);
    return run.exitCode == 0 ? QString::fromUtf8(run.output).trimmed() : QString();
}

// The format or disk check program that the update runs, answering its
// request for ENTER.
[[maybe_unused]] Run systemProgram(const QString &name, const QStringList &arguments)
{
    return runCommand(qEnvironmentVariable("windir") + QStringLiteral("/system32/") + name, arguments, "\n");
}

// realcard info NAME as KEY=VALUE pairs; empty without a file system.
QMap<QString, QString> cardInfo(const QString &name)
{
    QMap<QString, QString> info;
    for (const QByteArray &line : realcard({"info", name}).output.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            info.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return info;
}

QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                  const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(Service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::systemBus().call(message, QDBus::Block, CallTimeoutMs);
}

QVariant udisksProperty(const QString &path, const QString &interface, const QString &name)
{
    const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The udisks object of a block device; "" when udisks has none.
QString blockObject(const QString &device)
{
    const QVariantMap spec{{QStringLiteral("path"), device}};
    const QDBusMessage reply = call(QStringLiteral("/org/freedesktop/UDisks2/Manager"),
                                    QStringLiteral("org.freedesktop.UDisks2.Manager"), QStringLiteral("ResolveDevice"),
                                    {spec, QVariantMap()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
    return paths.size() == 1 ? paths.first().path() : QString();
}

// A digest of the image's bytes, read in aligned blocks past its holes: a
// block of zeros counts as a hole does, so equal digests mean equal bytes
// however the file stores them.
[[maybe_unused]] QByteArray imageDigest(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    constexpr off_t blockSize = 1 << 16;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(qint64(size)));
    static char block[blockSize];
    static const char zeros[blockSize] = {};
    bool ok = size > 0;
    for (off_t at = ::lseek(fd, 0, SEEK_DATA); ok && at >= 0; at = ::lseek(fd, at, SEEK_DATA)) {
        at -= at % blockSize;
        const ssize_t n = ::pread(fd, block, sizeof block, at);
        ok = n > 0;
        if (ok && std::memcmp(block, zeros, size_t(n)) != 0) {
            hash.addData(QByteArray::number(qint64(at)) + ':');
            hash.addData(block, int(n));
        }
        at += blockSize;
    }
    ::close(fd);
    return ok ? hash.result() : QByteArray();
}

// A small installation of the older release, with a file that no format
// keeps (below a sound folder).
Tree olderRelease()
{
    return installation(QStringLiteral("Navngo")) << qMakePair(QStringLiteral("Navngo/Sound/OLD.WAV"),
                                                               QByteArray("old sound"));
}

Tree ownersFiles()
{
    Tree files{{"NOTES.TXT", "the owner's notes\r\n"}, {"OWNER/ROUTES.TXT", "home, work\r\n"}};
#ifdef VELMOR_REALCARD_KERNEL
    // Names that only the kernel's vfat makes (fusefat cannot).
    files << qMakePair(QStringLiteral("یادداشت.txt"), QByteArray("یادداشت های مالک\r\n"))
          << qMakePair(QStringLiteral("مسیرها/خانه تا کار.TXT"), QByteArray("home, work\r\n"));
#endif
    return files;
}

// The newer release below the installation folder: new names only, as
// FUSE's FAT writes new files reliably but not over old ones.
Tree newerRelease()
{
    return {{"Map/NEW.key", keyText(QStringLiteral("20240101000000"), QStringLiteral("1400h1"))},
            {"Data/ROADS.DAT", "the new roads"}};
}

// The files of tree that the card at root does not hold byte for byte.
QStringList differences(const QString &root, const Tree &tree)
{
    QStringList differ;
    for (const auto &entry : tree) {
        if (readFile(root + entry.first) != entry.second || !QFileInfo(root + entry.first).isFile())
            differ << entry.first;
    }
    return differ;
}

// The archives of the kept-files sets that are not back on their card.
QStringList pendingArchives()
{
    QStringList archives;
    for (const keptfiles::Pending &pending : keptfiles::pendingFolders())
        archives << pending.archive;
    return archives;
}

// The version of the one installation the recognition finds at root.
QString versionAt(const QString &root)
{
    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(root);
    const QString version = found.size() == 1 ? found.first()->InstalledVersion()
                                              : QString::number(found.size()) + QStringLiteral(" installations");
    qDeleteAll(found);
    return version;
}

// The format program at real, with a hook of the test (hookFormat) run at
// a given moment of it: the card can be changed in its slot there. The
// hook runs as root, whoever runs the program: the program asks for it
// ("go" in REALCARD_FORMAT_HOOK_DIR) and goes on once it ran ("done").
// Moments: "start" before the program starts, "enter" when it asks for its
// ENTER, "formatting" when it calls the disk service's Format, "job" when
// it sees the service's job on the card, "end" after it ended. What the
// program prints also goes to REALCARD_FORMAT_LOG, where that is set; its
// process id to format.pid in the hook's folder, where a hook may end it.
QByteArray formatWithHook(const QString &real)
{
    return "#!/bin/bash\n"
           "hook() { [ \"${REALCARD_FORMAT_HOOK_WHEN:-}\" = \"$1\" ] && [ ! -e \"$REALCARD_FORMAT_HOOK_DIR/go\" ] "
           "|| return 0\n"
           "  : > \"$REALCARD_FORMAT_HOOK_DIR/go\"\n"
           "  while [ ! -e \"$REALCARD_FORMAT_HOOK_DIR/done\" ]; do sleep 0.1; done; }\n"
           "hook start\n"
           "dir=\"$(mktemp -d)\"; mkfifo \"$dir/in\" \"$dir/out\"\n"
           "exec 4<>\"$dir/in\"\n"
           "'" + real.toUtf8() + "' \"$@\" <&4 >\"$dir/out\" 2>&1 &\n"
           "pid=$!\n"
           "[ -z \"${REALCARD_FORMAT_HOOK_DIR:-}\" ] || echo \"$pid\" > \"$REALCARD_FORMAT_HOOK_DIR/format.pid\"\n"
           "while IFS= read -r line; do\n"
           "  printf '%s\\n' \"$line\"\n"
           "  [ -z \"${REALCARD_FORMAT_LOG:-}\" ] || printf '%s\\n' \"$line\" >> \"$REALCARD_FORMAT_LOG\"\n"
           "  case \"$line\" in\n"
           "    'Press ENTER'*) hook enter; printf '\\n' >&4 ;;\n"
           "    'Formatting '*) hook formatting ;;\n"
           "    'job /'*format-mkfs) hook job ;;\n"
           "  esac\n"
           "done < \"$dir/out\"\n"
           "wait $pid; code=$?\n"
           "rm -rf \"$dir\"\n"
           "hook end\n"
           "exit $code\n";
}

// The demo's installation of the navigation software in one release (the
// shape scripts/demo makes: a program, a key file, two maps of 4 and 2 MB,
// 40 points-of-interest files and 60 skin files), its bytes drawn from seed.
[[maybe_unused]] Tree demoRelease(const QString &date, const QString &release, quint32 seed)
{
    QRandomGenerator random(seed);
    const auto bytes = [&random](int size) {
        QVector<quint32> words((size + 3) / 4);
        random.fillRange(words.data(), words.size());
        return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
    };
    Tree tree{{"Navngo.exe", "MZ" + bytes(200000)},
              {"Map/CARD01.key", keyText(date, release)},
              {"Map/iran.fbl", bytes(4000000)},
              {"Map/tehran.fbl", bytes(2000000)}};
    for (int i = 1; i <= 40; ++i)
        tree << qMakePair(QStringLiteral("Content/poi/p%1.poi").arg(i), bytes(i * 1000));
    for (int i = 1; i <= 60; ++i)
        tree << qMakePair(QStringLiteral("Res/skin/s%1/r%2.bin").arg(i % 6).arg(i), bytes(300));
    tree << qMakePair(QStringLiteral("release.txt"), release.toUtf8() + '\n');
    return tree;
}

// tree below folder.
[[maybe_unused]] Tree below(const QString &folder, const Tree &tree)
{
    Tree moved;
    for (const auto &entry : tree)
        moved << qMakePair(folder + QLatin1Char('/') + entry.first, entry.second);
    return moved;
}

// The bytes written to the partition at device since it appeared, as the
// block layer counts them (the seventh field of its stat, in sectors of
// 512 bytes).
[[maybe_unused]] qint64 bytesWritten(const QString &device)
{
    const QList<QByteArray> fields = readFile("/sys/class/block/" + QFileInfo(device).fileName() + "/stat")
                                         .simplified()
                                         .split(' ');
    return fields.size() > 6 ? fields.at(6).toLongLong() * 512 : -1;
}

// Another card's own installation (its own key file) and a file of its own.
[[maybe_unused]] Tree anotherCardsFiles()
{
    return installation(QStringLiteral("Navngo"), QStringLiteral("1398h2"), QStringLiteral("CARD02.key"))
           << qMakePair(QStringLiteral("BETA.TXT"), QByteArray("the other card's own\r\n"));
}

// The card waits of every update here: the card is back as soon as the
// format or disk check program ends, which mounts it again itself.
void setQuickCardWaits()
{
    CardWaits waits;
    waits.toolSeconds = 120;
    waits.comebackMs = 3000;
    waits.settleMs = 0;
    waits.pollMs = 50;
    waits.quickPollMs = 50;
    setCardWaits(waits);
}

// The owner's side of ownerUpdate: this program, started again as the
// owner, updates the card at root from url and prints what came of it.
int updateAsOwner(const QString &root, const QString &url, const QString &md5)
{
    setQuickCardWaits();
    ModelUpdate info;
    info.Url = url;
    info.Md5 = md5;
    MemoryUpdater updater;
    updater.VelmorRootDir = root;
    updater.UpdateInfo = &info;
    const bool ok = updater.CheckParameters() && updater.Run();
    const QJsonObject result{{"ok", ok},
                             {"title", updater.ErrorTitle},
                             {"message", updater.ErrorMessage},
                             {"detail", updater.ErrorDetail},
                             {"root", updater.VelmorRootDir},
                             {"notBack", QJsonArray::fromStringList(updater.KeptFilesNotBack)}};
    QTextStream(stdout) << QJsonDocument(result).toJson(QJsonDocument::Compact) << "\n";
    return 0;
}

// The owner's kept-files sets, as this program started again as the owner
// sees them: with putBack, after the put-back that a program start makes.
int keptFilesOfOwner(bool putBack)
{
    const keptsets::AtStart start = putBack ? keptsets::putBackEverywhere() : keptsets::AtStart();
    const bool ok = start.ok;
    const QString detail = start.detail;
    const QStringList notBack = start.staying;
    QStringList pending;
    for (const keptfiles::Pending &set : keptfiles::pendingFolders())
        pending << set.archive;
    const QJsonObject result{{"ok", ok},
                             {"detail", detail},
                             {"notBack", QJsonArray::fromStringList(notBack)},
                             {"pending", QJsonArray::fromStringList(pending)}};
    QTextStream(stdout) << QJsonDocument(result).toJson(QJsonDocument::Compact) << "\n";
    return 0;
}

// The FUSE processes that serve the device's mounts.
QStringList fuseServersOf(const QString &device)
{
    QStringList servers;
    const QByteArray wanted = "fsname=" + QFile::encodeName(device) + ",";
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(wanted))
            servers << pid;
    }
    return servers;
}

// The mount of the device in this namespace, by its mount id and the
// process that serves it ("" when it is not mounted): an unmount and a
// mount again give another server (mount ids are used again).
[[maybe_unused]] QString mountIdOf(const QString &device)
{
    struct stat node {};
    if (::stat(QFile::encodeName(device).constData(), &node) != 0)
        return QString();
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray wanted = QByteArray::number(major(node.st_rdev)) + ':' + QByteArray::number(minor(node.st_rdev));
    for (const QByteArray &line : info.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields.at(2) == wanted)
            return QString::fromUtf8(fields.at(0) + ' ' + fields.at(4)) + ' ' + fuseServersOf(device).join(',');
    }
    return QString();
}

} // namespace

class TestRealCard : public QObject {
    Q_OBJECT

    standin::StandinThread m_standin;
    QTemporaryDir m_tmp;
    ModelUpdate m_info;
    QHash<QString, QString> m_devices;  // every card made: name -> device
    QStringList m_cards;                // the cards of this case
    bool m_udisksChanged = false;       // this case stopped udisksd or changed it
    QString m_windir;                   // the system folder with the real programs
    QString m_hookedWindir;             // the same with the format hooked (hookFormat)

    QProcess m_hookRunner;  // runs the format's hook as root when asked
    const QString m_hookDir = QStringLiteral("/run/realcard/hook");

    // The update's format program (root's, and the owner's in ownerUpdate
    // with a hooked windir) runs hook, a shell command, as root at when (a
    // moment of formatWithHook); the case's cleanup undoes it. hookRan()
    // tells whether it ran, and ran through.
    void hookFormat(const QString &when, const QString &hook)
    {
        startHookRunner(hook);
        qputenv("windir", m_hookedWindir.toUtf8());
        for (const auto &[name, value] : {std::pair{"REALCARD_FORMAT_HOOK_WHEN", when},
                                          std::pair{"REALCARD_FORMAT_HOOK_DIR", m_hookDir}}) {
            qputenv(name, value.toUtf8());
            m_ownerEnvironment.insert(name, value);
        }
    }

    // The hook's folder, empty; the owner's program asks there too.
    void emptyHookDir()
    {
        QDir(m_hookDir).removeRecursively();
        QVERIFY(QDir().mkpath(m_hookDir));
        QVERIFY(QFile::setPermissions(m_hookDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    }

    void startHookRunner(const QString &hook)
    {
        emptyHookDir();
        m_hookRunner.setProcessChannelMode(QProcess::ForwardedChannels);
        m_hookRunner.start(QStringLiteral("bash"),
                           {"-c",
                            "while [ ! -e \"$0/go\" ]; do sleep 0.1; done\n"
                            "bash -c \"$1\" >&2 || : > \"$0/failed\"\n"
                            ": > \"$0/done\"",
                            m_hookDir, hook});
        QVERIFY(m_hookRunner.waitForStarted());
    }

    bool hookRan() const
    {
        return QFileInfo::exists(m_hookDir + "/done") && !QFileInfo::exists(m_hookDir + "/failed");
    }

    // What the hooked format program printed (REALCARD_FORMAT_LOG).
    QString formatLog() const { return QString::fromUtf8(readFile(m_hookDir + "/format.log")); }
    void logFormat()
    {
        if (!QFileInfo::exists(m_hookDir))
            emptyHookDir();
        qputenv("REALCARD_FORMAT_LOG", QFile::encodeName(m_hookDir + "/format.log"));
        m_ownerEnvironment.insert("REALCARD_FORMAT_LOG", m_hookDir + "/format.log");
    }

    // A windir whose format is windir's, hooked (hookFormat), where the
    // owner reaches it.
    static QString hookedWindirOf(const QString &windir)
    {
        const QString hooked = windir + "-hooked";
        QDir(hooked).removeRecursively();
        if (!QDir().mkpath(hooked + "/system32")
            || !QFile::link(windir + "/system32/chkdsk", hooked + "/system32/chkdsk")
            || !writeFile(hooked + "/system32/format", formatWithHook(windir + "/system32/format"))
            || !QFile::setPermissions(hooked + "/system32/format", QFile::ReadOwner | QFile::WriteOwner
                                                                      | QFile::ExeOwner | QFile::ReadOther
                                                                      | QFile::ExeOther))
            return QString();
        return hooked;
    }

    // A card of its own (realcard card NAME ARGUMENTS...); its name.
    QString makeCard(const QStringList &arguments)
    {
        const QString name = QStringLiteral("card%1").arg(m_devices.size() + 1);
        const QString device = realcardLine(QStringList{"card", name} + arguments);
        if (device.isEmpty())
            return QString();
        m_devices.insert(name, device);
        if (arguments.contains("--second"))
            m_devices.insert(name + ":2", realcardLine({"device", name + ":2"}));
        m_cards << name;
        return name;
    }

    // Mounted through udisks as the desktop mounts it; its root as the
    // volume layer spells it ("" when it did not mount).
    static QString mount(const QString &card)
    {
        const QString point = realcardLine({"mount", card});
        return point.isEmpty() ? QString() : platform::normalizeRoot(point);
    }

    static bool unmount(const QString &card) { return realcard({"unmount", card}).exitCode == 0; }

    // Written through FUSE and taken out and put in again, so that the
    // image holds every write and nothing writes to it meanwhile.
    QString filledAndPluggedAgain(const QString &card, const Tree &tree)
    {
        const QString root = mount(card);
        if (root.isEmpty() || !write(root, tree) || !unmount(card))
            return QString();
        return mount(card);
    }

    // The card, in no mount, filled with tree through the kernel's vfat
    // without udisks' flush (which waits a tenth of a second at every file
    // written), then mounted through udisks; its root, "" where it failed.
    [[maybe_unused]] QString filledQuickly(const QString &card, const Tree &tree)
    {
        const QString point = m_tmp.filePath("filling");
        if (!QDir().mkpath(point)
            || runCommand("mount", {"-t", "vfat", "-o", "shortname=mixed,utf8", m_devices.value(card), point}).exitCode
                   != 0)
            return QString();
        const bool written = write(point, tree);
        if (runCommand("umount", {point}).exitCode != 0 || !written)
            return QString();
        return mount(card);
    }

    // A 600 MiB card NAVI holding the older release and the owner's files,
    // unmounted, and a byte-for-byte copy of it out of any slot, as an
    // imaging tool makes one (the same FAT serial); their names, or "" for
    // the card where either could not be made.
    QPair<QString, QString> cardAndItsCopy()
    {
        const QString card = makeCard({"600", "NAVI"});
        if (card.isEmpty() || filledAndPluggedAgain(card, olderRelease() + ownersFiles()).isEmpty() || !unmount(card))
            return {};
        const QString copy = QStringLiteral("copy%1").arg(m_devices.size() + 1);
        if (realcard({"copy", card, copy}).exitCode != 0 || cardInfo(copy).value("UUID") != cardInfo(card).value("UUID"))
            return {};
        return {card, copy};
    }

    bool restartUdisks(const QStringList &options)
    {
        m_udisksChanged = true;
        return realcard({"udisks", "stop"}).exitCode == 0
               && realcard(QStringList{"udisks", "start"} + options).exitCode == 0;
    }

    // A file system again, as the desktop's disk tool gives a card one
    // (labelled when label is given): udisks' own Format.
    bool formattedByTheDesktop(const QString &card, const QString &label)
    {
        QString object;
        QElapsedTimer clock;
        clock.start();
        while ((object = blockObject(realcardLine({"device", card}))).isEmpty() && clock.elapsed() < 20000)
            QTest::qWait(100);
        const QVariantMap options = label.isEmpty() ? QVariantMap() : QVariantMap{{"label", label}};
        const QDBusMessage formatted = call(object, BlockInterface, "Format", {QStringLiteral("vfat"), options});
        if (formatted.type() != QDBusMessage::ReplyMessage)
            qWarning().noquote() << formatted.errorMessage();
        return formatted.type() == QDBusMessage::ReplyMessage;
    }

    bool update(MemoryUpdater &updater, const QString &root)
    {
        updater.VelmorRootDir = root;
        updater.UpdateInfo = &m_info;
        return updater.CheckParameters() && updater.Run();
    }

    // The update of the card at root formats it, but udisks cannot mount it
    // again (the card pulled then, say): the owner's set stays and is
    // named. Its archive; "" when it came otherwise.
    QString updateLeavingTheSet(const QString &root)
    {
        m_udisksChanged = true;
        if (realcard({"udisks", "mounts", "fail"}).exitCode != 0)
            return QString();
        MemoryUpdater first;
        const bool ok = update(first, root);
        const QStringList pending = pendingArchives();
        const bool named = !ok && pending.size() == 1
                           && first.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(pending.first()));
        if (!named)
            qWarning().noquote() << first.ErrorMessage << "/" << pending.join(", ");
        if (realcard({"udisks", "mounts", "work"}).exitCode != 0 || !named)
            return QString();
        return pending.first();
    }

    QString m_owner;        // the ordinary user of the owner's cases
    QString m_ownerBin;     // the programs, where the owner reaches them
    QString m_ownerWindir;  // the format and disk check programs for the owner
    QProcessEnvironment m_ownerEnvironment;

    // The owner's run of CMD: its exit code and standard output.
    Run asOwner(const QStringList &command, const QByteArray &input = {})
    {
        return runCommand(qEnvironmentVariable("REALCARD"), QStringList{"as", m_owner, "--"} + command, input,
                          m_ownerEnvironment);
    }

    // The owner's programs and environment: the build's folder where the
    // owner reaches it, the owner's own home, runtime and XDG folders (the
    // test's are root's), sanitizer files the owner can read.
    bool prepareOwner()
    {
        m_owner = realcardLine({"owner"});
        m_ownerBin = realcardLine({"share", QCoreApplication::applicationDirPath()});
        if (m_owner.isEmpty() || m_ownerBin.isEmpty())
            return false;
        m_ownerWindir = m_ownerBin + "/standins";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : environment.keys()) {
            if (name.startsWith("XDG_") || name == "TMPDIR" || name == "HOME")
                environment.remove(name);
        }
        const struct passwd *user = ::getpwnam(qPrintable(m_owner));
        if (!user)
            return false;
        environment.insert("XDG_RUNTIME_DIR", QFile::decodeName(user->pw_dir) + "/runtime");
        environment.insert("VELMOR_DISKPREP_PROMPT_MS", "1000");
        for (const QString &name : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS")}) {
            static const QRegularExpression file(QStringLiteral("suppressions=([^:]+)"));
            QString options = environment.value(name);
            const QRegularExpressionMatch found = file.match(options);
            if (!found.hasMatch())
                continue;
            const QFileInfo suppressions(found.captured(1));
            const QString shared = realcardLine({"share", suppressions.absolutePath()});
            if (shared.isEmpty())
                return false;
            options.replace(found.capturedStart(1), found.capturedLength(1), shared + "/" + suppressions.fileName());
            environment.insert(name, options);
        }
        m_ownerEnvironment = environment;
        return true;
    }

    QString ownerHome() const
    {
        const struct passwd *user = ::getpwnam(qPrintable(m_owner));
        return user ? QFile::decodeName(user->pw_dir) : QString();
    }

    // The owner's update of the card at root, with the format and disk
    // check programs of windir.
    QJsonObject ownerUpdate(const QString &root, const QString &windir)
    {
        m_ownerEnvironment.insert("windir", windir);
        const Run run = asOwner({m_ownerBin + "/" + QCoreApplication::applicationName(), "--owner-update", root,
                                 m_info.Url, m_info.Md5});
        return run.exitCode == 0 ? QJsonDocument::fromJson(run.output).object() : QJsonObject();
    }

    // A folder of format and disk check programs that each run with a
    // polkit agent whose prompt nobody answers (realcard_silent_agent),
    // logging to log what it was asked while device was mounted or not.
    // With answerMs, an agent that answers each prompt answerMs after it
    // came (the owner gives the password), logging "answer ACTION".
    QString silentAgentWindir(const QString &log, const QString &device, int answerMs = -1)
    {
        const QString windir = QStringLiteral("/run/realcard/silent-agent");
        QDir(windir).removeRecursively();
        if (!QDir().mkpath(windir + "/system32"))
            return QString();
        QString agent = m_ownerBin + "/realcard_silent_agent";
        if (answerMs >= 0) {
            // polkit takes answers from root alone: a set-user-ID copy.
            agent = QStringLiteral("/run/realcard/answering-agent");
            QFile::remove(agent);
            if (!QFile::copy(QCoreApplication::applicationDirPath() + "/realcard_silent_agent", agent)
                || ::chmod(QFile::encodeName(agent).constData(), 04755) != 0)
                return QString();
            agent += "' --answer-after '" + QString::number(answerMs);
        }
        for (const QString &program : {QStringLiteral("format"), QStringLiteral("chkdsk")}) {
            QFile wrapper(windir + "/system32/" + program);
            if (!wrapper.open(QIODevice::WriteOnly))
                return QString();
            wrapper.write("#!/bin/sh\nexec '" + (agent + "' '" + log + "' '" + device
                                                 + "' -- '" + m_ownerWindir + "/system32/" + program)
                                                    .toUtf8()
                          + "' \"$@\"\n");
            wrapper.close();
            if (!wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                        | QFileDevice::ExeOther | QFileDevice::ReadOther))
                return QString();
        }
        return windir;
    }

    // The card mounted for the owner by the disk service, as the desktop
    // mounts it in the owner's session (which may mount): its root.
    QString mountForOwner(const QString &card)
    {
        if (realcard({"polkit", "filesystem-mount=yes"}).exitCode != 0)
            return QString();
        const Run run = asOwner({qEnvironmentVariable("REALCARD"), "mount", card});
        return run.exitCode == 0 ? platform::normalizeRoot(QString::fromUtf8(run.output).trimmed()) : QString();
    }

    // What came of an update, or of the put-back that a program start
    // makes, run here or by the owner.
    struct Outcome {
        bool ok = false;
        QString title, message, detail;
        QStringList notBack;
    };

    static Outcome outcomeOf(const QJsonObject &result)
    {
        Outcome outcome{result.value("ok").toBool(), result.value("title").toString(),
                        result.value("message").toString(), result.value("detail").toString(), {}};
        for (const QJsonValue &archive : result.value("notBack").toArray())
            outcome.notBack << archive.toString();
        return outcome;
    }

    QJsonObject keptOfOwner(bool putBack)
    {
        const Run run = asOwner(QStringList{m_ownerBin + "/" + QCoreApplication::applicationName(), "--owner-kept"}
                                + (putBack ? QStringList{"put-back"} : QStringList()));
        return run.exitCode == 0 ? QJsonDocument::fromJson(run.output).object() : QJsonObject();
    }

    // The archives of the kept-files sets not back on their card.
    QStringList pendingOf(bool owner)
    {
        if (!owner)
            return pendingArchives();
        QStringList archives;
        for (const QJsonValue &archive : keptOfOwner(false).value("pending").toArray())
            archives << archive.toString();
        return archives;
    }

    Outcome putBackAtStart(bool owner)
    {
        if (owner)
            return outcomeOf(keptOfOwner(true));
        Outcome outcome;
        const keptsets::AtStart start = keptsets::putBackEverywhere();
        outcome.ok = start.ok;
        outcome.detail = start.detail;
        outcome.notBack = start.staying;
        return outcome;
    }

    Outcome rootUpdate(MemoryUpdater &updater, const QString &root)
    {
        const bool ok = update(updater, root);
        return {ok, updater.ErrorTitle, updater.ErrorMessage, updater.ErrorDetail, updater.KeptFilesNotBack};
    }

    QString agentLog() const { return ownerHome() + "/agent.log"; }

    // The owner's labelled card with the older release and the owner's
    // files, whose Format udisks asks polkit about itself (a rule on the
    // check's details) within a Format call of callMs: its name ("" where it
    // could not be made so); root and uuid get its root and its file
    // system's identity.
    QString cardWithUdisksOwnPrompt(int callMs, QString *root, QString *uuid)
    {
        const QString card = makeCard({"600", "NAVI"});
        *root = card.isEmpty() ? QString() : mountForOwner(card);
        if (*root != "/media/" + m_owner + "/NAVI/" || !write(*root, olderRelease() + ownersFiles()))
            return QString();
        *uuid = cardInfo(card).value("UUID");
        if (realcard({"polkit", "modify-device=yes", "modify-device@device=auth_admin", "filesystem-mount=yes", "rescan=yes"})
                .exitCode
            != 0)
            return QString();
        m_ownerEnvironment.insert("VELMOR_DISKPREP_FORMAT_CALL_MS", QString::number(callMs));
        // The card is read after the mount-back, which udisks serves once
        // its Format has ended: a short watch of the silence is enough.
        m_ownerEnvironment.insert("VELMOR_DISKPREP_LET_GO_MS", "1000");
        return card;
    }

    // The agent's log, a line each.
    QStringList agentSaw() const
    {
        return QString::fromUtf8(readFile(agentLog())).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("REALCARD"), "run through tests/realcard/realcard run");
        QVERIFY2(qEnvironmentVariableIsEmpty("VELMOR_CARDS"), "real cards only: no simulated card table");
        QVERIFY(QFileInfo(qEnvironmentVariable("windir") + "/system32/format").isExecutable());
        QVERIFY(QDBusConnection::systemBus().isConnected());
        QVERIFY(m_tmp.isValid());
        QVERIFY(m_standin.start());
        m_windir = qEnvironmentVariable("windir");
        m_hookedWindir = m_tmp.filePath("hooked");
        QVERIFY(QDir().mkpath(m_hookedWindir + "/system32"));
        QVERIFY(QFile::link(m_windir + "/system32/chkdsk", m_hookedWindir + "/system32/chkdsk"));
        QVERIFY(writeFile(m_hookedWindir + "/system32/format", formatWithHook(m_windir + "/system32/format")));
        QVERIFY(QFile::setPermissions(m_hookedWindir + "/system32/format",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(prepareOwner());
        const QString served = m_tmp.filePath("served");
        QVERIFY(QDir().mkpath(served));
        QVERIFY(packTree(served + "/update.7z", newerRelease(), m_tmp.filePath("pack")));
        m_standin.service()->setFilesFolder(served);
        m_info.Url = m_standin.service()->baseUrl() + "/update.7z";
        m_info.Md5 = md5Of(served + "/update.7z");
        setQuickCardWaits();
    }

    void init()
    {
        QDir(tempBase()).removeRecursively();
        QDir(Utility::DataPath()).removeRecursively();
        QVERIFY(QDir().mkpath(Utility::DataPath()));
        // The owner's too: its kept-files sets and their archives.
        for (const QString &folder : {QStringLiteral("/.local"), QStringLiteral("/.cache")})
            QDir(ownerHome() + folder).removeRecursively();
        QFile::remove(agentLog());
        m_cards.clear();
    }

    void cleanup()
    {
        qputenv("windir", m_windir.toUtf8());
        for (const char *name : {"REALCARD_FORMAT_HOOK_WHEN", "REALCARD_FORMAT_HOOK_DIR", "REALCARD_FORMAT_LOG",
                                 "VELMOR_DISKPREP_FORMAT_CALL_MS", "VELMOR_DISKPREP_LET_GO_MS",
                                 "VELMOR_DISKPREP_PROBE_MS"}) {
            qunsetenv(name);
            m_ownerEnvironment.remove(name);
        }
        m_ownerEnvironment.insert("VELMOR_DISKPREP_PROMPT_MS", "1000");
        if (m_hookRunner.state() != QProcess::NotRunning) {
            m_hookRunner.kill();
            m_hookRunner.waitForFinished();
        }
        QCOMPARE(realcard({"udisks", "after-unmount", ""}).exitCode, 0);
        QCOMPARE(realcard({"udisks", "during-fsck", ""}).exitCode, 0);
        QDir(m_hookDir).removeRecursively();
        // Whatever the case did, the program saw no removable volume but
        // the test's own cards.
        QStringList devices;
        for (const QString &card : m_devices.keys())
            devices << realcardLine({"device", card});
        for (const platform::Volume &volume : platform::listVolumes()) {
            if (volume.removable)
                QVERIFY2(devices.contains(volume.device), qPrintable(volume.device + " at " + volume.root));
        }
        for (const QString &card : qAsConst(m_cards))
            QVERIFY(unmount(card));
        if (m_udisksChanged) {
            QCOMPARE(realcard({"udisks", "mounts", "work"}).exitCode, 0);
            QVERIFY(restartUdisks({}));
            m_udisksChanged = false;
        }
    }

    // A labelled card with an older release and the owner's small files:
    // formatted through the disk service (a new identity, FAT32, the label
    // and the partition type a FAT32 card has), the owner's files back, the
    // newer release installed.
    void wholeUpdate()
    {
        const QString card = makeCard({"600", "NAVI", "--type", "b"});
        QVERIFY(!card.isEmpty());
        const QString root = mount(card);
        QCOMPARE(root, QStringLiteral("/media/root/NAVI/"));
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        const QString oldUuid = cardInfo(card).value("UUID");
        QVERIFY(!oldUuid.isEmpty());
        QStringList removable;
        for (const platform::Volume &volume : platform::listVolumes()) {
            if (volume.removable)
                removable << volume.root + " " + volume.device + " " + volume.fileSystem;
        }
        QCOMPARE(removable, QStringList{root + " " + m_devices.value(card) + " vfat"});

        MemoryUpdater updater;
        QVERIFY2(update(updater, root), qPrintable(updater.ErrorDetail));
        QVERIFY(!updater.HasError);
        QVERIFY(updater.KeptFilesNotBack.isEmpty());
        QCOMPARE(updater.VelmorRootDir, root);
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        // Formatted: what the format does not keep is gone.
        QVERIFY(!QFileInfo::exists(root + "Navngo/Sound/OLD.WAV"));
        QVERIFY(pendingArchives().isEmpty());

        QVERIFY(unmount(card));
        const QMap<QString, QString> info = cardInfo(card);
        QCOMPARE(info.value("TYPE"), QStringLiteral("vfat"));
        QCOMPARE(info.value("VERSION"), QStringLiteral("FAT32"));
        QCOMPARE(info.value("LABEL"), QStringLiteral("NAVI"));
        QVERIFY(!info.value("UUID").isEmpty());
        QVERIFY(info.value("UUID") != oldUuid);
        QCOMPARE(realcard({"fsck", card}).exitCode, 0);
        const QString object = blockObject(m_devices.value(card));
        QCOMPARE(udisksProperty(object, QStringLiteral("org.freedesktop.UDisks2.Partition"), "Type").toString(),
                 QStringLiteral("0x0c"));
    }

#ifdef VELMOR_REALCARD_KERNEL
    // What the whole update writes onto a card of 1 GiB that holds the
    // demo's installation of 1398h1 and the owner's small files, updated to
    // 1400h1 (its format, its put-back and its copy, until the card is
    // unmounted), against the bare pipeline on an identical card: mkfs.fat,
    // the files a format keeps copied back with cp -r, the release copied
    // over them with cp -r, the card mounted by the kernel's vfat with its
    // own options and unmounted. There a kept file that the release
    // replaces reaches the card once, from the page cache; the update must
    // write no more than 10 % beyond that. Bytes are the block layer's count
    // of what reached the partition.
    void writesWithinTheBarePipeline()
    {
        const Tree older = below("Navngo", demoRelease("20190301101500", "1398h1", 1));
        const Tree newer = demoRelease("20240101000000", "1400h1", 2);
        const Tree owners = ownersFiles() + Tree{{"Music/song.mp3", "a song"}, {"Photos/trip.jpg", "a photo"}};
        const QString served = m_tmp.filePath("served");
        const QString release = m_tmp.filePath("release");
        QVERIFY(write(release, newer));
        // Stored: 7-Zip's compression of random bytes costs the virtual
        // machine half a minute.
        SevenzipExeArchiveCreator pack;
        pack.SourceDir = release;
        pack.ArchivePath = served + "/demo.7z";
        pack.CompressionLevel = 0;
        QVERIFY(pack.CheckParameters() && pack.Run());
        ModelUpdate info;
        info.Url = m_standin.service()->baseUrl() + "/demo.7z";
        info.Md5 = md5Of(served + "/demo.7z");
        // What a format keeps: every file of at most 5 MiB below no font,
        // image, photo or sound folder.
        Tree kept;
        for (const auto &entry : older + owners) {
            const QString path = "/" + entry.first.toLower();
            bool keep = entry.second.size() <= WinFormatMemoryCardPrepairer::WfmcpFileSelector::MaxSize;
            for (const char *folder : {"/font/", "/image/", "/photo/", "/sound/"})
                keep = keep && !path.contains(QLatin1String(folder));
            if (keep)
                kept << entry;
        }
        const QString aside = m_tmp.filePath("kept");
        QVERIFY(write(aside, kept));

        const QString bare = makeCard({"1024", "NAVI"});
        QVERIFY(!bare.isEmpty());
        QVERIFY(!filledQuickly(bare, older + owners).isEmpty());
        const QString bareDevice = m_devices.value(bare);
        const qint64 bareStart = bytesWritten(bareDevice);
        QVERIFY(unmount(bare));
        QCOMPARE(runCommand("mkfs.fat", {"-F", "32", "-n", "NAVI", bareDevice}).exitCode, 0);
        const QString point = m_tmp.filePath("bare");
        QVERIFY(QDir().mkpath(point));
        QCOMPARE(runCommand("mount", {"-t", "vfat", "-o", "shortname=mixed,utf8", bareDevice, point}).exitCode, 0);
        QCOMPARE(runCommand("cp", {"-r", aside + "/.", point}).exitCode, 0);
        QCOMPARE(runCommand("cp", {"-r", release + "/.", point + "/Navngo"}).exitCode, 0);
        QCOMPARE(runCommand("umount", {point}).exitCode, 0);
        const qint64 bareBytes = bytesWritten(bareDevice) - bareStart;

        const QString card = makeCard({"1024", "NAVI"});
        QVERIFY(!card.isEmpty());
        const QString root = filledQuickly(card, older + owners);
        QVERIFY(!root.isEmpty());
        const QString device = m_devices.value(card);
        const qint64 start = bytesWritten(device);
        qint64 beforeCopy = -1;
        MemoryUpdater updater;
        // The copy's status is the last one.
        connect(&updater, &BaseAsyncWorker::StatusChanged, this,
                [&] { beforeCopy = bytesWritten(device) - start; });
        updater.VelmorRootDir = root;
        updater.UpdateInfo = &info;
        QVERIFY2(updater.CheckParameters() && updater.Run(), qPrintable(updater.ErrorDetail));
        QVERIFY(updater.KeptFilesNotBack.isEmpty());
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
        QCOMPARE(differences(root, owners + below("Navngo", newer)), QStringList());
        QVERIFY(pendingArchives().isEmpty());
        QVERIFY(unmount(card));
        const qint64 updateBytes = bytesWritten(device) - start;
        qInfo().noquote() << QStringLiteral("bytes written: the update %1 (%2 before its copy), the bare pipeline %3: "
                                            "%4 times")
                                 .arg(updateBytes)
                                 .arg(beforeCopy)
                                 .arg(bareBytes)
                                 .arg(double(updateBytes) / double(bareBytes), 0, 'f', 3);
        QVERIFY(bareBytes > 0);
        QVERIFY(updateBytes * 10 <= bareBytes * 11);
    }
#endif

#ifndef VELMOR_REALCARD_KERNEL
    // The update's put-back leaves to its copy a kept file of the older
    // release that the copy writes over; the copy then fails before any
    // file (the card pulled, a tool failing). The card reads as the release
    // it held, the owner's set stays, and the next update puts every kept
    // file back, byte for byte, before its own format, and finishes.
    void copyCutShortAfterThePutBack()
    {
        // The files a format keeps of the card: those of the release and the
        // owner's.
        const Tree kept = installation(QStringLiteral("Navngo"))
                          << qMakePair(QStringLiteral("Navngo/Data/ROADS.DAT"), QByteArray("old roads"))
                          << ownersFiles();
        const QString card = makeCard({"600", "NAVI"});
        QVERIFY(!card.isEmpty());
        const QString root = filledAndPluggedAgain(card, olderRelease() + kept);
        QVERIFY(!root.isEmpty());
        const QString failing = m_tmp.filePath("failing-copy");
        QVERIFY(writeFile(failing, "#!/bin/sh\nexit 1\n"));
        QVERIFY(QFile::setPermissions(failing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        MemoryUpdater first;
        first.MakeCopier = [failing]() -> BaseFileCopier * {
            auto *copier = new IFileOperationFileCopier;
            copier->ToolPath = failing;
            return copier;
        };
        QVERIFY(!update(first, root));
        QCOMPARE(versionAt(root), QStringLiteral("1398h2"));
        QVERIFY(!QFileInfo::exists(root + "Navngo/Data/ROADS.DAT"));
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        const QStringList pending = pendingArchives();
        QCOMPARE(pending.size(), 1);
        QVERIFY2(first.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(pending.first())),
                 qPrintable(first.ErrorMessage));

        // The card as the next format finds it.
        const QString before = m_tmp.filePath("before-format");
        QDir(before).removeRecursively();
        hookFormat("start", QStringLiteral("cp -r '%1' '%2'").arg(root, before));
        MemoryUpdater second;
        QVERIFY2(update(second, root), qPrintable(second.ErrorMessage + " / " + second.ErrorDetail));
        QVERIFY(hookRan());
        QCOMPARE(differences(before + "/", kept), QStringList());
        QVERIFY(second.KeptFilesNotBack.isEmpty());
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
        QCOMPARE(readFile(root + "Navngo/Data/ROADS.DAT"), QByteArray("the new roads"));
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        QVERIFY(pendingArchives().isEmpty());
    }
#endif

#ifndef VELMOR_REALCARD_KERNEL
    // Whatever stands in the way of the format, the format program leaves
    // the card's image byte for byte as it was, and the update goes on
    // through the disk check, the card never erased.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("card");   // realcard card's arguments
        QTest::addColumn<QString>("fault");      // what the test does besides
        QTest::addColumn<QString>("why");        // what the format program names
        QTest::addColumn<bool>("updates");

        QTest::newRow("no udisksd") << QStringList{"600", "NAVI"} << "stop udisksd"
                                    << "the disk service (udisks2) is not on the system bus" << true;
        QTest::newRow("system device") << QStringList{"600", "NAVI", "--system"} << ""
                                       << "as a system device" << true;
        QTest::newRow("a file held open") << QStringList{"600", "NAVI"} << "hold a file"
                                          << "the card could not be unmounted" << true;
        QTest::newRow("below 512 MiB") << QStringList{"256", "NAVI"} << ""
                                       << "below 512 MiB the format would not be FAT32" << true;
        // 0xE9, as a card labelled under code page 850 carries it.
        QTest::newRow("code-page label") << QStringList{"600", "--raw-label", "4e415649e9"} << ""
                                         << "holds a character that a FAT label made here cannot hold" << true;
        // The update's own check refuses a write-protected card before
        // anything else: there the format program alone is asked.
        QTest::newRow("read-only") << QStringList{"600", "NAVI", "--read-only"} << "" << "is write protected"
                                   << false;
    }
    void refusals()
    {
        QFETCH(QStringList, card);
        QFETCH(QString, fault);
        QFETCH(QString, why);
        QFETCH(bool, updates);

        const QString name = makeCard(card);
        QVERIFY(!name.isEmpty());
        const QString root = updates ? filledAndPluggedAgain(name, olderRelease() + ownersFiles()) : mount(name);
        QVERIFY(!root.isEmpty());
        const QMap<QString, QString> info = cardInfo(name);
        QFile held(root + "NOTES.TXT");
        if (fault == "hold a file")
            QVERIFY(held.open(QIODevice::ReadOnly));
        if (fault == "stop udisksd") {
            m_udisksChanged = true;
            QCOMPARE(realcard({"udisks", "stop"}).exitCode, 0);
        }

        const std::optional<platform::Volume> volume = platform::volumeAtRoot(root);
        QVERIFY(volume && volume->removable);
        const QString image = realcardLine({"image", name});
        const QByteArray before = imageDigest(image);
        QVERIFY(!before.isEmpty());
        const Run format = systemProgram("format", {root, "/q", "/fs:FAT32", "/v:" + volume->label, "/x"});
        QCOMPARE(format.exitCode, 3);
        QVERIFY2(format.output.contains("not formatted") && format.output.contains(why.toUtf8()),
                 format.output.constData());
        QCOMPARE(imageDigest(image), before);

        MemoryUpdater updater;
        if (!updates) {
            updater.VelmorRootDir = root;
            updater.UpdateInfo = &m_info;
            QVERIFY(!updater.CheckParameters());
            QCOMPARE(updater.ErrorDetail, QStringLiteral("Memorycard is in readonly mode"));
            return;
        }
        QVERIFY2(update(updater, root), qPrintable(updater.ErrorDetail));
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
        QCOMPARE(differences(root, olderRelease() + ownersFiles()), QStringList());
        held.close();
        // The same file system, its label as it was.
        QVERIFY(unmount(name));
        QCOMPARE(cardInfo(name), info);
    }

#endif

    // udisks erased the card and its mkfs failed: the update fails naming
    // the kept files' archive and loses nothing. Once the owner has given
    // the card a file system again (the desktop's disk tool, the same
    // label), the next update puts the owner's files back and finishes.
    void formatFailsAfterErasing()
    {
        const QString card = makeCard({"600", "NAVI"});
        QVERIFY(!card.isEmpty());
        const QString root = mount(card);
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        QVERIFY(restartUdisks({"--failing-mkfs"}));

        MemoryUpdater first;
        QVERIFY(!update(first, root));
        QVERIFY(cardInfo(card).isEmpty());
        // Read, not held: a set held here would be in use for the next run.
        const QStringList pending = pendingArchives();
        QCOMPARE(pending.size(), 1);
        const QString archive = pending.first();
        QVERIFY2(first.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(archive)), qPrintable(first.ErrorMessage));
        QTemporaryDir unpacked;
        SevenzipExeArchiveExtractor extractor;
        extractor.ArchivePath = archive;
        extractor.DestinationDir = unpacked.path();
        QVERIFY(extractor.CheckParameters() && extractor.Run());
        QCOMPARE(differences(unpacked.path() + "/", installation("Navngo") + ownersFiles()), QStringList());

        QVERIFY(restartUdisks({}));
        QString object;
        QTRY_VERIFY_WITH_TIMEOUT(!(object = blockObject(m_devices.value(card))).isEmpty(), 20000);
        const QDBusMessage formatted = call(object, BlockInterface, "Format",
                                            {QStringLiteral("vfat"), QVariantMap{{"label", QStringLiteral("NAVI")}}});
        QVERIFY2(formatted.type() == QDBusMessage::ReplyMessage, qPrintable(formatted.errorMessage()));
        QCOMPARE(mount(card), root);

        MemoryUpdater second;
        QVERIFY2(update(second, root), qPrintable(second.ErrorDetail));
        QVERIFY(second.KeptFilesNotBack.isEmpty());
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
        QVERIFY(pendingArchives().isEmpty());
    }

    // The format cut short before udisks' wipe, the card untouched: the
    // format program killed at its ENTER or once the card is unmounted, or
    // the program itself killed at the format's ENTER. Where the run goes on
    // with the card mounted (the format program alone killed at its ENTER),
    // the card's own entry in udev shows its FAT file system and it holds
    // every kept file: the update goes on as where the format failed with
    // the files back, through the disk check and the copy, not formatted,
    // and finishes, the set gone with it. Otherwise the owner's set stays,
    // and where the first run ends, it names the set (never as a card that
    // nothing proves: this one shows its file system). The next run goes
    // on to its own format and finishes, the owner's files back byte for
    // byte, and the set goes.
    void formatKilledBeforeTheWipe_data()
    {
        QTest::addColumn<QString>("when");        // "enter", or "unmounted" (the card's unmount done)
        QTest::addColumn<bool>("programKilled");  // the program itself as well
        QTest::addColumn<bool>("finishes");       // the first run finishes
#ifndef VELMOR_REALCARD_KERNEL
        QTest::newRow("the format killed at its ENTER") << "enter" << false << true;
        QTest::newRow("the program killed at the format's ENTER") << "enter" << true << false;
#endif
        QTest::newRow("the format killed after the unmount") << "unmounted" << false << false;
    }
    void formatKilledBeforeTheWipe()
    {
        QFETCH(QString, when);
        QFETCH(bool, programKilled);
        QFETCH(bool, finishes);
        const QString card = makeCard({"600", "NAVI"});
        QVERIFY(!card.isEmpty());
        const QString root = mount(card);
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        const QString uuid = cardInfo(card).value("UUID");
        QVERIFY(!uuid.isEmpty());

        // The program's process id is written once it started, long before
        // its format asks for ENTER.
        QString kill = QStringLiteral("kill -KILL \"$(cat %1/format.pid)\"").arg(m_hookDir);
        if (programKilled)
            kill.prepend(QStringLiteral("until [ -s %1/program.pid ]; do sleep 0.1; done; "
                                        "kill -KILL \"$(cat %1/program.pid)\" && ")
                             .arg(m_hookDir));
        hookFormat(when, kill);
        if (when == "unmounted")
            QCOMPARE(realcard({"udisks", "after-unmount", kill + " && : > " + m_hookDir + "/done"}).exitCode, 0);
        logFormat();
        MemoryUpdater first;
        bool ok = false;
        if (programKilled) {
            QProcess program;
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            program.start(QCoreApplication::applicationFilePath(), {"--owner-update", root, m_info.Url, m_info.Md5});
            QVERIFY(program.waitForStarted());
            QVERIFY(writeFile(m_hookDir + "/program.pid", QByteArray::number(program.processId())));
            QVERIFY(program.waitForFinished(CallTimeoutMs));
            QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        } else {
            ok = update(first, root);
        }
        QVERIFY2(hookRan(), qPrintable(formatLog()));
        QVERIFY2(!formatLog().contains("Formatting"), qPrintable(formatLog()));
        QVERIFY2(ok == finishes, qPrintable(first.ErrorMessage + " / " + first.ErrorDetail));
        if (finishes) {
            QCOMPARE(first.KeptFilesNotBack, QStringList());
            QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
            QCOMPARE(differences(root, olderRelease() + ownersFiles()), QStringList());
            QCOMPARE(pendingArchives(), QStringList());
            return;
        }
        const QStringList pending = pendingArchives();
        QCOMPARE(pending.size(), 1);
        const QString archive = pending.first();
        if (!programKilled) {
            QVERIFY2(first.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(archive)),
                     qPrintable(first.ErrorMessage));
            QVERIFY2(!first.ErrorMessage.contains(UnprovenCardMessage()), qPrintable(first.ErrorMessage));
        }
        // Untouched, and mounted again where the unmount left it (the
        // owner takes it out and puts it in again).
        if (when == "unmounted") {
            QCOMPARE(realcardLine({"point", card}), QString());
            QCOMPARE(mount(card), root);
        }
        QCOMPARE(cardInfo(card).value("UUID"), uuid);
        QCOMPARE(differences(root, olderRelease() + ownersFiles()), QStringList());

        qputenv("windir", m_windir.toUtf8());
        MemoryUpdater second;
        QVERIFY2(update(second, root), qPrintable(second.ErrorMessage + " / " + second.ErrorDetail));
        QVERIFY(second.KeptFilesNotBack.isEmpty());
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        // Formatted this time.
        QVERIFY(!QFileInfo::exists(root + "Navngo/Sound/OLD.WAV"));
        QVERIFY(pendingArchives().isEmpty());
    }

    // The owner's card pulled once the format unmounted it, before udisks
    // formatted it, and put back (into a reader again: a new medium). It has
    // the identity it had and every kept file, so nothing tells it from a
    // copy of the card as it was: no update or start lets the set go by it.
    // The first run fails naming the set. The next one formats the card,
    // updates it and puts the owner's files back; as the card it formatted
    // holds every file of the set, the set ends once that update finished:
    // its archive stays in the data folder, whole, and no later result
    // names it.
    void cardPutBackAfterTheUnmount()
    {
        const QString card = makeCard({"600", "NAVI"});
        QVERIFY(!card.isEmpty());
        const QString root = mount(card);
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        const QString device = m_devices.value(card);
        QCOMPARE(realcard({"udisks", "after-unmount", QStringLiteral("\"$REALCARD\" replug %1 >/dev/null").arg(card)})
                     .exitCode,
                 0);
        MemoryUpdater first;
        QVERIFY(!update(first, root));
        QCOMPARE(realcard({"udisks", "after-unmount", ""}).exitCode, 0);
        QList<keptfiles::Pending> pending = keptfiles::pendingFolders();
        QCOMPARE(pending.size(), 1);
        const QString archive = pending.first().archive;
        const QString folder = pending.first().folder;
        // Not held by this test while the next update runs.
        pending.clear();
        QVERIFY2(first.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(archive)), qPrintable(first.ErrorMessage));
        m_devices.insert(card, realcardLine({"device", card}));
        QVERIFY(m_devices.value(card) != device);
        QCOMPARE(realcardLine({"point", card}), QString());

        QCOMPARE(mount(card), root);
        QCOMPARE(differences(root, olderRelease() + ownersFiles()), QStringList());
        MemoryUpdater second;
        QVERIFY2(update(second, root), qPrintable(second.ErrorMessage + " / " + second.ErrorDetail));
        QCOMPARE(second.KeptFilesNotBack, QStringList());
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        QVERIFY(!QFileInfo::exists(root + "Navngo/Sound/OLD.WAV"));
        QCOMPARE(pendingArchives(), QStringList());
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(QFileInfo(archive).absolutePath(), QDir(Utility::DataPath()).filePath("licensebackup"));
        QTemporaryDir unpacked;
        SevenzipExeArchiveExtractor extractor;
        extractor.ArchivePath = archive;
        extractor.DestinationDir = unpacked.path();
        QVERIFY(extractor.CheckParameters() && extractor.Run());
        QCOMPARE(differences(unpacked.path() + "/", installation("Navngo") + ownersFiles()), QStringList());

        const Outcome start = putBackAtStart(false);
        QVERIFY2(start.ok, qPrintable(start.detail));
        QCOMPARE(start.notBack, QStringList());
    }

#ifndef VELMOR_REALCARD_KERNEL
    // udisks mounts an unlabelled card after its file system's UUID, which
    // the format renews: the update follows the card to its new mount point.
    void unlabelledCardFollowed()
    {
        const QString card = makeCard({"600"});
        QVERIFY(!card.isEmpty());
        const QString root = mount(card);
        QCOMPARE(root, "/media/root/" + cardInfo(card).value("UUID") + "/");
        QVERIFY(write(root, olderRelease() + ownersFiles()));

        MemoryUpdater updater;
        QVERIFY2(update(updater, root), qPrintable(updater.ErrorDetail));
        const QString moved = "/media/root/" + cardInfo(card).value("UUID") + "/";
        QVERIFY(moved != root);
        QCOMPARE(updater.VelmorRootDir, moved);
        QCOMPARE(platform::normalizeRoot(realcardLine({"point", card})), moved);
        QVERIFY(!platform::volumeAtRoot(root));
        QCOMPARE(versionAt(moved), QStringLiteral("1400h1"));
        QCOMPARE(differences(moved, ownersFiles()), QStringList());
        QVERIFY(pendingArchives().isEmpty());
    }

    // Card A's kept files are pending with the identity its format gave it
    // (formatted, not mounted again, not back). Card B, with the same label
    // and the same files but one, then stands at A's root: its update never
    // puts A's files on it, and its result names A's archive.
    void anotherCardWithTheSameLabel()
    {
        const QString a = makeCard({"600", "NAVI"});
        QVERIFY(!a.isEmpty());
        const QString root = mount(a);
        QVERIFY(write(root, olderRelease() + ownersFiles() << qMakePair(QStringLiteral("ALPHA.TXT"), QByteArray("A"))));
        m_udisksChanged = true;
        QCOMPARE(realcard({"udisks", "mounts", "fail"}).exitCode, 0);
        MemoryUpdater first;
        QVERIFY(!update(first, root));
        QList<keptfiles::Pending> pending = keptfiles::pendingFolders();
        QCOMPARE(pending.size(), 1);
        const QString archiveOfA = pending.first().archive;
        const QString formatUuid = pending.first().formatUuid;
        // Not held by this test while the next update runs.
        pending.clear();
        QCOMPARE(formatUuid, cardInfo(a).value("UUID"));
        QVERIFY(!formatUuid.isEmpty());
        QVERIFY(!platform::volumeAtRoot(root));

        QCOMPARE(realcard({"udisks", "mounts", "work"}).exitCode, 0);
        const QString b = makeCard({"600", "NAVI"});
        QVERIFY(!b.isEmpty());
        QCOMPARE(mount(b), root);
        const Tree filesOfB = ownersFiles() << qMakePair(QStringLiteral("BETA.TXT"), QByteArray("B"));
        QVERIFY(write(root, olderRelease() + filesOfB));
        MemoryUpdater second;
        QVERIFY2(update(second, root), qPrintable(second.ErrorDetail));
        QCOMPARE(second.KeptFilesNotBack, QStringList{archiveOfA});
        QVERIFY(!QFileInfo::exists(root + "ALPHA.TXT"));
        QCOMPARE(differences(root, filesOfB), QStringList());
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
        QCOMPARE(pendingArchives(), QStringList{archiveOfA});
    }

    // The owner changes cards in the reader's slot (another image on the
    // same loop device: the same node, device number and udisks object, a
    // new medium) at a step of the update. The card put in is never written
    // (a mkfs already running on the slot is cancelled), gets none of the
    // owner's files, and the update does not succeed; where the owner's card
    // may have lost its files (after the unmount), their set stays and is
    // named. Put back into the slot or into another one, the owner's card
    // gets them back at a program start where its identity tells it (its
    // file system's, or the one the format gave it), and otherwise their set
    // is named; where the format did not end and the card holds them all,
    // nothing tells it from a copy of it, and the set is named too. Either
    // way the set stays, named, until an update finished on its card: no
    // put-back ends it.
    void cardChangedInTheSlot_data()
    {
        QTest::addColumn<QString>("when");        // the step
        QTest::addColumn<QStringList>("udisks");  // udisks' options, for a step that lasts
        QTest::addColumn<QStringList>("said");    // what the format program says
        QTest::addColumn<bool>("kept");           // the owner's set stays after the update
        QTest::addColumn<QString>("back");        // the owner's card comes back: "slot", "another slot"
        QTest::addColumn<bool>("returns");        // the owner's files are on it once the program started then
        QTest::addColumn<QString>("left");        // the owner's card's file system: "as it was", "new", "none"

        const QStringList untouched{"not formatted, card untouched: another card is in the slot"};
        const QStringList erased{"format failed, the card in the reader may be erased: another card is in the slot"};
        QTest::newRow("while the update downloads")
            << "download" << QStringList() << QStringList() << false << "slot" << false << "as it was";
        // Once the format's program ran, only the owner's card itself shows
        // that it is as its files were kept: its set stays. The format did
        // not end, and the card comes back on another medium with the
        // identity it had and every kept file: it may as well be a copy of
        // the card, and the set stays named.
        QTest::newRow("as the format program starts") << "start" << QStringList() << untouched << true << "slot"
                                                      << false << "as it was";
        QTest::newRow("at the format's ENTER") << "enter" << QStringList() << untouched << true << "another slot"
                                               << false << "as it was";
        QTest::newRow("after the unmount") << "unmounted" << QStringList() << erased << true << "slot" << false
                                           << "as it was";
        QTest::newRow("while udisks' own Format prompt is open")
            << "prompt" << QStringList() << erased << true << "another slot" << false << "as it was";
        QTest::newRow("during the mkfs job")
            << "job" << QStringList{"--slow-mkfs", "30"}
            << QStringList{"format-mkfs cancelled", erased.first()} << true << "slot" << false << "none";
        QTest::newRow("after the format, before the put-back")
            << "end" << QStringList() << QStringList() << true << "another slot" << true << "new";
        // The format ended and put the owner's files back: their set stays
        // until an update finished on the card, which this one does not.
        QTest::newRow("before the copy") << "copy" << QStringList() << QStringList() << true << "slot" << true
                                         << "new";
        QTest::newRow("before the put-back of a program start")
            << "program start" << QStringList() << QStringList() << true << "slot" << true << "new";
    }
    void cardChangedInTheSlot()
    {
        QFETCH(QString, when);
        QFETCH(QStringList, udisks);
        QFETCH(QStringList, said);
        QFETCH(bool, kept);
        QFETCH(QString, back);
        QFETCH(bool, returns);
        QFETCH(QString, left);

        // The owner's own update asks udisks' own prompt.
        const bool owner = when == "prompt";
        const QString a = makeCard({"600", "NAVI"});
        const QString b = makeCard({"600", "NAVI"});
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QVERIFY(!filledAndPluggedAgain(b, anotherCardsFiles()).isEmpty());
        QVERIFY(unmount(b));
        const QString imageOfB = realcardLine({"image", b});
        const QByteArray digestOfB = imageDigest(imageOfB);
        QVERIFY(!digestOfB.isEmpty());
        if (!udisks.isEmpty())
            QVERIFY(restartUdisks(udisks));
        const QString root = owner ? mountForOwner(a) : mount(a);
        QVERIFY(!root.isEmpty());
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        const QString uuidOfA = cardInfo(a).value("UUID");

        // The desktop mounts the card put in, unless the format holds the
        // slot's block then.
        const bool mountsB = !QStringList{"unmounted", "prompt", "job"}.contains(when);
        const QString change = QStringLiteral("\"$REALCARD\" swap %1 %2").arg(a, b)
                               + (mountsB ? QStringLiteral(" && \"$REALCARD\" mount %1").arg(b) : QString());
        const QString changeAndSay = change + " && : > " + m_hookDir + "/done";
        hookFormat(owner ? QStringLiteral("formatting") : when, change);
        logFormat();
        Outcome outcome;
        if (when == "program start") {
            // The update left the owner's set: its card was not mounted
            // again after the format.
            m_udisksChanged = true;
            QCOMPARE(realcard({"udisks", "mounts", "fail"}).exitCode, 0);
            MemoryUpdater first;
            QVERIFY(!update(first, root));
            QCOMPARE(pendingArchives().size(), 1);
            QCOMPARE(realcard({"udisks", "mounts", "work"}).exitCode, 0);
            QCOMPARE(runCommand("bash", {"-c", changeAndSay}).exitCode, 0);
            outcome = putBackAtStart(false);
        } else if (owner) {
            // The check of the device, udisks' own, is a prompt nobody
            // answers; the call's bound is longer than the change.
            QCOMPARE(realcard({"polkit", "modify-device=yes", "modify-device@device=auth_admin",
                               "filesystem-mount=yes", "rescan=yes"})
                         .exitCode,
                     0);
            m_ownerEnvironment.insert("VELMOR_DISKPREP_FORMAT_CALL_MS", "60000");
            m_ownerEnvironment.insert("VELMOR_DISKPREP_LET_GO_MS", "1000");
            const QString windir = hookedWindirOf(silentAgentWindir(agentLog(), m_devices.value(a)));
            QVERIFY(!windir.isEmpty());
            outcome = outcomeOf(ownerUpdate(root, windir));
            QVERIFY2(agentSaw().mid(0, 2)
                         == QStringList({"begin org.freedesktop.udisks2.modify-device unmounted",
                                         "cancel org.freedesktop.udisks2.modify-device"}),
                     qPrintable(agentSaw().join(", ")));
        } else {
            qputenv("VELMOR_DISKPREP_LET_GO_MS", "1000");
            MemoryUpdater updater;
            const QString status = when == "download" ? QStringLiteral("در حال دانلود فایل")
                                                      : QStringLiteral("در حال شناسایی مجدد مموری کارت");
            if (when == "download" || when == "copy") {
                connect(&updater, &BaseAsyncWorker::StatusChanged, this, [&](const QString &now) {
                    if (now == status && !QFileInfo::exists(m_hookDir + "/done"))
                        QCOMPARE(runCommand("bash", {"-c", changeAndSay}).exitCode, 0);
                });
            }
            if (when == "unmounted")
                QCOMPARE(realcard({"udisks", "after-unmount", changeAndSay}).exitCode, 0);
            outcome = rootUpdate(updater, root);
        }
        QVERIFY2(hookRan(), qPrintable(formatLog()));
        // A program start's put-back that writes nothing succeeds.
        QVERIFY2(outcome.ok == (when == "program start"), qPrintable(outcome.detail));
        for (const QString &line : said)
            QVERIFY2(formatLog().contains(line), qPrintable(formatLog()));
        // The update says whether it touched the card; before the format
        // it fails as for any card changed since its start.
        if (when != "program start") {
            const bool refused = when == "start" || when == "enter";
            const bool touched = kept && !refused;
            QVERIFY2(outcome.message.contains(MemoryUpdater::TouchedCardAdvice({}, {})) == touched,
                     qPrintable(outcome.message));
            if (!touched)
                QCOMPARE(outcome.title, QStringLiteral("خطا در شناسایی مموری کارت"));
        }
        const QStringList pending = pendingOf(owner);
        QCOMPARE(pending.size(), kept ? 1 : 0);
        if (kept) {
            const bool named = outcome.message.contains(MemoryUpdater::KeptFilesLine(pending.first()))
                               || (when == "program start" && outcome.notBack == pending);
            QVERIFY2(named, qPrintable(outcome.message + " / " + outcome.notBack.join(", ")));
        }

        // The card put in: none of the owner's files, not written.
        const QString point = mountsB ? realcardLine({"point", b}) : QString();
        QCOMPARE(point.isEmpty(), !mountsB);
        if (mountsB) {
            QCOMPARE(differences(platform::normalizeRoot(point), anotherCardsFiles()), QStringList());
            for (const auto &file : ownersFiles())
                QVERIFY2(!QFileInfo::exists(platform::normalizeRoot(point) + file.first), qPrintable(file.first));
        }
        QVERIFY(unmount(b));
        QCOMPARE(imageDigest(imageOfB), digestOfB);

        // What the update did to the owner's card, out of the slot now.
        const QString uuidNow = cardInfo(a).value("UUID");
        const char *fileSystem = uuidNow.isEmpty() ? "none" : uuidNow == uuidOfA ? "as it was" : "new";
        QCOMPARE(QString::fromLatin1(fileSystem), left);

        // The owner's card again; given a file system by the desktop's disk
        // tool where it has none.
        if (!udisks.isEmpty())
            QVERIFY(restartUdisks({}));
        if (back == "slot")
            QCOMPARE(realcard({"swap", b, a}).exitCode, 0);
        else
            QVERIFY(!realcardLine({"replug", a}).isEmpty());
        if (cardInfo(a).isEmpty())
            QVERIFY(formattedByTheDesktop(a, "NAVI"));
        const QString rootOfA = owner ? mountForOwner(a) : mount(a);
        QVERIFY(!rootOfA.isEmpty());
        if (kept) {
            const Outcome start = putBackAtStart(owner);
            QVERIFY2(start.ok, qPrintable(start.detail));
            QCOMPARE(start.notBack, pending);
            QCOMPARE(pendingOf(owner), pending);
        }
        QCOMPARE(differences(rootOfA, ownersFiles()), !kept || returns || left == "as it was"
                                                          ? QStringList()
                                                          : QStringList({"NOTES.TXT", "OWNER/ROUTES.TXT"}));
    }

    // udisks erased the owner's card and its mkfs failed; another card with
    // the same label and files of its own is put in while the format's
    // program ends. It gets none of the owner's files, then or at the next
    // run (its own update), and the owner's set stays and is named. The
    // owner's card, back in the slot with a file system the desktop gave
    // it, cannot be told: its set is named there too, with the way to put
    // it on the card (the restore of its archive).
    void anotherCardAfterAFailedFormat()
    {
        const QString a = makeCard({"600", "NAVI"});
        const QString b = makeCard({"600", "NAVI"});
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        const Tree filesOfA = ownersFiles() << qMakePair(QStringLiteral("ALPHA.TXT"), QByteArray("A"));
        const QString root = mount(a);
        QVERIFY(write(root, olderRelease() + filesOfA));
        QVERIFY(!filledAndPluggedAgain(b, anotherCardsFiles()).isEmpty());
        QVERIFY(unmount(b));
        QVERIFY(restartUdisks({"--failing-mkfs"}));

        hookFormat("end", QStringLiteral("\"$REALCARD\" swap %1 %2 && \"$REALCARD\" mount %2").arg(a, b));
        MemoryUpdater first;
        QVERIFY(!update(first, root));
        const QStringList pending = pendingArchives();
        QCOMPARE(pending.size(), 1);
        const QString archive = pending.first();
        QVERIFY2(first.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(archive)), qPrintable(first.ErrorMessage));
        QCOMPARE(differences(root, anotherCardsFiles()), QStringList());
        for (const auto &file : filesOfA)
            QVERIFY2(!QFileInfo::exists(root + file.first), qPrintable(file.first));

        qputenv("windir", m_windir.toUtf8());
        QVERIFY(restartUdisks({}));
        MemoryUpdater second;
        QVERIFY2(update(second, root), qPrintable(second.ErrorDetail));
        QCOMPARE(second.KeptFilesNotBack, QStringList{archive});
        QCOMPARE(versionAt(second.VelmorRootDir), QStringLiteral("1400h1"));
        for (const auto &file : filesOfA)
            QVERIFY2(!QFileInfo::exists(second.VelmorRootDir + file.first), qPrintable(file.first));
        QVERIFY(QFileInfo::exists(second.VelmorRootDir + "BETA.TXT"));
        QCOMPARE(pendingArchives(), QStringList{archive});

        // The owner's card again, a new medium, given a file system by the
        // desktop's disk tool: an identity that no run saw, so nothing tells
        // it. Its set is named with the restore's way, not put back, and its
        // update finds no installation.
        QCOMPARE(realcard({"swap", b, a}).exitCode, 0);
        QVERIFY(cardInfo(a).isEmpty());
        QVERIFY(formattedByTheDesktop(a, "NAVI"));
        QCOMPARE(mount(a), root);
        MemoryUpdater third;
        QVERIFY(!update(third, root));
        QCOMPARE(third.KeptFilesNotBack, QStringList{archive});
        QVERIFY2(third.ErrorMessage.contains(KeptFilesRestoreLine(archive)), qPrintable(third.ErrorMessage));
        for (const auto &file : filesOfA)
            QVERIFY2(!QFileInfo::exists(root + file.first), qPrintable(file.first));
        QCOMPARE(pendingArchives(), QStringList{archive});
    }

    // An unlabelled card whose mkfs failed: its set is named, and once the
    // owner gave it a file system again, udisks mounts it after its new
    // identity, where the next update finds the set and puts it back.
    void unlabelledCardAfterAFailedFormat()
    {
        const QString card = makeCard({"600"});
        QVERIFY(!card.isEmpty());
        const QString root = mount(card);
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        QVERIFY(restartUdisks({"--failing-mkfs"}));
        MemoryUpdater first;
        QVERIFY(!update(first, root));
        const QStringList pending = pendingArchives();
        QCOMPARE(pending.size(), 1);
        QVERIFY2(first.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(pending.first())),
                 qPrintable(first.ErrorMessage));

        QVERIFY(restartUdisks({}));
        QVERIFY(formattedByTheDesktop(card, QString()));
        const QString moved = mount(card);
        QCOMPARE(moved, "/media/root/" + cardInfo(card).value("UUID") + "/");
        QVERIFY(moved != root);

        MemoryUpdater second;
        QVERIFY2(update(second, moved), qPrintable(second.ErrorDetail));
        QVERIFY(second.KeptFilesNotBack.isEmpty());
        QCOMPARE(differences(second.VelmorRootDir, ownersFiles()), QStringList());
        QCOMPARE(versionAt(second.VelmorRootDir), QStringLiteral("1400h1"));
        QVERIFY(pendingArchives().isEmpty());
    }

    // The owner's card was formatted but not mounted again (it was pulled,
    // say), and comes back in another reader: another node and medium, the
    // identity the format gave it. Labelled or not (then mounted after that
    // identity), the next update puts its files back there and finishes.
    void ownersCardInAnotherSlot_data()
    {
        QTest::addColumn<QStringList>("card");
        QTest::newRow("labelled") << QStringList{"600", "NAVI"};
        QTest::newRow("unlabelled") << QStringList{"600"};
    }
    void ownersCardInAnotherSlot()
    {
        QFETCH(QStringList, card);
        const QString a = makeCard(card);
        QVERIFY(!a.isEmpty());
        const QString root = mount(a);
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        const QString device = m_devices.value(a);
        QVERIFY(!updateLeavingTheSet(root).isEmpty());

        const QString moved = realcardLine({"replug", a});
        QVERIFY(!moved.isEmpty() && moved != device);
        const QString rootNow = mount(a);
        QVERIFY(!rootNow.isEmpty());
        MemoryUpdater second;
        QVERIFY2(update(second, rootNow), qPrintable(second.ErrorDetail));
        QVERIFY(second.KeptFilesNotBack.isEmpty());
        QCOMPARE(differences(second.VelmorRootDir, ownersFiles()), QStringList());
        QCOMPARE(versionAt(second.VelmorRootDir), QStringLiteral("1400h1"));
        QVERIFY(pendingArchives().isEmpty());
    }

    // udisks erased the owner's card and its mkfs failed. A card that only
    // looks like it then stands in the slot (a new medium, an identity no
    // run saw): a spare with the same label, size and installation, which
    // the owner updates; or an unlabelled card of the same size with files
    // of its own when the program starts. Neither gets the owner's files;
    // the set stays and is named.
    void spareCards_data()
    {
        QTest::addColumn<QStringList>("card");  // both cards'
        QTest::addColumn<bool>("updated");      // the spare is updated; else the program starts

        QTest::newRow("a spare, updated") << QStringList{"600", "NAVI"} << true;
        QTest::newRow("an unlabelled card, at a program start") << QStringList{"600"} << false;
    }
    void spareCards()
    {
        QFETCH(QStringList, card);
        QFETCH(bool, updated);
        const QString a = makeCard(card);
        const QString spare = makeCard(card);
        QVERIFY(!a.isEmpty() && !spare.isEmpty());
        const Tree filesOfA = ownersFiles() << qMakePair(QStringLiteral("ALPHA.TXT"), QByteArray("A"));
        const Tree filesOfSpare = Tree{{"SPARE.TXT", "the spare's own\r\n"}};
        QVERIFY(!filledAndPluggedAgain(spare, olderRelease() + filesOfSpare).isEmpty());
        QVERIFY(unmount(spare));
        const QString root = mount(a);
        QVERIFY(write(root, olderRelease() + filesOfA));
        QVERIFY(restartUdisks({"--failing-mkfs"}));
        MemoryUpdater first;
        QVERIFY(!update(first, root));
        const QStringList pending = pendingArchives();
        QCOMPARE(pending.size(), 1);
        QVERIFY2(first.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(pending.first())),
                 qPrintable(first.ErrorMessage));

        QVERIFY(restartUdisks({}));
        QCOMPARE(realcard({"swap", a, spare}).exitCode, 0);
        const QString rootOfSpare = mount(spare);
        QVERIFY(!rootOfSpare.isEmpty());
        if (updated) {
            QCOMPARE(rootOfSpare, root);
            MemoryUpdater second;
            QVERIFY2(update(second, rootOfSpare), qPrintable(second.ErrorDetail));
            QCOMPARE(second.KeptFilesNotBack, pending);
            QCOMPARE(versionAt(second.VelmorRootDir), QStringLiteral("1400h1"));
        } else {
            const keptsets::AtStart start = keptsets::putBackEverywhere();
            QVERIFY2(start.ok, qPrintable(start.detail));
            QCOMPARE(start.staying, pending);
            QCOMPARE(differences(rootOfSpare, olderRelease() + filesOfSpare), QStringList());
        }
        const QString rootNow = platform::normalizeRoot(realcardLine({"point", spare}));
        QCOMPARE(differences(rootNow, filesOfSpare), QStringList());
        for (const auto &file : filesOfA)
            QVERIFY2(!QFileInfo::exists(rootNow + file.first), qPrintable(file.first));
        QCOMPARE(pendingArchives(), pending);
    }

    // A card with two FAT partitions, the installation on one and the
    // owner's own files on the other: each partition is a card of its own.
    // The update formats the installation's partition and puts its kept
    // files and the new release there, whichever partition comes first; the
    // other one is never written. Another card put in the slot is refused
    // as for a card of one partition, and the owner's set stays named.
    void twoPartitions_data()
    {
        QTest::addColumn<QStringList>("card");
        QTest::addColumn<bool>("installationFirst");
        QTest::addColumn<bool>("changed");  // another card put in at the format's ENTER
        const QStringList first{"700", "NAVI", "--second", "100", "DATA"};
        QTest::newRow("the installation first") << first << true << false;
        QTest::newRow("the installation second") << QStringList{"700", "DATA", "--second", "600", "NAVI"} << false
                                                 << false;
        QTest::newRow("another card in the slot") << first << true << true;
    }
    void twoPartitions()
    {
        QFETCH(QStringList, card);
        QFETCH(bool, installationFirst);
        QFETCH(bool, changed);
        const QString name = makeCard(card);
        QVERIFY(!name.isEmpty());
        const QString navi = name + (installationFirst ? ":1" : ":2");
        const QString data = name + (installationFirst ? ":2" : ":1");
        const Tree ownPartition{{"DATA.TXT", "the owner's own partition\r\n"}, {"TRIPS/NORTH.TXT", "north\r\n"}};
        QCOMPARE(filledAndPluggedAgain(data, ownPartition), QStringLiteral("/media/root/DATA/"));
        const QString root = mount(navi);
        QCOMPARE(root, QStringLiteral("/media/root/NAVI/"));
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        const QString uuidOfData = cardInfo(data).value("UUID");
        QVERIFY(unmount(data));
        const QString digestOfData = realcardLine({"digest", data});
        QVERIFY(!digestOfData.isEmpty());
        // Mounted, and listed first, while the update runs.
        QCOMPARE(mount(data), QStringLiteral("/media/root/DATA/"));

        QString other;
        QByteArray digestOfOther;
        if (changed) {
            other = makeCard({"600", "NAVI"});
            QVERIFY(!other.isEmpty());
            QVERIFY(!filledAndPluggedAgain(other, anotherCardsFiles()).isEmpty());
            QVERIFY(unmount(other));
            digestOfOther = imageDigest(realcardLine({"image", other}));
            hookFormat("enter", QStringLiteral("\"$REALCARD\" swap %1 %2 && \"$REALCARD\" mount %2").arg(name, other));
            logFormat();
        }
        MemoryUpdater updater;
        const Outcome outcome = rootUpdate(updater, root);
        if (changed) {
            QVERIFY2(hookRan(), qPrintable(formatLog()));
            QVERIFY(!outcome.ok);
            QCOMPARE(outcome.title, QStringLiteral("خطا در شناسایی مموری کارت"));
            QVERIFY2(formatLog().contains("not formatted, card untouched: another card is in the slot"),
                     qPrintable(formatLog()));
            // Nothing shows the owner's card as it was kept: its set stays,
            // named, until the card is back.
            const QStringList pending = pendingArchives();
            QCOMPARE(pending.size(), 1);
            QVERIFY2(outcome.message.contains(MemoryUpdater::KeptFilesLine(pending.first())),
                     qPrintable(outcome.message));
            QCOMPARE(differences(root, anotherCardsFiles()), QStringList());
            for (const auto &file : ownersFiles())
                QVERIFY2(!QFileInfo::exists(root + file.first), qPrintable(file.first));
            QVERIFY(unmount(other));
            QCOMPARE(imageDigest(realcardLine({"image", other})), digestOfOther);
            // The owner's card, out of the slot: both partitions as they were.
            QCOMPARE(realcardLine({"digest", data}), digestOfData);
            QVERIFY(!realcardLine({"replug", name}).isEmpty());
            m_devices.insert(name, realcardLine({"device", name}));
            m_devices.insert(data, realcardLine({"device", data}));
            // Back in a reader, a new medium: it holds every kept file and
            // the identity it had, as a copy of it would; its format did not
            // end, so nothing tells it from one, and the set stays named.
            const QString back = mount(navi);
            const Outcome start = putBackAtStart(false);
            QVERIFY2(start.ok, qPrintable(start.detail));
            QCOMPARE(start.notBack, pending);
            QCOMPARE(pendingArchives(), pending);
            QCOMPARE(differences(back, ownersFiles()), QStringList());
            QVERIFY(QFileInfo::exists(back + "Navngo/Sound/OLD.WAV"));
            return;
        }
        QVERIFY2(outcome.ok, qPrintable(outcome.detail));
        QCOMPARE(updater.VelmorRootDir, root);
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        QVERIFY(!QFileInfo::exists(root + "Navngo/Sound/OLD.WAV"));
        QVERIFY(pendingArchives().isEmpty());
        // The owner's other partition: none of it written.
        QCOMPARE(differences("/media/root/DATA/", ownPartition), QStringList());
        QVERIFY(!QFileInfo::exists("/media/root/DATA/NOTES.TXT"));
        QVERIFY(unmount(data));
        QCOMPARE(cardInfo(data).value("UUID"), uuidOfData);
        QCOMPARE(realcardLine({"digest", data}), digestOfData);
    }

    // Two partitions of one card with one file system's identity and size
    // (the formatted installation's partition copied onto the other, as an
    // imaging tool does): two cards still. With the set's partition not
    // mounted again after the format, the other one, mounted at the set's
    // root, gets none of the files; the set stays, named. Its own partition
    // back gets them, and the set stays until an update finished there.
    void twoPartitionsOfOneIdentity()
    {
        const QString name = makeCard({"1201", "NAVI", "--second", "600", "DATA"});
        QVERIFY(!name.isEmpty());
        const QString navi = name + ":1", data = name + ":2";
        const QString root = filledAndPluggedAgain(navi, olderRelease() + ownersFiles());
        QCOMPARE(root, QStringLiteral("/media/root/NAVI/"));
        const QString archive = updateLeavingTheSet(root);
        QVERIFY(!archive.isEmpty());
        QVERIFY(unmount(data));
        QVERIFY(realcard({"copy-partition", navi, data}).exitCode == 0);
        const QString identity = cardInfo(navi).value("UUID");
        QVERIFY(!identity.isEmpty());
        QCOMPARE(cardInfo(data).value("UUID"), identity);
        const QString digestOfData = realcardLine({"digest", data});
        QVERIFY(!digestOfData.isEmpty());
        // The copy at the set's root, the set's partition unmounted.
        QCOMPARE(mount(data), root);
        QCOMPARE(realcardLine({"point", navi}), QString());

        const Outcome start = putBackAtStart(false);
        QCOMPARE(start.notBack, QStringList{archive});
        QCOMPARE(pendingArchives(), QStringList{archive});
        for (const auto &file : ownersFiles())
            QVERIFY2(!QFileInfo::exists(root + file.first), qPrintable(file.first));
        QVERIFY(unmount(data));
        QCOMPARE(realcardLine({"digest", data}), digestOfData);

        // Its own partition back: the files go there; the set stays, named,
        // until an update finished there.
        const QString back = mount(navi);
        QVERIFY(!back.isEmpty());
        const Outcome again = putBackAtStart(false);
        QVERIFY2(again.ok, qPrintable(again.detail));
        QCOMPARE(again.notBack, QStringList{archive});
        QCOMPARE(pendingArchives(), QStringList{archive});
        QCOMPARE(differences(back, ownersFiles()), QStringList());
        QCOMPARE(realcardLine({"digest", data}), digestOfData);
    }

    // The owner's card was formatted but not mounted again, and its set
    // knows it by the identity the format gave it. A byte-for-byte copy of
    // the card as it was (the same FAT serial and size, as an imaging tool
    // makes one) is not the card: at a program start, alone or with the
    // owner's formatted card in another reader (the copy mounted first), the
    // copy gets nothing; the owner's card gets its files by the format's
    // identity. The set stays and is named until an update finished on the
    // owner's card.
    void copyOfTheCard_data()
    {
        QTest::addColumn<bool>("ownersCardThere");
        QTest::newRow("the copy alone") << false;
        QTest::newRow("the owner's card in another reader") << true;
    }
    void copyOfTheCard()
    {
        QFETCH(bool, ownersCardThere);
        const auto [a, copy] = cardAndItsCopy();
        QVERIFY(!a.isEmpty());
        const QString root = mount(a);
        QVERIFY(!root.isEmpty());
        const QString archive = updateLeavingTheSet(root);
        QVERIFY(!archive.isEmpty());
        const QStringList pending{archive};
        QVERIFY(!cardInfo(a).value("UUID").isEmpty());
        QVERIFY(cardInfo(a).value("UUID") != cardInfo(copy).value("UUID"));

        // The copy goes in first, then the owner's card into another reader.
        QCOMPARE(realcard({"out", a}).exitCode, 0);
        const QString copyDevice = realcardLine({"replug", copy});
        QVERIFY(!copyDevice.isEmpty());
        m_devices.insert(copy, copyDevice);
        m_cards << copy;
        const QString rootOfCopy = mount(copy);
        QCOMPARE(rootOfCopy, root);
        QString rootOfA;
        if (ownersCardThere) {
            QVERIFY(!realcardLine({"replug", a}).isEmpty());
            m_devices.insert(a, realcardLine({"device", a}));
            rootOfA = mount(a);
            QVERIFY(!rootOfA.isEmpty() && rootOfA != rootOfCopy);
        }
        QVERIFY(unmount(copy));
        const QString digestOfCopy = realcardLine({"digest", copy});
        QVERIFY(!digestOfCopy.isEmpty());
        QCOMPARE(mount(copy), rootOfCopy);

        const Outcome start = putBackAtStart(false);
        QVERIFY2(start.ok, qPrintable(start.detail));
        QVERIFY(unmount(copy));
        QCOMPARE(realcardLine({"digest", copy}), digestOfCopy);
        QCOMPARE(start.notBack, pending);
        QCOMPARE(pendingArchives(), pending);
        if (ownersCardThere)
            QCOMPARE(differences(rootOfA, ownersFiles()), QStringList());
    }

    // udisks erased the owner's card and its mkfs failed: the format ended
    // without giving the card an identity of its own, and the set knows its
    // card by the one it had. A byte-for-byte copy of the card made before
    // (its FAT serial, size and files), in another reader during the update
    // or put in later, may be the card as well as a copy of it: the put-back
    // has nothing to write there, and the set does not go. The copy gets
    // nothing and stays byte for byte as it was, the update fails, and the
    // set stays, named, at a program start too.
    void copyOfTheCardAfterTheWipe_data()
    {
        QTest::addColumn<bool>("duringTheUpdate");
        QTest::newRow("in another reader during the update") << true;
        QTest::newRow("put in later") << false;
    }
    void copyOfTheCardAfterTheWipe()
    {
        QFETCH(bool, duringTheUpdate);
        const auto [a, copy] = cardAndItsCopy();
        QVERIFY(!a.isEmpty());
        const QString copyDevice = realcardLine({"replug", copy});
        QVERIFY(!copyDevice.isEmpty());
        m_devices.insert(copy, copyDevice);
        m_cards << copy;
        const QString digestOfCopy = realcardLine({"digest", copy});
        QVERIFY(!digestOfCopy.isEmpty());
        const QString root = mount(a);
        QVERIFY(!root.isEmpty());
        QString rootOfCopy;
        if (duringTheUpdate) {
            rootOfCopy = mount(copy);
            QVERIFY(!rootOfCopy.isEmpty() && rootOfCopy != root);
        }
        QVERIFY(restartUdisks({"--failing-mkfs"}));

        MemoryUpdater first;
        QVERIFY(!update(first, root));
        QVERIFY(cardInfo(a).isEmpty());
        const QStringList pending = pendingArchives();
        QCOMPARE(pending.size(), 1);
        QVERIFY2(first.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(pending.first())),
                 qPrintable(first.ErrorMessage));
        QVERIFY(restartUdisks({}));
        if (!duringTheUpdate) {
            rootOfCopy = mount(copy);
            QVERIFY(!rootOfCopy.isEmpty());
        }

        const Outcome start = putBackAtStart(false);
        QVERIFY2(start.ok, qPrintable(start.detail));
        QCOMPARE(start.notBack, pending);
        QCOMPARE(pendingArchives(), pending);
        QCOMPARE(differences(rootOfCopy, olderRelease() + ownersFiles()), QStringList());
        QVERIFY(unmount(copy));
        QCOMPARE(realcardLine({"digest", copy}), digestOfCopy);
    }

    // A card slower than the format call's bound (its mkfs takes longer than
    // the shortened bound): the format program follows udisks' job on the
    // card to its end, the window shows the preparation meanwhile, and the
    // update finishes.
    void slowFormatWaitedFor()
    {
        const QString card = makeCard({"600", "NAVI"});
        QVERIFY(!card.isEmpty());
        const QString root = mount(card);
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        QVERIFY(restartUdisks({"--slow-mkfs", "6"}));
        qputenv("VELMOR_DISKPREP_FORMAT_CALL_MS", "1500");
        // The card is read after the mount-back, which waits for udisks'
        // Format: the watch of its silence after the job may be short.
        qputenv("VELMOR_DISKPREP_LET_GO_MS", "1000");
        MemoryUpdater updater;
        QStringList statuses;
        connect(&updater, &BaseAsyncWorker::StatusChanged, this,
                [&statuses](const QString &status) { statuses << status; });
        QVERIFY2(update(updater, root), qPrintable(updater.ErrorDetail));
        // All the while the window told the owner the card is being prepared.
        const int preparing = statuses.indexOf(QStringLiteral("در حال اماده سازی مموری کارت"));
        QVERIFY2(preparing >= 0, qPrintable(statuses.join(", ")));
        QCOMPARE(statuses.value(preparing + 1), QStringLiteral("در حال شناسایی مجدد مموری کارت"));
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        QVERIFY(!QFileInfo::exists(root + "Navngo/Sound/OLD.WAV"));
        QVERIFY(pendingArchives().isEmpty());
        QVERIFY(unmount(card));
        QCOMPARE(cardInfo(card).value("VERSION"), QStringLiteral("FAT32"));
        QCOMPARE(cardInfo(card).value("LABEL"), QStringLiteral("NAVI"));
    }

    // Two cards labelled NAVI: both are listed with their label, and the
    // update of the second (mounted at NAVI1) keeps it.
    void twoCardsWithTheSameLabel()
    {
        const QString a = makeCard({"600", "NAVI"});
        const QString b = makeCard({"600", "NAVI"});
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        const QString rootA = mount(a);
        const QString rootB = mount(b);
        QVERIFY(!rootA.isEmpty() && !rootB.isEmpty() && rootA != rootB);
        QStringList listed;
        for (const platform::Volume &volume : platform::listVolumes()) {
            if (volume.removable)
                listed << volume.root + " " + volume.label + " " + volume.uuid;
        }
        listed.sort();
        QStringList expected{rootA + " NAVI " + cardInfo(a).value("UUID"),
                             rootB + " NAVI " + cardInfo(b).value("UUID")};
        expected.sort();
        QCOMPARE(listed, expected);

        QVERIFY(write(rootB, olderRelease() + ownersFiles()));
        const QString uuidBefore = cardInfo(b).value("UUID");
        MemoryUpdater updater;
        QVERIFY2(update(updater, rootB), qPrintable(updater.ErrorDetail));
        // Formatted, not only checked.
        QVERIFY(!QFileInfo::exists(updater.VelmorRootDir + "Navngo/Sound/OLD.WAV"));
        QCOMPARE(versionAt(updater.VelmorRootDir), QStringLiteral("1400h1"));
        const std::optional<platform::Volume> updated = platform::volumeAtRoot(updater.VelmorRootDir);
        QVERIFY(updated);
        QCOMPARE(updated->label, QStringLiteral("NAVI"));
        QVERIFY(unmount(b));
        QCOMPARE(cardInfo(b).value("LABEL"), QStringLiteral("NAVI"));
        QVERIFY(cardInfo(b).value("UUID") != uuidBefore);
    }

    // The disk check repairs an error in the file system through udisks and
    // mounts the card again where it was.
    void diskCheckRepairs()
    {
        const QString card = makeCard({"600", "NAVI"});
        QVERIFY(!card.isEmpty());
        QCOMPARE(realcard({"damage", card}).exitCode, 0);
        QCOMPARE(realcard({"fsck", card}).exitCode, 1);
        const QString root = mount(card);
        QVERIFY(!root.isEmpty());
        const Run check = systemProgram("chkdsk", {root, "/F"});
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(check.output.contains("is repaired"), check.output.constData());
        QCOMPARE(platform::normalizeRoot(realcardLine({"point", card})), root);
        QVERIFY(unmount(card));
        QCOMPARE(realcard({"fsck", card}).exitCode, 0);
    }

    // Another card is put into the slot while the disk check's fsck runs
    // on the device: udisks' repair, the read-only check where udisks is
    // away, or the repair of an update whose format refuses (a card below
    // 512 MiB), which goes on through the disk check. The card put in is
    // neither reported repaired nor clean, nor mounted, neither card's
    // image changes, and the update does not succeed.
    void diskCheckOfACardChangedInTheSlot_data()
    {
        QTest::addColumn<QString>("through");  // "repair", "read-only check", "update"
        QTest::addColumn<int>("exitCode");     // the disk check's, run alone
        QTest::addColumn<QString>("says");

        QTest::newRow("udisks' repair")
            << "repair" << 4 << "the repair may have written to the card now in the reader";
        QTest::newRow("the read-only check, udisks away")
            << "read-only check" << 3 << "not checked: another card came into the slot";
        QTest::newRow("an update whose format refuses") << "update" << 0 << "";
    }
    void diskCheckOfACardChangedInTheSlot()
    {
        QFETCH(QString, through);
        QFETCH(int, exitCode);
        QFETCH(QString, says);

        const QString a = makeCard({through == "update" ? "256" : "600", "NAVI"});
        const QString b = makeCard({"600", "NAVI"});
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // The images as they are unmounted (a FUSE mount marks its card).
        QVERIFY(!filledAndPluggedAgain(a, olderRelease() + ownersFiles()).isEmpty());
        QVERIFY(unmount(a));
        const QString imageOfA = realcardLine({"image", a}), imageOfB = realcardLine({"image", b});
        const QByteArray digestOfA = imageDigest(imageOfA), digestOfB = imageDigest(imageOfB);
        QVERIFY(!digestOfA.isEmpty() && !digestOfB.isEmpty());
        const QString root = mount(a);
        QVERIFY(!root.isEmpty());
        const QString slot = m_devices.value(a);
        QCOMPARE(realcard({"udisks", "during-fsck", QStringLiteral("\"$REALCARD\" swap %1 %2").arg(a, b)}).exitCode,
                 0);

        if (through == "update") {
            MemoryUpdater updater;
            QVERIFY(!update(updater, root));
        } else {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            if (through == "read-only check") {
                // The check's own fsck.fat is the harness's, which changes
                // the card first.
                m_udisksChanged = true;
                QCOMPARE(realcard({"udisks", "stop"}).exitCode, 0);
                const QString hooked = m_tmp.filePath("fsck-hooked");
                QVERIFY(QDir().mkpath(hooked));
                QFile::remove(hooked + "/fsck.fat");
                QVERIFY(QFile::link("/usr/sbin/fsck.vfat", hooked + "/fsck.fat"));
                environment.insert("PATH", hooked + ":" + environment.value("PATH"));
            }
            const Run check = runCommand(m_windir + "/system32/chkdsk", {root, "/F"}, "\n", environment);
            QCOMPARE(check.exitCode, exitCode);
            QVERIFY2(check.output.contains(says.toUtf8()), check.output.constData());
            QVERIFY2(!check.output.contains("is repaired") && !check.output.contains("No problems found"),
                     check.output.constData());
        }
        // The card was changed under the fsck, and nothing mounted the card
        // put in.
        QCOMPARE(realcardLine({"device", b}), slot);
        const Run point = realcard({"point", b});
        QCOMPARE(point.exitCode, 0);
        QCOMPARE(point.output, QByteArray());
        QCOMPARE(imageDigest(imageOfB), digestOfB);
        QCOMPARE(imageDigest(imageOfA), digestOfA);
    }

    // The program run by an ordinary user, with polkitd on the bus and no
    // login session: rules in place of a session's grants. Where the owner
    // may modify the card and mount it, the whole update formats and the
    // card comes back writable by the owner. Anything less (polkit's own
    // answer to a user outside an active session, refusals, a password
    // prompt nobody answers) and the card is never unmounted nor touched,
    // the disk check reports no errors it did not look for (the owner cannot
    // read the device: not checked, never clean), and the update goes on
    // through it.
    void owner_data()
    {
        QTest::addColumn<QStringList>("rules");  // realcard polkit's
        QTest::addColumn<bool>("agent");         // a prompt nobody answers
        QTest::addColumn<QString>("why");        // the format's refusal; "": it formats

        QTest::newRow("modify and mount granted") << QStringList{"modify-device=yes", "filesystem-mount=yes", "rescan=yes"} << false
                                                  << "";
        QTest::newRow("no grant, no agent")
            << QStringList() << false << "not authorised to format the card (org.freedesktop.udisks2.modify-device";
        QTest::newRow("modify and mount refused")
            << QStringList{"modify-device=no", "filesystem-mount=no"} << false
            << "not authorised to format the card (org.freedesktop.udisks2.modify-device)";
        QTest::newRow("mount back refused")
            << QStringList{"modify-device=yes", "filesystem-mount=no"} << false
            << "not authorised to format the card (org.freedesktop.udisks2.filesystem-mount)";
        QTest::newRow("a prompt nobody answers")
            << QStringList() << true
            << "no answer to the authorisation prompt within 1 s (org.freedesktop.udisks2.modify-device)";
    }
    void owner()
    {
        QFETCH(QStringList, rules);
        QFETCH(bool, agent);
        QFETCH(QString, why);

        const QString card = makeCard({"600", "NAVI"});
        QVERIFY(!card.isEmpty());
        const QString device = m_devices.value(card);
        QString root = mountForOwner(card);
        QCOMPARE(root, "/media/" + m_owner + "/NAVI/");
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        QVERIFY(unmount(card));
        QCOMPARE(mountForOwner(card), root);
        QCOMPARE(realcard(QStringList{"polkit"} + rules).exitCode, 0);
        const QString log = ownerHome() + "/agent.log";
        QFile::remove(log);
        const QString windir = agent ? silentAgentWindir(log, device) : m_ownerWindir;
        QVERIFY(!windir.isEmpty());

        if (!why.isEmpty()) {
            // The format and the disk check as the update runs them, alone.
            const QString mount = mountIdOf(device);
            const QString image = realcardLine({"image", card});
            const QByteArray before = imageDigest(image);
            QVERIFY(!before.isEmpty());
            const Run format = asOwner({windir + "/system32/format", root, "/q", "/fs:FAT32", "/v:NAVI", "/x"}, "\n");
            QCOMPARE(format.exitCode, 3);
            QVERIFY2(format.output.contains("not formatted, card untouched: " + why.toUtf8()),
                     format.output.constData());
            QCOMPARE(mountIdOf(device), mount);
            QCOMPARE(imageDigest(image), before);
            const Run check = asOwner({windir + "/system32/chkdsk", root, "/F"});
            QVERIFY2(check.exitCode == 3 && check.output.contains("not checked: no access to the device"),
                     check.output.constData());
            QCOMPARE(mountIdOf(device), mount);
            if (agent) {
                // Asked while the card was mounted, and closed at the bound.
                QFile asked(log);
                QVERIFY(asked.open(QIODevice::ReadOnly));
                QCOMPARE(QString::fromUtf8(asked.readAll()).split('\n', Qt::SkipEmptyParts),
                         QStringList({"begin org.freedesktop.udisks2.modify-device mounted",
                                      "cancel org.freedesktop.udisks2.modify-device",
                                      "begin org.freedesktop.udisks2.modify-device mounted",
                                      "cancel org.freedesktop.udisks2.modify-device"}));
            }
        }

        const QJsonObject result = ownerUpdate(root, windir);
        QVERIFY2(result.value("ok").toBool(), qPrintable(QJsonDocument(result).toJson()));
        QCOMPARE(result.value("notBack").toArray(), QJsonArray());
        QCOMPARE(result.value("root").toString(), root);
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        // Formatted where it may be, else untouched by the preparation.
        QCOMPARE(QFileInfo::exists(root + "Navngo/Sound/OLD.WAV"), !why.isEmpty());
        QCOMPARE(asOwner({"sh", "-c", "echo written > \"$1/WRITTEN.TXT\"", "sh", root}).exitCode, 0);
    }

    // udisks' own prompt in the Format call (a rule for the device only)
    // is answered by the owner after the call's bound, when the program has
    // ended the call: nothing udisks said proves the card untouched, so it
    // is never reported so. Either it is formatted and reported so, or the
    // format fails with the card mounted back as it was; either way the
    // owner's files are on the card or their set is pending and named.
    // Where udev is at work on an event of the card past the bound of the
    // probe that the program asks for (udisks' Rescan), nothing proves the
    // card's file system: the card mounts and holds every kept file, but the
    // set stays, named, and the update fails.
    void formatPromptAnsweredAfterTheBound_data()
    {
        QTest::addColumn<bool>("udevAtWork");
        QTest::newRow("udev's word in time") << false;
        QTest::newRow("udev at work past the probe's bound") << true;
    }
    void formatPromptAnsweredAfterTheBound()
    {
        QFETCH(bool, udevAtWork);
        QString root, uuid;
        const QString card = cardWithUdisksOwnPrompt(1500, &root, &uuid);
        QVERIFY(!card.isEmpty());
        const QString windir = hookedWindirOf(silentAgentWindir(agentLog(), m_devices.value(card), 2500));
        QVERIFY(!windir.isEmpty());
        logFormat();
        // An event of the card's that udev holds from the Format call on,
        // until the update has ended, however long its steps take (below
        // udev's own 180 s).
        const auto settled = qScopeGuard([&card] {
            realcard({"udev", "release", card});
            runCommand("udevadm", {"settle", "--timeout=60"});
        });
        if (udevAtWork) {
            hookFormat("formatting", QStringLiteral("\"$REALCARD\" udev slow %1 170 && udevadm trigger --action=change "
                                                    "%2 && while [ ! -e /run/udev/queue ]; do sleep 0.1; done")
                                         .arg(card, m_devices.value(card)));
            m_ownerEnvironment.insert("VELMOR_DISKPREP_PROBE_MS", "3000");
        }

        const Outcome outcome = outcomeOf(ownerUpdate(root, windir));
        m_ownerEnvironment.remove("VELMOR_DISKPREP_PROBE_MS");
        if (udevAtWork) {
            QVERIFY2(hookRan(), qPrintable(formatLog()));
            const QString said = formatLog();
            QVERIFY2(said.contains("nothing proves the card's file system: udev had events at work"),
                     qPrintable(said));
            QVERIFY2(!said.contains("untouched") && !said.contains("probed after the format"), qPrintable(said));
            QVERIFY(!outcome.ok);
            const QStringList pending = pendingOf(true);
            QCOMPARE(pending.size(), 1);
            QVERIFY2(outcome.message.contains(MemoryUpdater::KeptFilesLine(pending.first())),
                     qPrintable(outcome.message));
            QVERIFY2(outcome.detail.contains("nothing proves the file system of the card"), qPrintable(outcome.detail));
            QCOMPARE(cardInfo(card).value("UUID"), uuid);
            QVERIFY(QFileInfo::exists(root + "Navngo/Sound/OLD.WAV"));
            QCOMPARE(versionAt(root), QStringLiteral("1398h2"));
            return;
        }
        // The prompt came after the unmount, and was open at the bound.
        QVERIFY2(agentSaw().value(0) == "begin org.freedesktop.udisks2.modify-device unmounted",
                 qPrintable(agentSaw().join(", ")));
        const QString said = formatLog();
        QVERIFY2(said.contains("The disk service did not answer within 1.5 s"), qPrintable(said));
        QVERIFY2(!said.contains("untouched"), qPrintable(said));
        const bool formatted = cardInfo(card).value("UUID") != uuid;
        const QStringList pending = pendingOf(true);
        if (formatted) {
            QVERIFY2(said.contains("Quick format of"), qPrintable(said));
            QVERIFY2(outcome.ok ? pending.isEmpty() && differences(root, ownersFiles()).isEmpty()
                                : pending.size() == 1
                                      && outcome.message.contains(MemoryUpdater::KeptFilesLine(pending.first())),
                     qPrintable(outcome.message + " / " + pending.join(", ")));
        } else {
            // The card, mounted back as it was, gets its files back or
            // keeps its set, named.
            QVERIFY2(said.contains("format failed, the card may be erased"), qPrintable(said));
            QVERIFY2(outcome.ok ? pending.isEmpty()
                                : pending.size() == 1
                                      && outcome.message.contains(MemoryUpdater::KeptFilesLine(pending.first())),
                     qPrintable(outcome.message + " / " + pending.join(", ")));
            QCOMPARE(platform::normalizeRoot(realcardLine({"point", card})), root);
            QVERIFY(QFileInfo::exists(root + "Navngo/Sound/OLD.WAV"));
            QCOMPARE(differences(root, ownersFiles()), QStringList());
        }
    }

    // udisks' own prompt in the Format call (a rule for the device only)
    // granted by the owner about a second before the call's bound, and udev
    // slow to pass on the change that udisks' wipe makes: udisks formats the
    // card after the program ended its call, in silence at first. The
    // format program says what the card holds now, a format done with its
    // new identity, and an update that carries the program itself (which
    // would install on an empty card) never succeeds without the owner's
    // files: they are back, or the update fails with the set pending and
    // named.
    void formatPromptGrantedJustBeforeTheBound()
    {
        QString root, uuid;
        const QString card = cardWithUdisksOwnPrompt(3000, &root, &uuid);
        QVERIFY(!card.isEmpty());
        const QString windir = hookedWindirOf(silentAgentWindir(agentLog(), m_devices.value(card), 2000));
        QVERIFY(!windir.isEmpty());
        // From the Format call on, the card's next change event waits in udev.
        hookFormat("formatting", QStringLiteral("\"$REALCARD\" udev slow %1 8").arg(card));
        logFormat();
        const QString withProgram = m_tmp.filePath("served") + "/with-program.7z";
        QVERIFY(packTree(withProgram, newerRelease() << qMakePair(QStringLiteral("Navngo.exe"), QByteArray("MZ")),
                         m_tmp.filePath("pack-program")));
        const auto restored = qScopeGuard([this, url = m_info.Url, md5 = m_info.Md5] {
            m_info.Url = url;
            m_info.Md5 = md5;
        });
        m_info.Url = m_standin.service()->baseUrl() + "/with-program.7z";
        m_info.Md5 = md5Of(withProgram);

        const Outcome outcome = outcomeOf(ownerUpdate(root, windir));
        QVERIFY2(hookRan(), qPrintable(formatLog()));
        QVERIFY2(agentSaw().mid(0, 2)
                     == QStringList({"begin org.freedesktop.udisks2.modify-device unmounted",
                                     "answer org.freedesktop.udisks2.modify-device"}),
                 qPrintable(agentSaw().join(", ")));
        const QString said = formatLog();
        QVERIFY2(said.contains("The disk service did not answer within 3 s"), qPrintable(said));
        QVERIFY2(!said.contains("untouched"), qPrintable(said));
        QVERIFY(cardInfo(card).value("UUID") != uuid);
        QVERIFY2(said.contains("Quick format of " + root) && said.contains("volume id " + cardInfo(card).value("UUID")),
                 qPrintable(said));
        const QStringList pending = pendingOf(true);
        if (outcome.ok) {
            QVERIFY(pending.isEmpty());
            QCOMPARE(differences(root, ownersFiles()), QStringList());
            QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
            QVERIFY(!QFileInfo::exists(root + "Navngo/Sound/OLD.WAV"));
        } else {
            QCOMPARE(pending.size(), 1);
            QVERIFY2(outcome.message.contains(MemoryUpdater::KeptFilesLine(pending.first())),
                     qPrintable(outcome.message));
        }
    }

    // Two actions that polkit answers with a challenge whose grant it keeps:
    // both are asked, one after the other, while the card is still mounted,
    // none after the unmount, and the update formats. They are asked in the
    // form udisks asks them for the card: with logind there and the owner
    // active on no seat of the card's (a loop's card has no drive, so no
    // seat), the other seat's.
    void ownerAskedBeforeTheUnmount_data()
    {
        QTest::addColumn<bool>("logind");
        QTest::addColumn<bool>("setUp");    // in a loop device the owner set up through udisks
        QTest::addColumn<QString>("form");  // what udisks adds to the actions' names
        QTest::newRow("the owner's seat") << false << false << "";
        QTest::newRow("another seat") << true << false << "-other-seat";
        // udisks asks the plain actions for a device its caller set up,
        // on any seat.
        QTest::newRow("another seat, a loop device the owner set up") << true << true << "";
    }
    void ownerAskedBeforeTheUnmount()
    {
        QFETCH(bool, logind);
        QFETCH(bool, setUp);
        QFETCH(QString, form);
        const QString card = makeCard({"600", "NAVI"});
        QVERIFY(!card.isEmpty());
        if (setUp) {
            QCOMPARE(realcard({"polkit", "loop-setup=yes"}).exitCode, 0);
            const QString device = realcardLine({"loop-setup", card});
            QVERIFY(!device.isEmpty());
            m_devices.insert(card, device);
        }
        const QString root = mountForOwner(card);
        QCOMPARE(root, "/media/" + m_owner + "/NAVI/");
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        QCOMPARE(realcard({"polkit", "modify-device" + form + "=auth_admin_keep",
                           "filesystem-mount" + form + "=auth_admin_keep", "rescan=yes"})
                     .exitCode,
                 0);
        QCOMPARE(realcard({"seats", logind ? "on" : "off"}).exitCode, 0);
        const auto seatsOff = qScopeGuard([] { realcard({"seats", "off"}); });
        const QString windir = silentAgentWindir(agentLog(), m_devices.value(card), 300);
        QVERIFY(!windir.isEmpty());

        const QJsonObject result = ownerUpdate(root, windir);
        QVERIFY2(result.value("ok").toBool(), qPrintable(QJsonDocument(result).toJson()));
        QStringList begun = agentSaw().filter(QRegularExpression("^begin "));
        begun.sort();
        QCOMPARE(begun, QStringList({"begin org.freedesktop.udisks2.filesystem-mount" + form + " mounted",
                                     "begin org.freedesktop.udisks2.modify-device" + form + " mounted"}));
        QCOMPARE(agentSaw().filter(QRegularExpression("^answer ")).size(), 2);
        QVERIFY(!QFileInfo::exists(root + "Navngo/Sound/OLD.WAV"));
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
    }

    // A grant that polkit does not keep (auth_admin: asked again, it is a
    // challenge again), given by the owner a little before the prompt's
    // bound: the format refuses before the unmount, the card is never
    // unmounted, the disk check is told and asks nothing, and the update
    // ends through it.
    void ownerGrantNotKept()
    {
        const QString card = makeCard({"600", "NAVI"});
        QVERIFY(!card.isEmpty());
        const QString root = mountForOwner(card);
        QCOMPARE(root, "/media/" + m_owner + "/NAVI/");
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        QCOMPARE(realcard({"polkit", "modify-device=auth_admin", "filesystem-mount=yes", "rescan=yes"}).exitCode, 0);
        m_ownerEnvironment.insert("VELMOR_DISKPREP_PROMPT_MS", "4000");
        const QString windir = hookedWindirOf(silentAgentWindir(agentLog(), m_devices.value(card), 3000));
        QVERIFY(!windir.isEmpty());
        logFormat();
        const QString mount = mountIdOf(m_devices.value(card));
        QVERIFY(!mount.isEmpty());

        const QJsonObject result = ownerUpdate(root, windir);
        QVERIFY2(result.value("ok").toBool(), qPrintable(QJsonDocument(result).toJson()));
        QVERIFY2(formatLog().contains("grant not kept: org.freedesktop.udisks2.modify-device"),
                 qPrintable(formatLog()));
        QVERIFY2(!formatLog().contains("Unmounting"), qPrintable(formatLog()));
        QCOMPARE(agentSaw(), QStringList({"begin org.freedesktop.udisks2.modify-device mounted",
                                          "answer org.freedesktop.udisks2.modify-device"}));
        QCOMPARE(mountIdOf(m_devices.value(card)), mount);
        QVERIFY(QFileInfo::exists(root + "Navngo/Sound/OLD.WAV"));
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
    }

    // Where polkit lets the owner through before the unmount but udisks'
    // own checks of the device are refused (a rule for some devices only),
    // the disk check's repair checked nothing: the card is mounted back
    // where it was and the check is not served, the owner cannot read the
    // device, so nothing is checked, and it says so (never clean). The format
    // erases nothing there either: the card is mounted back, and refused.
    void ownerRefusedAfterUnmount()
    {
        const QString card = makeCard({"600", "NAVI"});
        QVERIFY(!card.isEmpty());
        const QString root = mountForOwner(card);
        QCOMPARE(root, "/media/" + m_owner + "/NAVI/");
        QVERIFY(write(root, ownersFiles()));
        QCOMPARE(realcard({"polkit", "modify-device=yes", "modify-device@device=no", "filesystem-mount=yes",
                           "rescan=yes"})
                     .exitCode,
                 0);

        const QString mount = mountIdOf(m_devices.value(card));
        const Run check = asOwner({m_ownerWindir + "/system32/chkdsk", root, "/F"});
        QCOMPARE(check.exitCode, 3);
        QVERIFY2(check.output.contains("not repaired, nothing checked: org.freedesktop.UDisks2.Error.NotAuthorized")
                     && check.output.contains("not checked: no access to the device"),
                 check.output.constData());
        // Unmounted for the repair, and back at its root.
        QVERIFY2(mountIdOf(m_devices.value(card)) != mount, qPrintable(mount + " / " + check.output));
        QCOMPARE(platform::normalizeRoot(realcardLine({"point", card})), root);

        const Run format = asOwner({m_ownerWindir + "/system32/format", root, "/q", "/fs:FAT32", "/v:NAVI", "/x"}, "\n");
        QCOMPARE(format.exitCode, 3);
        QCOMPARE(platform::normalizeRoot(realcardLine({"point", card})), root);
        QCOMPARE(differences(root, ownersFiles()), QStringList());
    }

    // A card mounted by someone else (here root, not through the disk
    // service): unmounting it needs more than the owner's own grants, so
    // the owner's format asks for that too, before anything, and without
    // it the card stays mounted and untouched.
    void ownerCardMountedByAnother()
    {
        const QString card = makeCard({"600", "NAVI"});
        QVERIFY(!card.isEmpty());
        const QString point = QStringLiteral("/run/realcard/card");
        QCOMPARE(realcardLine({"mount", card, point}), point);
        const QString root = platform::normalizeRoot(point);
        QCOMPARE(realcard({"polkit", "modify-device=yes", "filesystem-mount=yes", "rescan=yes"}).exitCode, 0);
        const QString mount = mountIdOf(m_devices.value(card));
        const QString image = realcardLine({"image", card});
        const QByteArray before = imageDigest(image);
        QVERIFY(!before.isEmpty());

        const Run format = asOwner({m_ownerWindir + "/system32/format", root, "/q", "/fs:FAT32", "/v:NAVI", "/x"}, "\n");
        QCOMPARE(format.exitCode, 3);
        QVERIFY2(format.output.contains("not formatted, card untouched: not authorised to format the card "
                                        "(org.freedesktop.udisks2.filesystem-unmount-others"),
                 format.output.constData());
        QVERIFY(!format.output.contains("Unmounting"));
        QCOMPARE(mountIdOf(m_devices.value(card)), mount);
        QCOMPARE(imageDigest(image), before);
    }
#else
    // udev passes on the change that udisks' wipe makes later than udisks
    // waits for it: udisks' Format wipes the card, then fails, and still
    // shows its old FAT and identity, and the kernel's vfat still mounts the
    // wiped card, every file readable as before. Neither proves a file
    // system: the format is never reported untouched, the owner's set is not
    // let go as back on its card, and the update does not succeed, whether
    // udisks' failure reaches the format program or the program's call ended
    // before it, unanswered, and the program watched udisks' silence.
    void wipedCardStillShown_data()
    {
        QTest::addColumn<QString>("callMs");  // the Format call's bound ("": the program's own)
        QTest::newRow("udisks' failure answered") << "";
        QTest::newRow("the call ended unanswered") << "3000";
    }
    void wipedCardStillShown()
    {
        QFETCH(QString, callMs);
        if (!callMs.isEmpty())
            qputenv("VELMOR_DISKPREP_FORMAT_CALL_MS", callMs.toUtf8());
        // udev holds the card's event past any bound of the probe's: its
        // wait for udev to be idle may be short.
        qputenv("VELMOR_DISKPREP_PROBE_MS", "5000");
        const QString card = makeCard({"600", "NAVI"});
        QVERIFY(!card.isEmpty());
        const QString root = mount(card);
        QVERIFY(write(root, olderRelease() + ownersFiles()));
        const QString uuid = cardInfo(card).value("UUID");
        QVERIFY(!uuid.isEmpty());
        // From the format program's start on, the card's next change event
        // (its unmount's, the wipe's after it) waits in udev, beyond udisks'
        // 20 s + 20 s and the program's watch, until the case has read the
        // card.
        hookFormat("enter", QStringLiteral("\"$REALCARD\" udev slow %1 500").arg(card));
        const auto released = qScopeGuard([&card] { realcard({"udev", "release", card}); });
        logFormat();

        MemoryUpdater updater;
        const bool ok = update(updater, root);
        QVERIFY2(hookRan(), qPrintable(formatLog()));
        // The card is wiped, yet udisks shows it as before.
        QVERIFY2(cardInfo(card).isEmpty(), qPrintable(QStringList(cardInfo(card).values()).join(' ')));
        const QString object = blockObject(m_devices.value(card));
        QCOMPARE(udisksProperty(object, BlockInterface, "IdUUID").toString(), uuid);
        QCOMPARE(udisksProperty(object, BlockInterface, "IdType").toString(), QStringLiteral("vfat"));

        const QString said = formatLog();
        QVERIFY2(!said.contains("untouched"), qPrintable(said));
        QVERIFY2(!ok, qPrintable(said + "/ " + updater.ErrorMessage));
        const QStringList pending = pendingArchives();
        QCOMPARE(pending.size(), 1);
        QVERIFY2(updater.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(pending.first())),
                 qPrintable(updater.ErrorMessage));

        // Nor does a restore onto the wiped card, mounted, while udev holds
        // the wipe's event or once it has found no file system there: it
        // writes nothing onto the card.
        QString point = realcardLine({"point", card});
        if (point.isEmpty())
            point = mount(card);
        QVERIFY(!point.isEmpty());
        const QString backup = m_tmp.filePath("backup.7z");
        QVERIFY(packTree(backup, ownersFiles(), m_tmp.filePath("pack")));
        const QString image = realcardLine({"image", card});
        for (const QString why : {"udev had events queued or at work", "udev finds no file system on the card"}) {
            if (why.contains("no file system")) {
                QCOMPARE(realcard({"udev", "release", card}).exitCode, 0);
                QCOMPARE(runCommand("udevadm", {"settle", "--timeout=60"}).exitCode, 0);
            }
            ::sync();
            const QByteArray before = imageDigest(image);
            ArchiveFileRestoreCreator restore;
            restore.PathToRestore = platform::normalizeRoot(point);
            restore.PathToRestoreFile = backup;
            QVERIFY(restore.CheckParameters());
            QVERIFY(!restore.Run());
            QCOMPARE(restore.ErrorMessage, UnprovenCardMessage());
            QVERIFY2(restore.ErrorDetail.contains(why), qPrintable(restore.ErrorDetail));
            ::sync();
            QCOMPARE(imageDigest(image), before);
        }
    }

    // The card wiped by udisks while udev holds its events past the probe's
    // bound, the Format call ended unanswered and the card mounted back by
    // the kernel's vfat, every file readable: the first run fails, leaves
    // the owner's set and tells the way out of the slot. The next run never
    // reports success on that card: the card does not show a file system
    // (udev busy past the bound, or, once it caught up, no file system in
    // its entry), so nothing can be done in that slot. It stops at its
    // first step, before any format (the disk service could neither format
    // nor mount it again), the card mounted as it was, with the way out,
    // and names the first set.
    // Once udev caught up, a byte-for-byte copy of the card as it was (its
    // FAT serial, size and files), in a second reader, is updated first: a
    // card of its own, which the set of the card in its slot never ends,
    // whatever it holds. And the owner then follows the way out: the card
    // taken out and put in (a new medium) does not appear, the desktop's
    // disk tool gives it a file system (a new identity, its label), and its
    // update, which finds no installation, names the set's archive with the
    // restore's way; the archive restored onto the card ends the set, and
    // the next update finishes, the owner's files back byte for byte, no
    // later result naming the set.
    void wipedCardUpdatedAgain_data()
    {
        QTest::addColumn<bool>("caughtUp");  // udev let go of the card's events before the second run
        QTest::newRow("udev still holding the card's event") << false;
        QTest::newRow("udev caught up, a copy updated first, the way out followed") << true;
    }
    void wipedCardUpdatedAgain()
    {
        QFETCH(bool, caughtUp);
        qputenv("VELMOR_DISKPREP_FORMAT_CALL_MS", "3000");
        qputenv("VELMOR_DISKPREP_PROBE_MS", "5000");
        // The card is read after the mount-back, which waits for udisks'
        // Format: the watch of its silence may be short.
        qputenv("VELMOR_DISKPREP_LET_GO_MS", "1000");
        const QPair<QString, QString> cards = cardAndItsCopy();
        const QString card = cards.first, copy = cards.second;
        QVERIFY(!card.isEmpty());
        const QString root = mount(card);
        QVERIFY(!root.isEmpty());
        hookFormat("enter", QStringLiteral("\"$REALCARD\" udev slow %1 500").arg(card));
        const auto released = qScopeGuard([&card] { realcard({"udev", "release", card}); });
        logFormat();
        MemoryUpdater first;
        QVERIFY(!update(first, root));
        QVERIFY2(hookRan(), qPrintable(formatLog()));
        QVERIFY2(cardInfo(card).isEmpty(), qPrintable(QStringList(cardInfo(card).values()).join(' ')));
        const QStringList pending = pendingArchives();
        QCOMPARE(pending.size(), 1);
        const QString archive = pending.first();
        QVERIFY2(first.ErrorMessage.contains(UnprovenCardMessage())
                     && first.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(archive)),
                 qPrintable(first.ErrorMessage));
        QCOMPARE(differences(root, olderRelease() + ownersFiles()), QStringList());

        // udisks shows the file system that udev has not yet seen go, until
        // udev has caught up.
        const QString object = blockObject(m_devices.value(card));
        if (caughtUp) {
            QCOMPARE(realcard({"udev", "release", card}).exitCode, 0);
            QCOMPARE(runCommand("udevadm", {"settle", "--timeout=120"}).exitCode, 0);
            QTRY_COMPARE_WITH_TIMEOUT(udisksProperty(object, BlockInterface, "IdType").toString(), QString(), 30000);
        } else {
            QCOMPARE(udisksProperty(object, BlockInterface, "IdType").toString(), QStringLiteral("vfat"));
        }
        // The later updates with the program's own bound on the Format call;
        // their format programs are the hooked one's, logged (its hook ran).
        qunsetenv("VELMOR_DISKPREP_FORMAT_CALL_MS");
        if (caughtUp) {
            const QString copyDevice = realcardLine({"replug", copy});
            QVERIFY(!copyDevice.isEmpty());
            m_devices.insert(copy, copyDevice);
            m_cards << copy;
            const QString rootOfCopy = mount(copy);
            QVERIFY(!rootOfCopy.isEmpty() && rootOfCopy != root);
            MemoryUpdater ofTheCopy;
            QVERIFY2(update(ofTheCopy, rootOfCopy), qPrintable(ofTheCopy.ErrorMessage + " / " + ofTheCopy.ErrorDetail));
            QCOMPARE(versionAt(ofTheCopy.VelmorRootDir), QStringLiteral("1400h1"));
            QCOMPARE(ofTheCopy.KeptFilesNotBack, pending);
            QCOMPARE(pendingArchives(), pending);
        }
        const int formatsBefore = formatLog().count("Press ENTER");
        MemoryUpdater second;
        QVERIFY2(!update(second, root), qPrintable(second.ErrorMessage));
        QVERIFY2(second.ErrorMessage.contains(UnprovenCardMessage())
                     && second.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(archive)),
                 qPrintable(second.ErrorMessage + " / " + second.ErrorDetail));
        const QString why = caughtUp ? "udev finds no file system on the card" : "udev had events queued or at work";
        QVERIFY2(second.ErrorDetail.contains(why), qPrintable(second.ErrorDetail));
        QCOMPARE(formatLog().count("Press ENTER"), formatsBefore);
        QCOMPARE(pendingArchives(), pending);
        QCOMPARE(platform::normalizeRoot(realcardLine({"point", card})), root);
        QCOMPARE(versionAt(root), QStringLiteral("1398h2"));
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        QVERIFY(cardInfo(card).isEmpty());
        if (!caughtUp)
            return;

        // The way out, as the result tells it.
        QVERIFY(unmount(card));
        const QString device = realcardLine({"replug", card});
        QVERIFY(!device.isEmpty());
        m_devices.insert(card, device);
        QCOMPARE(mount(card), QString());
        QVERIFY(formattedByTheDesktop(card, "NAVI"));
        QCOMPARE(mount(card), root);
        MemoryUpdater third;
        QVERIFY(!update(third, root));
        QVERIFY2(third.ErrorMessage.contains(KeptFilesRestoreLine(archive)),
                 qPrintable(third.ErrorMessage + " / " + third.ErrorDetail));
        QCOMPARE(pendingArchives(), pending);
        ArchiveFileRestoreCreator restore;
        restore.PathToRestore = root;
        restore.PathToRestoreFile = archive;
        QVERIFY2(restore.CheckParameters() && restore.Run(), qPrintable(restore.ErrorDetail));
        QCOMPARE(pendingArchives(), QStringList());
        MemoryUpdater fourth;
        QVERIFY2(update(fourth, root), qPrintable(fourth.ErrorMessage + " / " + fourth.ErrorDetail));
        QCOMPARE(fourth.KeptFilesNotBack, QStringList());
        QCOMPARE(versionAt(root), QStringLiteral("1400h1"));
        QCOMPARE(differences(root, ownersFiles()), QStringList());
        QVERIFY(!QFileInfo::exists(root + "Navngo/Sound/OLD.WAV"));
        const Outcome start = putBackAtStart(false);
        QVERIFY2(start.ok, qPrintable(start.detail));
        QCOMPARE(start.notBack, QStringList());
    }
#endif

};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--owner-update") == 0)
        return updateAsOwner(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                             QString::fromLocal8Bit(argv[4]));
    if (argc >= 2 && qstrcmp(argv[1], "--owner-kept") == 0)
        return keptFilesOfOwner(argc == 3 && qstrcmp(argv[2], "put-back") == 0);
    TestRealCard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_realcard.moc"
