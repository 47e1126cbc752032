/*
 * Checks a card and turns the outcome into a result code, with the explanation written to out.
 * checkCommand validates the arguments and resolves the volume, then takes the first way that
 * applies: repair through the disk service for a real card, checkDevice for a volume with a
 * device, or a walk over the folder tree. The walk adds up in a file-level tally, because nftw
 * gives its callback no caller data, so two walks must not run at once.
 */
#include "standins/diskprep/checkcard.h"

#include "standins/diskprep/fattools.h"
#include "standins/diskprep/printed.h"
#include "standins/diskprep/target.h"
#include "standins/diskprep/udisks.h"

#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diskprep {

namespace {

// Reset by checkCommand before each walk; a second check in the same process would otherwise add
// to the first.
struct Tally {
    qint64 files = 0;
    qint64 folders = 0;
    qint64 bytes = 0;
} tally;

// countEntry's answers that end the walk.
constexpr int Unreadable = 1;
// A nonzero answer stops nftw and becomes its return value; these stay clear of -1, which nftw
// returns for its own errors.
constexpr int RootNoFolder = 2;

// Called by nftw for each entry. The root itself is not counted: a root holding one folder with
// files of 100 and 50 bytes gives 2 files, 1 folder, 150 bytes. Symbolic links count as neither.
int countEntry(const char *, const struct stat *st, int type, struct FTW *where)
{
    // Must come first: for FTW_NS the stat data is undefined, so st_size may not be read.
    if (type == FTW_DNR || type == FTW_NS)
        return Unreadable;
    // A root swapped for a link is not walked into.
    if (where->level == 0)
        return type == FTW_D ? 0 : RootNoFolder;
    if (type == FTW_D) {
        ++tally.folders;
    } else if (type == FTW_F) {
        ++tally.files;
        tally.bytes += st->st_size;
    }
    return 0;
}

} // namespace

int checkDevice(const QString &device, QTextStream &out)
{
    // The device is opened only to learn whether it can be read and what it is; fsck.fat opens it
    // again by name.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Nothing was looked at: that is no verdict on the card.
        if (error == EACCES || error == EPERM) {
            out << "not checked: no access to the device " << printed(device) << "\n";
            return Refused;
        }
        out << "cannot open the device " << printed(device) << ": " << std::strerror(error) << "\n";
        return Failed;
    }
    // A block device's medium, read before and after the check: fsck.fat
    // reads whichever card is in the slot.
    struct stat node {};
    // False for an image file, which leaves the medium empty and skips the comparison after the
    // check.
    const bool block = ::fstat(fd, &node) == 0 && S_ISBLK(node.st_mode);
    ::close(fd);
    const QString medium = block ? platform::mediumOfDevice(quint64(node.st_rdev)) : QString();

    const QString fsck = fatTool(QStringLiteral("fsck.fat"));
    if (fsck.isEmpty()) {
        out << "fsck.fat not found: the device " << printed(device) << " was not checked\n";
        return Failed;
    }
    out << "Checking " << printed(device) << " (read only)\n";
    // Shows the line before the wait, which can be long.
    out.flush();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // With no input to read, fsck.fat cannot sit waiting for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(fsck, {QStringLiteral("-n"), device});
    if (!process.waitForStarted(30000)) {
        out << "cannot start " << printed(fsck) << "\n";
        return Failed;
    }
    // No time limit, since a large card may take longer than Qt's default of 30 seconds.
    process.waitForFinished(-1);
    // fsck.fat's lines name the card's files as they are: each is printed
    // as text from outside, its line ends kept.
    QStringList said = QString::fromLocal8Bit(process.readAll()).split(QLatin1Char('\n'));
    for (QString &line : said)
        line = printed(line);
    out << said.join(QLatin1Char('\n'));
    // The exit code means something only after a normal exit, so this comes before the switch.
    if (process.exitStatus() != QProcess::NormalExit) {
        out << "fsck.fat crashed\n";
        return Failed;
    }
    if (!medium.isEmpty()) {
        // Compared before the exit code is looked at, so a 0 earned by another card is not
        // reported as this card's.
        const QString now = platform::mediumOfDevice(quint64(node.st_rdev));
        if (now != medium) {
            out << "not checked: another card came into the slot of " << printed(device) << " during the check (medium "
                << printed(now) << ", not " << printed(medium) << "): its verdict is not the card's\n";
            return Refused;
        }
    }
    switch (process.exitCode()) {
    case 0:
        out << "No problems found.\n";
        return Done;
    case 1:
        out << "Errors found; nothing was changed.\n";
        return ErrorsFound;
    default:
        out << "fsck.fat could not check the device (exit code " << process.exitCode() << ")\n";
        return Failed;
    }
}

int checkCommand(const QStringList &arguments, QTextStream &out)
{
    if (arguments.isEmpty()) {
        out << "usage: chkdsk VOLUME [/F] [/X]\n";
        return Usage;
    }
    // The switches are only checked for spelling; what follows is the same with or without them.
    for (const QString &option : arguments.mid(1)) {
        const QString lower = option.toLower();
        if (lower != QLatin1String("/f") && lower != QLatin1String("/x")) {
            out << "unknown switch: " << printed(option) << "\n";
            return Usage;
        }
    }
    const Target target = resolveTarget(arguments.first(), Command::Check);
    if (target.kind == Target::None) {
        out << "not checked: " << printed(target.refusal) << "\n";
        return Refused;
    }
    const platform::Volume &card = target.volume;
    if (!card.ready) {
        out << "not checked: " << printed(card.root) << " is not ready\n";
        return Refused;
    }
    // A real card is repaired through the disk service; where that cannot
    // be, it is only read.
    if (target.kind == Target::Real) {
        // NotServed alone goes on to the read-only check below; the other outcomes end the
        // command.
        switch (repairThroughUdisks(card, out)) {
        case RepairOutcome::Repaired: return Done;
        case RepairOutcome::Failed: return ErrorsFound;
        case RepairOutcome::NotServed: break;
        case RepairOutcome::AnotherCard: return Refused;
        case RepairOutcome::CardChanged: return Failed;
        }
    }
    if (!card.device.isEmpty())
        return checkDevice(card.device, out);

    tally = Tally();
    const QByteArray root = noFollowPath(card.root);
    // 32 caps the folders held open at once, not the depth. FTW_PHYS reports links without
    // following them, and FTW_MOUNT keeps the walk on the card's own file system.
    const int walked = ::nftw(root.constData(), countEntry, 32, FTW_PHYS | FTW_MOUNT);
    if (walked == RootNoFolder) {
        out << "not checked: the card's root is no longer its folder (a link?): " << printed(card.root) << "\n";
        return Refused;
    }
    // Covers Unreadable and nftw's own -1; a partial tally is not printed.
    if (walked != 0) {
        out << "could not read the whole tree of " << printed(card.root) << "\n";
        return Failed;
    }
    out << "Volume " << printed(card.root) << ": " << tally.files << " files in " << tally.folders << " folders, "
        << tally.bytes << " bytes\nNo problems found.\n";
    return Done;
}

} // namespace diskprep
