#include "platform/localsocket.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

bool isOurFolder(const QString &folder)
{
    struct stat st;
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid();
}

bool fits(const QString &path)
{
    return QFile::encodeName(path).size() <= localSocketPathLimit();
}

} // namespace

int localSocketPathLimit()
{
    return int(sizeof(sockaddr_un::sun_path)) - 1;
}

bool ensurePrivateFolder(const QString &folder, QString *problem)
{
    const QByteArray path = QFile::encodeName(folder);
    const auto fail = [&](const QString &why) {
        if (problem)
            *problem = folder + QStringLiteral(": ") + why;
        return false;
    };
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // lstat: a link planted in a shared folder must not lead us elsewhere.
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("not a folder"));
    if (st.st_uid != ::getuid())
        return fail(QStringLiteral("owned by another user"));
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

QString localSocketPath(const QString &name, QString *problem)
{
    QString why;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isOurFolder(runtime)) {
        const QString path = QDir::cleanPath(runtime) + QLatin1Char('/') + name;
        if (fits(path))
            return path;
        why = QStringLiteral("XDG_RUNTIME_DIR is too long for a local socket; ");
    }
    const QString fallback = QStringLiteral("/tmp/velmor-") + QString::number(::getuid());
    QString folderProblem;
    if (ensurePrivateFolder(fallback, &folderProblem)) {
        const QString path = fallback + QLatin1Char('/') + name;
        if (fits(path))
            return path;
        folderProblem = path + QStringLiteral(": too long for a local socket");
    }
    if (problem)
        *problem = why + folderProblem;
    return name;
}

} // namespace platform
