/*
 * Hands both paths to the C library's rename in the local file name encoding and gives the
 * system's error text to callers that pass a pointer.
 */
#include "operations/replacefile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool ReplaceFile(const QString &source, const QString &target, QString *error)
{
    // rename() replaces an existing file atomically; QFile::rename refuses.
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}
