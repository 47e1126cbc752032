// Drive, folder and file helpers of Utility.
#include "core/utility.h"

#include "core/appglobals.h"
#include "core/heldtempdir.h"
#include "platform/driveroot.h"
#include "platform/sysinfo.h"
#include "platform/volumes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTextStream>

TextFileError::TextFileError(const QString &path)
    : std::runtime_error(("cannot open text file " + path).toStdString()), m_path(path)
{
}

Utility::Utility(QObject *parent) : QObject(parent) {}

QString Utility::DriveRoot(QString drive)
{
    if (drive.isEmpty())
        return QString();
    const QString root = platform::rootOfPath(drive);
    return root.isEmpty() ? platform::normalizeRoot(drive) : root;
}

bool Utility::IsRemovableDrive(const QString &drive)
{
    if (drive.isEmpty())
        return false;
    const std::optional<platform::Volume> volume = platform::volumeForPath(drive);
    return volume && volume->removable;
}

QString Utility::DataPath()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Unlike on Windows, the parent (~/.local/share) need not exist yet.
    if (!path.isEmpty() && !QDir(path).exists())
        QDir().mkpath(path);
    if (!path.isEmpty() && QDir(path).exists())
        return path;

    ShowErrorBox(QStringLiteral("خطا"), QStringLiteral("خطا در ساخت مسیر ذخیره بروی کامپیوتر"));
    qCritical("%s", qPrintable("Unable to create data path @ " + path));
    return QString();
}

QString Utility::TempFolderBase()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return QDir::homePath() + QStringLiteral("/.cache/velmor-renew");
    return cache + QStringLiteral("/velmor-renew");
}

QStringList Utility::OwnTempFolders()
{
    QStringList found;
    const QFileInfoList entries =
        QDir(TempFolderBase()).entryInfoList({TempFolderPrefix() + QLatin1Char('*')},
                                             QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (!entry.isSymLink())
            found << entry.filePath();
    }
    return found;
}

QString Utility::TempFolderPrefix()
{
    return QCoreApplication::applicationName() + QLatin1Char('_');
}

HeldTempDir *Utility::NewTempDir()
{
    // Two numbers keep the names of parallel runs apart; QTemporaryDir adds
    // its own unique suffix on top.
    const quint32 a = QRandomGenerator::global()->bounded(32768u);
    const quint32 b = QRandomGenerator::global()->bounded(32768u);
    // The base is made private to the user when missing. When it cannot be
    // made (a file in its place), the template still names it, so that the
    // creation fails instead of making a folder elsewhere.
    const QString base = TempFolderBase();
    if (!QFileInfo(base).isDir() && QDir().mkpath(base))
        QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString templatePath =
        base + QDir::separator() + TempFolderPrefix() + QString::number(b) + QString::number(a);
    auto *dir = new HeldTempDir(QDir::toNativeSeparators(templatePath));
    dir->setAutoRemove(true);
    return dir;
}

QString Utility::ReplaceExtension(QString path, QString newExtension)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        return path.left(dot) + newExtension;
    return path;
}

QStringList Utility::FindFiles(const QStringList &patterns, const QString &folder)
{
    QStringList found;
    // An empty folder would make the iterator walk the current folder.
    if (folder.isEmpty() || patterns.isEmpty() || !QDir(folder).exists())
        return found;
    QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

QString Utility::BannerFolder()
{
    const QString agentId = AppGlobals::ManifestAgentId();
    // The agent id becomes part of a path: a name with separators or dots
    // alone would lead out of the data folder.
    if (agentId.contains(QLatin1Char('/')) || agentId.contains(QLatin1Char('\\')) || agentId == QLatin1String(".")
        || agentId == QLatin1String(".."))
        return QString();
    const QString data = DataPath();
    if (data.isEmpty())
        return QString();
    return data + QDir::separator() + agentId + QStringLiteral("_banners");
}

QStringList Utility::BannerFiles()
{
    const QString folder = BannerFolder();
    QStringList files;
    if (folder.isEmpty() || !QDir(folder).exists())
        return files;
    const QDir dir(folder);
    const QStringList names = dir.entryList(
        {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png")},
        QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        files << folder + QDir::separator() + name;
    return files;
}

QString Utility::FileMd5(const QString &path)
{
    qDebug("%s", qPrintable("md5: " + path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString Utility::ReadTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TextFileError(path);
    return DecodeText(file.readAll());
}

QString Utility::DecodeText(const QByteArray &bytes)
{
    QTextStream stream(bytes, QIODevice::ReadOnly);
    stream.setCodec(platform::localCodec());
    stream.setAutoDetectUnicode(true);
    return stream.readAll();
}
