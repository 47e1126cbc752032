/*
 * Builds items from a single lstat or from facts the caller supplies. An item is a snapshot: later
 * changes on the disk do not reach it.
 */
#include "platform/fileop/shellitem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace fileop {

namespace {

quint32 attributesOf(const struct stat &st)
{
    quint32 a = SFGAO_FILESYSTEM;
    if (S_ISLNK(st.st_mode))
        a |= SFGAO_LINK;
    else if (S_ISDIR(st.st_mode))
        a |= SFGAO_FOLDER;
    else
        a |= SFGAO_STREAM;
    return a;
}

} // namespace

HRESULT ShellItem::CreateFromParsingName(const QString &path, ShellItem *item)
{
    if (!item || path.isEmpty())
        return E_INVALIDARG;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return hresultFromErrno(errno);
    // The item is written only after lstat has succeeded, so on failure the caller's item keeps
    // its old contents.
    item->path_ = QDir::cleanPath(path);
    item->attributes_ = attributesOf(st);
    // A folder or link also has an st_size, but it is no file content, hence -1.
    item->size_ = S_ISREG(st.st_mode) ? qint64(st.st_size) : -1;
    return S_OK;
}

ShellItem ShellItem::ForPath(const QString &path)
{
    ShellItem item;
    if (CreateFromParsingName(path, &item) != S_OK) {
        item.path_ = QDir::cleanPath(path);
        item.attributes_ = 0;
        item.size_ = -1;
    }
    return item;
}

ShellItem ShellItem::FromKnown(const QString &path, quint32 attributes, qint64 size)
{
    ShellItem item;
    // Stored as it comes, unlike the other two ways, which clean the path.
    item.path_ = path;
    item.attributes_ = attributes;
    item.size_ = size;
    return item;
}

} // namespace fileop
