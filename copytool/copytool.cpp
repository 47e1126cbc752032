#include "copytool/copytool.h"

#include "copytool/cfileopprogsinkapp.h"
#include "platform/fileop/fileoperation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace fileop;

const char copyToolUsage[] = "usage: copy.exe 'c:\\temp' 'c:\\temp2'";

namespace {

// A step that failed before copying: one failure line with its code.
int stepFailed(const std::function<void(const QByteArray &)> &writeLine, const QString &path, HRESULT hr, int code)
{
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
    const QString source = arguments.at(arguments.size() - 2);
    const QString destination = arguments.last();
    writeLine(QFile::encodeName(destination));

    FileOperation operation;
    HRESULT hr = operation.SetOperationFlags(copyToolFlags);
    if (FAILED(hr))
        return stepFailed(writeLine, destination, hr, CopyToolFlagsFailed);

    ShellItem destinationItem;
    hr = ShellItem::CreateFromParsingName(destination, &destinationItem);
    if (SUCCEEDED(hr) && !QFileInfo(destination).isDir())
        hr = HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    if (FAILED(hr))
        return stepFailed(writeLine, destination, hr, CopyToolDestinationFailed);

    // Every entry but "." and "..", hidden and system ones alike; links are
    // queued as links and never followed.
    QDir sourceDir(source);
    if (!QFileInfo(source).isDir()) {
        const HRESULT missing = QFileInfo::exists(source) || QFileInfo(source).isSymLink()
            ? HRESULT_FROM_WIN32(ERROR_DIRECTORY)
            : HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        return stepFailed(writeLine, source, missing, CopyToolSourceFailed);
    }
    const QStringList names = sourceDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                      | QDir::NoDotAndDotDot,
                                                  QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        const QString path = sourceDir.filePath(name);
        ShellItem item;
        hr = ShellItem::CreateFromParsingName(path, &item);
        if (FAILED(hr))
            return stepFailed(writeLine, path, hr, CopyToolEntryFailed);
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
    operation.Unadvise(cookie);
    return sink.failures() == 0 ? CopyToolOk : CopyToolItemsFailed;
}
