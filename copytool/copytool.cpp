/*
 * Copies the entries of one folder into an existing folder. The arguments and both folders are
 * checked first, then every entry is queued, and only then does the copying start. A failure
 * before that point ends the run with one line and an exit code of its own; later failures are
 * reported by the sink, item by item, and the run goes on to the exit code at the end.
 */
#include "copytool/copytool.h"

#include "copytool/cfileopprogsinkapp.h"
#include "platform/fileop/fileoperation.h"
#include "platform/fileop/folderlisting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace fileop;

const char copyToolUsage[] = "usage: copy.exe 'c:\\temp' 'c:\\temp2'";

namespace {

// A step that failed before copying: one failure line with its code.
int stepFailed(const std::function<void(const QByteArray &)> &writeLine, const QString &path, HRESULT hr, int code)
{
    // Same shape as the sink's failure lines, so a reader of the output needs one parser for both.
    writeLine("copy failure:\t" + QFile::encodeName(path) + '\t' + hresultText(hr).toLatin1());
    return code;
}

} // namespace

int runCopyTool(const QStringList &arguments, const std::function<void(const QByteArray &)> &writeLine,
                const std::function<void(const QByteArray &)> &writeRaw)
{
    if (arguments.size() < 2) {
        writeRaw(copyToolUsage);
        return CopyToolUsage;
    }
    // Counted from the end, so leading arguments are ignored: "copy.exe", "a", "b" gives source
    // "a" and destination "b".
    const QString source = arguments.at(arguments.size() - 2);
    const QString destination = arguments.last();
    // Written before any check, so the destination precedes every failure line.
    writeLine(QFile::encodeName(destination));

    FileOperation operation;
    HRESULT hr = operation.SetOperationFlags(copyToolFlags);
    if (FAILED(hr))
        return stepFailed(writeLine, destination, hr, CopyToolFlagsFailed);

    ShellItem destinationItem;
    hr = ShellItem::CreateFromParsingName(destination, &destinationItem);
    // Replaces the code only when the item was made; an earlier failure keeps its own.
    if (SUCCEEDED(hr) && !QFileInfo(destination).isDir())
        hr = HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    if (FAILED(hr))
        return stepFailed(writeLine, destination, hr, CopyToolDestinationFailed);

    // Every entry but "." and "..", hidden and system ones alike; links are
    // queued as links and never followed.
    if (!QFileInfo(source).isDir()) {
        // exists() follows links, so a dangling link needs the second test to be reported as no
        // folder instead of as a missing path.
        const HRESULT missing = QFileInfo::exists(source) || QFileInfo(source).isSymLink()
            ? HRESULT_FROM_WIN32(ERROR_DIRECTORY)
            : HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        return stepFailed(writeLine, source, missing, CopyToolSourceFailed);
    }
    QVector<FolderEntry> entries;
    hr = listFolder(QFile::encodeName(source), &entries, true);
    if (FAILED(hr))
        return stepFailed(writeLine, source, hr, CopyToolSourceFailed);
    // Item paths are clean, as made from their own names.
    const QString folder = QDir::cleanPath(source);
    // cleanPath leaves a trailing slash only on a root: "/" gives "/a", while "/src/" gives
    // "/src/a".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const FolderEntry &entry : qAsConst(entries)) {
        const QString path = prefix + entry.name;
        // Ends the whole run while nothing has been copied yet.
        if (entry.kind == EntryKind::Missing)
            return stepFailed(writeLine, path, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), CopyToolEntryFailed);
        // A size of -1 means unknown; the sink compares sizes only for plain files.
        const ShellItem item = ShellItem::FromKnown(path, shellAttributes(entry.kind),
                                                    entry.kind == EntryKind::File ? entry.size : -1);
        hr = operation.CopyItem(item, destinationItem);
        if (FAILED(hr))
            return stepFailed(writeLine, path, hr, CopyToolQueueFailed);
    }

    CFileOpProgSinkApp sink(writeLine);
    quint32 cookie = 0;
    hr = operation.Advise(&sink, &cookie);
    if (FAILED(hr))
        return stepFailed(writeLine, destination, hr, CopyToolAdviseFailed);
    operation.PerformOperations();
    // The sink is destroyed before the operation, which must not keep a pointer to it.
    operation.Unadvise(cookie);
    // A plain file that arrived with another size counts as a failure too, even if its copy
    // reported success.
    return sink.failures() == 0 ? CopyToolOk : CopyToolItemsFailed;
}
