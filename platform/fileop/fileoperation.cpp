#include "platform/fileop/fileoperation.h"

#include "platform/fileop/folderlisting.h"

#include <QFile>

#include <algorithm>
#include <vector>

namespace fileop {

namespace {

QString join(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QByteArray join(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QString lastName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A queued item's kind from what its creation found: only a stream with a
// size is a plain file.
EntryKind kindOf(const ShellItem &item)
{
    if (!item.GetAttributes(SFGAO_FILESYSTEM))
        return EntryKind::Missing;
    if (item.isLink())
        return EntryKind::Link;
    if (item.isFolder())
        return EntryKind::Folder;
    return item.GetSize() >= 0 ? EntryKind::File : EntryKind::Other;
}

// Where the copy stands: the paths of one folder above the current entry,
// and the destination folder opened. ownNames: the copy made the
// destination folder and its source holds no two names that differ only
// in letter case, so each entry keeps its name there without a lookup.
struct Place {
    int index;
    QString source, destination;
    QByteArray nativeSource, nativeDestination;
    bool ownNames;
    FolderHandle handle;
};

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
    // The destination must be a folder in its own place, not a link to
    // one (links above it are the caller's choice). Items queued one after
    // another into one folder have it looked at once.
    const QString folder = destinationFolder.GetDisplayName();
    if (folder != checkedFolder_) {
        if (entryKind(folder) != EntryKind::Folder)
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        checkedFolder_ = folder;
    }
    queue_.append({item, destinationFolder, newName});
    return S_OK;
}

void FileOperation::scanFolder(const QByteArray &source, int index, QVector<Entry> &entries) const
{
    QVector<FolderEntry> children;
    const HRESULT hr = listFolder(source, &children, true);
    if (FAILED(hr)) {
        entries[index].scanError = hr;
        return;
    }
    entries[index].caseTwins = hasCaseTwins(children);
    for (const FolderEntry &child : qAsConst(children)) {
        Entry entry;
        entry.name = child.nativeName;
        entry.parent = index;
        entry.kind = child.kind;
        entry.size = child.size;
        entries.append(entry);
        if (child.kind == EntryKind::Folder)
            scanFolder(join(source, child.nativeName), entries.size() - 1, entries);
    }
}

HRESULT FileOperation::copyEntry(const Entry &entry, const QByteArray &source, int folder, const QByteArray &name,
                                 const std::function<void(qint64)> &onBytes, FileCopyMeasure *measure,
                                 FolderHandle *opened, bool *made) const
{
    const bool replace = flags_ & FOF_NOCONFIRMATION;
    switch (entry.kind) {
    case EntryKind::File:
        return copyFileEntry(source, folder, name, replace, onBytes, measure);
    case EntryKind::Folder: {
        const HRESULT hr = makeFolderEntry(folder, name, opened, made);
        return FAILED(hr) ? hr : entry.scanError;
    }
    case EntryKind::Link:
        return copyLinkEntry(source, folder, name, replace);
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

    // The pre-scan: one listing of every folder and at most one stat per
    // entry; the copy below works from what it found.
    QVector<Entry> entries;
    qint64 total = 0;
    int shift = 0;
    if (!aborted_) {
        for (int q = 0; q < queue.size(); ++q) {
            Entry entry;
            entry.queued = q;
            entry.kind = kindOf(queue[q].item);
            entry.size = qMax<qint64>(queue[q].item.GetSize(), 0);
            entries.append(entry);
            if (entry.kind == EntryKind::Folder)
                scanFolder(QFile::encodeName(queue[q].item.GetDisplayName()), entries.size() - 1, entries);
        }
        for (const Entry &e : qAsConst(entries))
            total += e.units();
        shift = workShift(total);
    }

    const quint32 itemFlags = (flags_ & FOF_NOCONFIRMATION) ? TSF_OVERWRITE_EXIST : TSF_NORMAL;
    qint64 done = 0;
    const std::function<void(qint64)> onBytes = [&](qint64 bytes) { notifyProgress(total, done + bytes, shift); };
    std::vector<Place> places;
    // The queued items' destination folder, opened once for the items
    // queued one after another into it.
    FolderHandle top;
    QByteArray topFolder;
    HRESULT topError = S_OK;
    // Destination folders that were there before (the queued ones, and any
    // the copy reaches under an existing spelling), each read once.
    DestinationNames names;
    for (int i = 0; i < entries.size() && !aborted_; ++i) {
        Entry &e = entries[i];
        if (e.parent >= 0 && entries[e.parent].failed) {
            // The folder's own failure stands for everything inside it.
            e.failed = true;
            done += e.units();
            continue;
        }
        QString source, destination, newName;
        QByteArray nativeSource, nativeDestination, nativeName;
        ShellItem folder;
        int parentHandle = -1;
        if (e.parent < 0) {
            const Queued &q = queue[e.queued];
            places.clear();
            source = q.item.GetDisplayName();
            const QString asked = q.newName.isEmpty() ? lastName(source) : q.newName;
            const QString destinationFolder = q.destinationFolder.GetDisplayName();
            const QByteArray nativeFolder = QFile::encodeName(destinationFolder);
            if (nativeFolder != topFolder || !top.isOpen()) {
                topFolder = nativeFolder;
                topError = openFolder(nativeFolder, &top);
            }
            parentHandle = top.get();
            const QByteArray nativeAsked = QFile::encodeName(asked);
            nativeName = names.entryName(nativeFolder, parentHandle, nativeAsked);
            newName = nativeName == nativeAsked ? asked : QFile::decodeName(nativeName);
            destination = join(destinationFolder, newName);
            nativeSource = QFile::encodeName(source);
            nativeDestination = join(nativeFolder, nativeName);
            folder = q.destinationFolder;
        } else {
            while (places.back().index != e.parent)
                places.pop_back();
            const Place &up = places.back();
            parentHandle = up.handle.get();
            const QString sourceName = QFile::decodeName(e.name);
            nativeName = up.ownNames ? e.name : names.entryName(up.nativeDestination, parentHandle, e.name);
            newName = nativeName == e.name ? sourceName : QFile::decodeName(nativeName);
            source = join(up.source, sourceName);
            destination = join(up.destination, newName);
            nativeSource = join(up.nativeSource, e.name);
            nativeDestination = join(up.nativeDestination, nativeName);
            folder = ShellItem::FromKnown(up.destination, shellAttributes(EntryKind::Folder));
        }
        const quint32 attributes = shellAttributes(e.kind);
        const bool file = e.kind == EntryKind::File;
        const ShellItem item = ShellItem::FromKnown(source, attributes, file ? e.size : -1);
        for (const auto &sink : qAsConst(sinks_)) {
            const HRESULT hr = sink.second->PreCopyItem(itemFlags, item, folder, newName);
            if (FAILED(hr)) {
                aborted_ = true;
                result = hr;
            }
        }
        if (aborted_)
            break;
        FileCopyMeasure measure;
        bool made = false;
        FolderHandle opened;
        // A destination folder that could not be opened as one fails what goes into it.
        const HRESULT hr = e.parent < 0 && FAILED(topError)
            ? topError
            : copyEntry(e, nativeSource, parentHandle, nativeName, onBytes, &measure, &opened, &made);
        done += e.units();
        notifyProgress(total, done, shift);
        if (FAILED(hr)) {
            e.failed = true;
            if (SUCCEEDED(result))
                result = hr;
        } else if (e.kind == EntryKind::Folder) {
            places.push_back({i, source, destination, nativeSource, nativeDestination, made && !e.caseTwins,
                              std::move(opened)});
        }
        // The sizes the copy measured stand for the two files after it.
        const ShellItem copied = file ? ShellItem::FromKnown(source, attributes, measure.sourceSize) : item;
        const ShellItem newItem =
            SUCCEEDED(hr) ? ShellItem::FromKnown(destination, attributes, file ? measure.written : -1) : ShellItem();
        for (const auto &sink : qAsConst(sinks_))
            sink.second->PostCopyItem(itemFlags, copied, folder, newName, hr, newItem);
    }
    // With nothing queued there is no work to report.
    if (!aborted_ && !entries.isEmpty())
        notifyProgress(total, total, shift);
    for (const auto &sink : qAsConst(sinks_))
        sink.second->FinishOperations(result);
    return result;
}

} // namespace fileop
