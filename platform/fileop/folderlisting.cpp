/*
 * Lists one folder and sorts the result. An entry's kind comes from the directory record when that
 * carries one, otherwise from a stat made relative to the open folder, and both ways end in the
 * same EntryKind values. The sort comes last, so a listing that fails midway leaves the entries
 * read so far in the vector, unsorted. Kinds are turned into shell attribute bits separately,
 * without touching the disk.
 */
#include "platform/fileop/folderlisting.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace fileop {

namespace {

EntryKind kindOfMode(mode_t mode)
{
    if (S_ISLNK(mode))
        return EntryKind::Link;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISREG(mode))
        return EntryKind::File;
    return EntryKind::Other;
}

EntryKind kindOfType(unsigned char type)
{
    switch (type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Folder;
    case DT_LNK: return EntryKind::Link;
    case DT_UNKNOWN: return EntryKind::Missing;  // to be asked
    default: return EntryKind::Other;
    }
}

} // namespace

quint32 shellAttributes(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Folder: return SFGAO_FILESYSTEM | SFGAO_FOLDER;
    case EntryKind::Link: return SFGAO_FILESYSTEM | SFGAO_LINK;
    case EntryKind::File:
    case EntryKind::Other: return SFGAO_FILESYSTEM | SFGAO_STREAM;
    case EntryKind::Missing: break;
    }
    return 0;
}

void sortEntries(QVector<FolderEntry> *entries)
{
    std::sort(entries->begin(), entries->end(), [](const FolderEntry &a, const FolderEntry &b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        // Names equal but for case are ordered exactly, so "A" comes before "a" and the order does
        // not depend on how the disk returned them.
        return c != 0 ? c < 0 : a.name < b.name;
    });
}

bool hasCaseTwins(const QVector<FolderEntry> &entries)
{
    for (int i = 1; i < entries.size(); ++i) {
        if (entries[i].name.compare(entries[i - 1].name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HRESULT listFolder(const QByteArray &folder, QVector<FolderEntry> *entries, bool withSizes)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return hresultFromErrno(errno);
    const int fd = ::dirfd(dir);
    // readdir gives null both at the end and on an error, and only errno tells them apart. It is
    // therefore cleared before each call, also after a failed fstatat, whose error would otherwise
    // pass for a failed listing.
    errno = 0;
    while (const dirent *d = ::readdir(dir)) {
        const char *name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
            errno = 0;
            continue;
        }
        FolderEntry entry;
        entry.nativeName = QByteArray(name);
        entry.name = QFile::decodeName(entry.nativeName);
        entry.kind = kindOfType(d->d_type);
        if (entry.kind == EntryKind::Missing || (withSizes && entry.kind == EntryKind::File)) {
            struct stat st;
            // Looked up through the open folder's descriptor and without following links, so a
            // link is reported as a link and not as its target.
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                entry.kind = kindOfMode(st.st_mode);
                entry.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
            } else {
                // Gone since the listing: the copy will say so.
                entry.kind = EntryKind::Missing;
            }
        }
        entries->append(entry);
        errno = 0;
    }
    // Saved before closedir, which may change errno.
    const int err = errno;
    ::closedir(dir);
    if (err != 0)
        return hresultFromErrno(err);
    sortEntries(entries);
    return S_OK;
}

} // namespace fileop
