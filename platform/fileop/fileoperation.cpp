#include "platform/fileop/fileoperation.h"

#include "platform/fileop/entrycopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>

namespace fileop {

namespace {

QString join(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString lastName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The names in a folder, "." and ".." left out, hidden ones included, in a
// stable order; the errno failure when the folder cannot be read.
HRESULT listFolder(const QString &path, QStringList *names)
{
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return hresultFromErrno(errno);
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names->append(QFile::decodeName(name));
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0)
        return hresultFromErrno(err);
    std::sort(names->begin(), names->end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return S_OK;
}

} // namespace

int FileOperation::workShift(qint64 total)
{
    int shift = 0;
    while ((total >> shift) > maxWorkUnits)
        ++shift;
    return shift;
}

HRESULT FileOperation::SetOperationFlags(quint32 flags)
{
    if (flags & ~knownOperationFlags)
        return E_INVALIDARG;
    flags_ = flags;
    return S_OK;
}

HRESULT FileOperation::Advise(FileOperationProgressSink *sink, quint32 *cookie)
{
    if (!sink || !cookie)
        return E_INVALIDARG;
    *cookie = nextCookie_++;
    sinks_.append(qMakePair(*cookie, sink));
    return S_OK;
}

HRESULT FileOperation::Unadvise(quint32 cookie)
{
    for (int i = 0; i < sinks_.size(); ++i) {
        if (sinks_[i].first == cookie) {
            sinks_.removeAt(i);
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT FileOperation::CopyItem(const ShellItem &item, const ShellItem &destinationFolder, const QString &newName)
{
    if (item.isNull() || destinationFolder.isNull() || newName.contains(QLatin1Char('/'))
        || newName == QLatin1String(".") || newName == QLatin1String(".."))
        return E_INVALIDARG;
    // The destination itself may be reached through a link: it is the
    // caller's chosen folder, not an entry of the copied tree.
    if (!QFileInfo(destinationFolder.GetDisplayName()).isDir())
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    queue_.append({item, destinationFolder, newName});
    return S_OK;
}

void FileOperation::scan(const QString &source, const QString &destination, const QString &destinationFolder,
                         int parent, QVector<Entry> &entries) const
{
    Entry entry;
    entry.source = source;
    entry.destination = destination;
    entry.destinationFolder = destinationFolder;
    entry.parent = parent;
    qint64 size = 0;
    const EntryKind kind = entryKind(source, &size);
    entry.units = kind == EntryKind::File ? size + 1 : 1;
    const int index = entries.size();
    entries.append(entry);
    if (kind != EntryKind::Folder)
        return;
    QStringList names;
    const HRESULT hr = listFolder(source, &names);
    if (FAILED(hr)) {
        entries[index].scanError = hr;
        return;
    }
    for (const QString &name : qAsConst(names))
        scan(join(source, name), join(destination, name), destination, index, entries);
}

HRESULT FileOperation::copyEntry(const Entry &entry, const QString &destination,
                                 const std::function<void(qint64)> &onBytes) const
{
    const bool replace = flags_ & FOF_NOCONFIRMATION;
    switch (entryKind(entry.source)) {
    case EntryKind::File:
        return copyFileEntry(entry.source, destination, replace, onBytes);
    case EntryKind::Folder: {
        const HRESULT hr = makeFolderEntry(destination);
        return FAILED(hr) ? hr : entry.scanError;
    }
    case EntryKind::Link:
        return copyLinkEntry(entry.source, destination, replace);
    case EntryKind::Other:
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    case EntryKind::Missing:
        break;
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

void FileOperation::notifyProgress(qint64 total, qint64 done, int shift)
{
    const quint32 t = quint32(total >> shift);
    const quint32 d = quint32(std::min(done, total) >> shift);
    for (const auto &sink : qAsConst(sinks_))
        sink.second->UpdateProgress(t, d);
}

HRESULT FileOperation::PerformOperations()
{
    aborted_ = false;
    HRESULT result = S_OK;
    const QList<Queued> queue = queue_;
    queue_.clear();

    for (const auto &sink : qAsConst(sinks_)) {
        const HRESULT hr = sink.second->StartOperations();
        if (FAILED(hr)) {
            aborted_ = true;
            result = hr;
        }
    }

    QVector<Entry> entries;
    qint64 total = 0;
    int shift = 0;
    if (!aborted_) {
        for (const Queued &q : queue) {
            const QString folder = q.destinationFolder.GetDisplayName();
            const QString name = q.newName.isEmpty() ? lastName(q.item.GetDisplayName()) : q.newName;
            scan(q.item.GetDisplayName(), join(folder, name), folder, -1, entries);
        }
        for (const Entry &e : qAsConst(entries))
            total += e.units;
        shift = workShift(total);
    }

    const quint32 itemFlags = (flags_ & FOF_NOCONFIRMATION) ? TSF_OVERWRITE_EXIST : TSF_NORMAL;
    QVector<bool> failed(entries.size(), false);
    // Where each entry went: an entry inside a folder goes where that
    // folder went, which may be an existing spelling of its name.
    QVector<QString> written(entries.size());
    DestinationNames names;
    qint64 done = 0;
    for (int i = 0; i < entries.size() && !aborted_; ++i) {
        const Entry &e = entries[i];
        if (e.parent >= 0 && failed[e.parent]) {
            // The folder's own failure stands for everything inside it.
            failed[i] = true;
            done += e.units;
            continue;
        }
        const QString destinationFolder = e.parent >= 0 ? written[e.parent] : e.destinationFolder;
        written[i] = names.entryPath(destinationFolder, lastName(e.destination));
        const ShellItem item = ShellItem::ForPath(e.source);
        const ShellItem folder = ShellItem::ForPath(destinationFolder);
        const QString newName = lastName(written[i]);
        for (const auto &sink : qAsConst(sinks_)) {
            const HRESULT hr = sink.second->PreCopyItem(itemFlags, item, folder, newName);
            if (FAILED(hr)) {
                aborted_ = true;
                result = hr;
            }
        }
        if (aborted_)
            break;
        const HRESULT hr =
            copyEntry(e, written[i], [&](qint64 bytes) { notifyProgress(total, done + bytes, shift); });
        done += e.units;
        notifyProgress(total, done, shift);
        if (FAILED(hr)) {
            failed[i] = true;
            if (SUCCEEDED(result))
                result = hr;
        }
        const ShellItem newItem = SUCCEEDED(hr) ? ShellItem::ForPath(written[i]) : ShellItem();
        for (const auto &sink : qAsConst(sinks_))
            sink.second->PostCopyItem(itemFlags, item, folder, newName, hr, newItem);
    }
    // With nothing queued there is no work to report.
    if (!aborted_ && !entries.isEmpty())
        notifyProgress(total, total, shift);
    for (const auto &sink : qAsConst(sinks_))
        sink.second->FinishOperations(result);
    return result;
}

} // namespace fileop
