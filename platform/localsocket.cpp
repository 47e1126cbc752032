#include "platform/localsocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool fits(const QString &path)
{
    return QFile::encodeName(path).size() <= localSocketPathLimit();
}

// The private socket folders are made here, not under TMPDIR: a socket's
// path must stay short wherever the temporary folder is.
const char privateFolderBase[] = "/tmp";

QString privateFolderPrefix()
{
    return QLatin1String(privateFolderBase) + QStringLiteral("/velmor-") + QString::number(::getuid())
           + QLatin1Char('-');
}

// What the record file names, read without following a link; a record that
// is not a small regular file of ours names nothing.
QString readRecord(const QString &recordFile)
{
    const int fd = ::open(QFile::encodeName(recordFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QString();
    QByteArray bytes;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_size < 4096) {
        bytes.resize(int(st.st_size));
        const ssize_t n = ::read(fd, bytes.data(), size_t(bytes.size()));
        bytes.resize(n > 0 ? int(n) : 0);
    }
    ::close(fd);
    return QFile::decodeName(bytes).trimmed();
}

// A recorded folder is used only when it is one we made (its name has our
// prefix and mkdtemp's six characters) and is still private.
bool usableRecordedFolder(const QString &folder)
{
    static const QRegularExpression madeByUs(QStringLiteral("^[A-Za-z0-9]{6}$"));
    const QString prefix = privateFolderPrefix();
    return folder.startsWith(prefix) && madeByUs.match(folder.mid(prefix.size())).hasMatch()
           && isPrivateFolder(folder);
}

// The private socket folder: the recorded one while it is usable, else a new
// one, recorded for the next start. Empty, with *problem, when there is none.
QString privateSocketFolder(QString *problem)
{
    const QString recordFile = privateSocketRecordFile();
    const QString recordFolder = QFileInfo(recordFile).absolutePath();
    if (!QDir().mkpath(QFileInfo(recordFolder).absolutePath())) {
        *problem = QFileInfo(recordFolder).absolutePath() + QStringLiteral(": cannot be made");
        return QString();
    }
    if (!ensurePrivateFolder(recordFolder, problem))
        return QString();

    // Two copies started together must end up with the same folder.
    QLockFile lock(recordFile + QStringLiteral(".lock"));
    lock.tryLock(5000);

    const QString recorded = readRecord(recordFile);
    if (usableRecordedFolder(recorded))
        return recorded;

    QByteArray pattern = QFile::encodeName(privateFolderPrefix() + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        *problem = QString::fromLatin1(privateFolderBase) + QStringLiteral(": ") + errnoText();
        return QString();
    }
    const QString folder = QFile::decodeName(pattern);
    // Whatever stood there (a link among them) is replaced, never written through.
    ::unlink(QFile::encodeName(recordFile).constData());
    QSaveFile record(recordFile);
    if (!record.open(QIODevice::WriteOnly) || record.write(pattern + '\n') != pattern.size() + 1
        || !record.commit()) {
        // A folder that no later start can find would guard nothing.
        *problem = recordFile + QStringLiteral(": ") + record.errorString();
        ::rmdir(pattern.constData());
        return QString();
    }
    return folder;
}

} // namespace

int localSocketPathLimit()
{
    return int(sizeof(sockaddr_un::sun_path)) - 1;
}

bool isPrivateFolder(const QString &folder, QString *problem)
{
    const auto fail = [&](const QString &why) {
        if (problem)
            *problem = folder + QStringLiteral(": ") + why;
        return false;
    };
    struct stat st;
    // lstat: a link planted in a shared folder must not lead us elsewhere.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return fail(errnoText());
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("not a folder"));
    if (st.st_uid != ::getuid())
        return fail(QStringLiteral("owned by another user"));
    if ((st.st_mode & 077) != 0)
        return fail(QStringLiteral("open to other users"));
    return true;
}

bool ensurePrivateFolder(const QString &folder, QString *problem)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        if (problem)
            *problem = folder + QStringLiteral(": ") + errnoText();
        return false;
    }
    // Ours but open to others (made by hand, or under another umask): closed.
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) != 0)
        ::chmod(path.constData(), 0700);
    return isPrivateFolder(folder, problem);
}

QString privateSocketRecordFile()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state) + QStringLiteral("/velmor-renew/socket-folder");
}

QString localSocketPath(const QString &name, QString *problem)
{
    QString why;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime)) {
        why = QStringLiteral("no XDG_RUNTIME_DIR; ");
    } else if (!isPrivateFolder(runtime, &why)) {
        why = QStringLiteral("XDG_RUNTIME_DIR ") + why + QStringLiteral("; ");
    } else {
        const QString path = QDir::cleanPath(runtime) + QLatin1Char('/') + name;
        if (fits(path))
            return path;
        why = QStringLiteral("XDG_RUNTIME_DIR is too long for a local socket; ");
    }

    QString folderProblem;
    const QString folder = privateSocketFolder(&folderProblem);
    if (!folder.isEmpty()) {
        const QString path = folder + QLatin1Char('/') + name;
        if (fits(path))
            return path;
        folderProblem = path + QStringLiteral(": too long for a local socket");
    }
    if (problem)
        *problem = why + folderProblem;
    return QString();
}

long long peerUserId(long long socketDescriptor)
{
    struct ucred credentials;
    socklen_t length = sizeof credentials;
    if (socketDescriptor < 0
        || ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return -1;
    return credentials.uid;
}

bool peerIsSameUser(long long socketDescriptor)
{
    return peerUserId(socketDescriptor) == static_cast<long long>(::getuid());
}

} // namespace platform
