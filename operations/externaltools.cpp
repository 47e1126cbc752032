/*
 * Builds paths to helper programs from the application's folder or from windir, without checking
 * that the files exist; the application's folder is known only once a QCoreApplication has been
 * created.
 */
#include "operations/externaltools.h"

#include <QCoreApplication>
#include <QDir>

QString ExternalToolPath(const QString &subFolder, const QString &file)
{
    const QString path = QCoreApplication::applicationDirPath() + QLatin1String("/external tools/") + subFolder
        + QLatin1Char('/') + file;
    return QDir::toNativeSeparators(path);
}

QString SevenZipPath()
{
    return ExternalToolPath(QStringLiteral("7z"), QStringLiteral("7z"));
}

QString WgetPath()
{
    return ExternalToolPath(QStringLiteral("wget"), QStringLiteral("wget"));
}

QString CopyToolPath()
{
    return ExternalToolPath(QStringLiteral("ifileop copy"), QStringLiteral("copy"));
}

QString SystemFolder()
{
    // Read anew on each call; an unset variable and an empty one both lead to the fallback.
    const QString windir = qEnvironmentVariable("windir");
    if (!windir.isEmpty())
        return windir;
    return QCoreApplication::applicationDirPath() + QLatin1String("/standins");
}

QString SystemProgramPath(const QString &file)
{
    return QDir::toNativeSeparators(SystemFolder() + QLatin1String("/system32/") + file);
}
