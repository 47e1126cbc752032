#include "standins/diskprep/formatcard.h"

#include "standins/diskprep/fattools.h"
#include "standins/diskprep/printed.h"
#include "standins/diskprep/udisks.h"

#include "platform/descriptor.h"
#include "platform/driveroot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diskprep {

namespace {

// nftw's callback has no room for a context of its own.
QStringList *removalFailures = nullptr;

int removeEntry(const char *path, const struct stat *, int type, struct FTW *where)
{
    if (where->level == 0) {
        // A root that is no folder (swapped for a link) is not walked:
        // nothing of it goes, and the emptying fails.
        if (type != FTW_DP)
            removalFailures->append(QString::fromLocal8Bit(path)
                                    + (type == FTW_SL ? QStringLiteral(": a link, not the folder")
                                                      : QStringLiteral(": not a folder that can be read")));
        return 0;
    }
    const bool folder = type == FTW_DP;
    if ((folder ? ::rmdir(path) : ::unlink(path)) != 0)
        removalFailures->append(QString::fromLocal8Bit(path) + QStringLiteral(": ")
                                + QString::fromLocal8Bit(std::strerror(errno)));
    return 0;
}

// The hidden folder beside a formatted card that takes its entries:
// ".NAME.formatted-XXXXXX", made with mkdtemp (0700).
const QString formattedMark = QStringLiteral(".formatted-");

QString makeFormattedFolder(const QString &root)
{
    QString folder = root;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QFileInfo info(folder);
    if (info.fileName().isEmpty())
        return QString();
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                           + formattedMark + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return QString();
    return QFile::decodeName(pattern);
}

// Moves every entry of the open root folder into folder, each in one step;
// what cannot move (a mount point inside the card, another file system)
// stays for the removal in place.
void moveEntries(int from, const QString &folder)
{
    const int to = openFolderNoFollow(folder);
    const int listed = to >= 0 ? ::dup(from) : -1;
    DIR *listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing && listed >= 0)
        ::close(listed);
    if (listing) {
        // Listed first, moved after: the listing is not changed under way.
        std::vector<QByteArray> names;
        while (const dirent *entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        ::closedir(listing);
        for (const QByteArray &name : names)
            ::renameat(from, name.constData(), to, name.constData());
    }
    if (to >= 0)
        ::close(to);
}

// Hands the moved entries to a detached copy of this program, which
// outlives the format; removed here when it cannot start.
void removeLater(const QString &folder)
{
    QProcess remover;
    remover.setProgram(QCoreApplication::applicationFilePath());
    remover.setArguments({QStringLiteral("--remove-formatted"), folder});
    remover.setStandardInputFile(QProcess::nullDevice());
    remover.setStandardOutputFile(QProcess::nullDevice());
    remover.setStandardErrorFile(QProcess::nullDevice());
    if (!remover.startDetached())
        removeFormattedFolder(folder);
}

// How long a formatted card stays away; the tests and the demo set it.
qint64 awayMs()
{
    bool ok = false;
    const qint64 ms = qEnvironmentVariable("VELMOR_DISKPREP_AWAY_MS").toLongLong(&ok);
    return ok && ms >= 0 ? ms : 2000;
}

} // namespace

bool emptyFolder(const QString &folder, QStringList *failures)
{
    QStringList found;
    removalFailures = &found;
    const QByteArray root = noFollowPath(folder);
    // Depth first, links themselves removed, other file systems left alone
    // (a mount point inside the card then fails to go).
    const int rc = ::nftw(root.constData(), removeEntry, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    removalFailures = nullptr;
    if (rc != 0)
        found << folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    if (failures)
        *failures = found;
    return found.isEmpty();
}

bool isFormattedFolder(const QString &path)
{
    static const QRegularExpression name(QStringLiteral("^\\..+\\.formatted-[A-Za-z0-9]{6}$"));
    struct stat info {};
    return name.match(QFileInfo(path).fileName()).hasMatch()
           && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool removeFormattedFolder(const QString &folder)
{
    if (!isFormattedFolder(folder))
        return false;
    const bool emptied = emptyFolder(folder, nullptr);
    return ::rmdir(QFile::encodeName(folder).constData()) == 0 && emptied;
}

int openFolderNoFollow(const QString &folder)
{
    return platform::openFolderNoFollow(QFile::encodeName(folder));
}

bool quickEmptyFolder(int rootFolder, const QString &root, QStringList *failures)
{
    const QString moved = makeFormattedFolder(root);
    if (!moved.isEmpty()) {
        moveEntries(rootFolder, moved);
        removeLater(moved);
    }
    return emptyFolder(root, failures);
}

namespace {

// A FAT volume id, as udev writes it.
QString newVolumeId()
{
    const quint32 id = QRandomGenerator::global()->generate();
    return QStringLiteral("%1-%2").arg(id >> 16, 4, 16, QLatin1Char('0')).arg(id & 0xffff, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

bool isCardImage(const QString &device)
{
    struct stat info {};
    return !device.isEmpty() && ::stat(QFile::encodeName(device).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QString imageFormatRefusal(const QString &label)
{
    if (fatTool(QStringLiteral("mkfs.fat")).isEmpty())
        return QStringLiteral("mkfs.fat (dosfstools) is missing: the card's image cannot be formatted");
    // mkfs.fat refuses what a FAT label cannot hold, as the real format does.
    return fatLabelRefusal(label);
}

QString formatImage(const QString &image, const QString &label, const QString &uuid)
{
    QStringList arguments{QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-i"),
                          QString(uuid).remove(QLatin1Char('-'))};
    if (!label.isEmpty())
        arguments << QStringLiteral("-n") << label;
    // No size given: the file system fills the image as it is.
    arguments << image;
    QProcess mkfs;
    mkfs.setProcessChannelMode(QProcess::MergedChannels);
    mkfs.setStandardInputFile(QProcess::nullDevice());
    mkfs.start(fatTool(QStringLiteral("mkfs.fat")), arguments);
    if (!mkfs.waitForStarted(30000))
        return QStringLiteral("mkfs.fat could not start");
    mkfs.waitForFinished(-1);
    if (mkfs.exitStatus() == QProcess::NormalExit && mkfs.exitCode() == 0)
        return QString();
    return QStringLiteral("mkfs.fat failed on ") + image + QStringLiteral(": ")
           + QString::fromLocal8Bit(mkfs.readAll()).trimmed();
}

bool updateCardTable(const QString &root, const QString &label, qint64 notReadyUntil, const QString &uuid,
                     QString *error, bool *renewed)
{
    if (renewed)
        *renewed = false;
    const QString path = qEnvironmentVariable("VELMOR_CARDS");
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the card table ") + path;
        return false;
    }
    QJsonArray table = QJsonDocument::fromJson(in.readAll()).array();
    in.close();
    bool found = false;
    for (int i = 0; i < table.size(); ++i) {
        QJsonObject entry = table.at(i).toObject();
        if (platform::normalizeRoot(entry.value(QStringLiteral("root")).toString()) != root)
            continue;
        entry.insert(QStringLiteral("label"), label);
        entry.insert(QStringLiteral("notReadyUntil"), double(notReadyUntil));
        // A format gives the file system a new identity.
        if (entry.contains(QStringLiteral("uuid"))) {
            entry.insert(QStringLiteral("uuid"), uuid);
            if (renewed)
                *renewed = true;
        }
        table.replace(i, entry);
        found = true;
    }
    if (!found) {
        *error = QStringLiteral("the card left the card table: ") + root;
        return false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(table).toJson()) < 0 || !out.commit()) {
        *error = QStringLiteral("cannot write the card table ") + path + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

int formatCommand(const QStringList &arguments, QTextStream &out)
{
    if (arguments.isEmpty()) {
        out << "usage: format VOLUME [/q] [/x] [/fs:FAT32] [/v:LABEL]\n";
        return Usage;
    }
    QString label;
    bool labelGiven = false;
    for (const QString &option : arguments.mid(1)) {
        const QString lower = option.toLower();
        if (lower == QLatin1String("/q") || lower == QLatin1String("/x")
            || lower == QLatin1String("/fs:fat32"))
            continue;
        if (lower.startsWith(QLatin1String("/v:"))) {
            label = option.mid(3);
            labelGiven = true;
            continue;
        }
        out << "unknown switch: " << printed(option) << "\n";
        return Usage;
    }

    const Target target = resolveTarget(arguments.first(), Command::Format);
    if (target.kind == Target::None) {
        out << "not formatted: " << printed(target.refusal) << "\n";
        return Refused;
    }
    const platform::Volume &card = target.volume;
    if (!card.ready) {
        out << "not formatted: " << printed(card.root) << " is not ready\n";
        return Refused;
    }
    if (card.readOnly) {
        out << "not formatted: " << printed(card.root) << " is write protected\n";
        return Refused;
    }

    // A simulated card's image is formatted too: what could stop that is
    // told before anything changes.
    const QString newLabel = labelGiven ? label : card.label;
    const bool image = target.kind == Target::Simulated && isCardImage(card.device);
    if (image) {
        const QString why = imageFormatRefusal(newLabel);
        if (!why.isEmpty()) {
            out << "not formatted: " << printed(why) << "\n";
            return Refused;
        }
    }

    out << "Press ENTER to format " << printed(card.root) << "\n";
    out.flush();
    char answer[256];
    if (!std::fgets(answer, sizeof answer, stdin)) {
        out << "no answer on standard input: nothing formatted\n";
        return Failed;
    }
    if (target.kind == Target::Real)
        return formatThroughUdisks(card, newLabel, out);

    // The card's folder may have been swapped for a link while the format
    // waited for its ENTER: resolveTarget looked at the path, not the folder.
    const int rootFolder = openFolderNoFollow(card.root);
    if (rootFolder < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) {
            out << "not formatted: the card's root is no longer its folder (a link?): " << printed(card.root) << "\n";
            return Refused;
        }
        out << "format failed: cannot open " << printed(card.root) << ": " << std::strerror(error) << "\n";
        return Failed;
    }
    QStringList failures;
    const bool emptied = quickEmptyFolder(rootFolder, card.root, &failures);
    ::close(rootFolder);
    if (!emptied) {
        out << "format failed, could not remove:\n";
        for (const QString &failure : qAsConst(failures))
            out << "  " << printed(failure) << "\n";
        return Failed;
    }
    // The image's boot sector and the card table name the same identity.
    const QString uuid = newVolumeId();
    if (image) {
        const QString failed = formatImage(card.device, newLabel, uuid);
        if (!failed.isEmpty()) {
            out << "format failed: " << printed(failed) << "\n";
            return Failed;
        }
    }
    QString error;
    bool renewed = false;
    if (!updateCardTable(card.root, newLabel, QDateTime::currentMSecsSinceEpoch() + awayMs(), uuid, &error,
                         &renewed)) {
        out << "format failed: " << printed(error) << "\n";
        return Failed;
    }
    out << "Quick format of " << printed(card.root) << " complete, file system FAT32, label \"" << printed(newLabel)
        << "\"";
    if (renewed)
        out << ", volume id " << printed(uuid);
    out << "\n";
    return Done;
}

} // namespace diskprep
