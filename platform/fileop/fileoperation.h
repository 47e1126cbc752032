// The file-operation engine: copies queued items into folders and tells a
// progress sink about every step, in the order the copy tool expects.
#pragma once

#include "platform/fileop/entrycopy.h"
#include "platform/fileop/hresult.h"
#include "platform/fileop/shellitem.h"

#include <QList>
#include <QString>
#include <QPair>
#include <QVector>

#include <functional>

namespace fileop {

// Operation flags (the shell's values).
constexpr quint32 FOF_SILENT = 0x0004;
constexpr quint32 FOF_NOCONFIRMATION = 0x0010;
constexpr quint32 FOF_SIMPLEPROGRESS = 0x0100;
constexpr quint32 FOF_NOCONFIRMMKDIR = 0x0200;
constexpr quint32 FOF_NOERRORUI = 0x0400;
constexpr quint32 FOFX_SHOWELEVATIONPROMPT = 0x00040000;
constexpr quint32 FOFX_NOCOPYHOOKS = 0x00800000;
constexpr quint32 FOFX_REQUIREELEVATION = 0x10000000;
// Bits the engine accepts; the others are refused by SetOperationFlags.
constexpr quint32 knownOperationFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_SIMPLEPROGRESS
    | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI | FOFX_SHOWELEVATIONPROMPT | FOFX_NOCOPYHOOKS
    | FOFX_REQUIREELEVATION;

// Per-item flags passed to the sink.
constexpr quint32 TSF_NORMAL = 0;
constexpr quint32 TSF_OVERWRITE_EXIST = 0x4;

// Notifications of a running PerformOperations. A failure code returned
// from StartOperations or PreCopyItem cancels the rest of the operations.
class FileOperationProgressSink {
public:
    virtual ~FileOperationProgressSink() = default;
    virtual HRESULT StartOperations() = 0;
    virtual HRESULT FinishOperations(HRESULT result) = 0;
    virtual HRESULT PreCopyItem(quint32 flags, const ShellItem &item, const ShellItem &destinationFolder,
                                const QString &newName) = 0;
    virtual HRESULT PostCopyItem(quint32 flags, const ShellItem &item, const ShellItem &destinationFolder,
                                 const QString &newName, HRESULT copyResult, const ShellItem &newItem) = 0;
    // Work units: a file counts its bytes plus one, a folder or link one;
    // scaled so that the total never exceeds the signed 32-bit range.
    virtual HRESULT UpdateProgress(quint32 workTotal, quint32 workSoFar) = 0;
};

class FileOperation {
public:
    HRESULT SetOperationFlags(quint32 flags);
    // Attaches a sink (not owned; it must outlive PerformOperations).
    HRESULT Advise(FileOperationProgressSink *sink, quint32 *cookie);
    HRESULT Unadvise(quint32 cookie);
    // Queues a copy of item (a file, a folder with its whole tree, or a
    // link as a link) into destinationFolder, under newName when one is
    // given. A name already in the destination in another letter case is
    // written there, as on FAT (see DestinationNames).
    HRESULT CopyItem(const ShellItem &item, const ShellItem &destinationFolder, const QString &newName = {});
    // Runs the queue: start, a pre-scan that fixes the total, then for each
    // entry pre-copy, copy, progress, post-copy; a final progress (none
    // when nothing was queued); finish.
    // S_OK when every entry was copied, else the first failure code.
    HRESULT PerformOperations();
    bool GetAnyOperationsAborted() const { return aborted_; }

    // The largest total of work units a sink is given.
    static constexpr qint64 maxWorkUnits = 0x7FFFFFFF;
    // How far a 64-bit total is shifted right to fit within maxWorkUnits.
    static int workShift(qint64 total);

private:
    struct Queued {
        ShellItem item;
        ShellItem destinationFolder;
        QString newName;
    };
    // One entry of the trees to copy as the pre-scan found it. Its paths
    // are not kept: they are its folder's paths and its name.
    struct Entry {
        QByteArray name;          // in the file system's encoding
        int parent = -1;          // index of the folder entry it lies in
        int queued = -1;          // a queued item's place in the queue
        EntryKind kind = EntryKind::Missing;
        bool failed = false;
        bool caseTwins = false;   // a folder holding names that differ only in case
        qint64 size = 0;          // a file's bytes
        HRESULT scanError = S_OK; // a folder that could not be listed
        qint64 units() const { return kind == EntryKind::File ? size + 1 : 1; }
    };
    void scanFolder(const QByteArray &source, int index, QVector<Entry> &entries) const;
    // Copies entry into the open folder under name; a folder made is
    // opened into opened.
    HRESULT copyEntry(const Entry &entry, const QByteArray &source, int folder, const QByteArray &name,
                      const std::function<void(qint64)> &onBytes, FileCopyMeasure *measure, FolderHandle *opened,
                      bool *made) const;
    void notifyProgress(qint64 total, qint64 done, int shift);

    quint32 flags_ = 0;
    QList<Queued> queue_;
    QString checkedFolder_;  // the destination folder last found to be one
    QList<QPair<quint32, FileOperationProgressSink *>> sinks_;
    quint32 nextCookie_ = 1;
    bool aborted_ = false;
};

} // namespace fileop
