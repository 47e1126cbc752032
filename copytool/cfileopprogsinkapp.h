// The copy tool's progress sink: progress lines at each whole percent and
// a failure line for every item that did not arrive whole.
#pragma once

#include "platform/fileop/fileoperation.h"

#include <QByteArray>
#include <functional>

class CFileOpProgSinkApp : public fileop::FileOperationProgressSink {
public:
    // Each output line goes to writeLine (without its line end).
    explicit CFileOpProgSinkApp(std::function<void(const QByteArray &)> writeLine);

    fileop::HRESULT StartOperations() override { return result; }
    fileop::HRESULT FinishOperations(fileop::HRESULT) override { return result; }
    fileop::HRESULT PreCopyItem(quint32, const fileop::ShellItem &, const fileop::ShellItem &,
                                const QString &) override
    {
        return result;
    }
    fileop::HRESULT PostCopyItem(quint32 flags, const fileop::ShellItem &item, const fileop::ShellItem &destinationFolder,
                                 const QString &newName, fileop::HRESULT copyResult,
                                 const fileop::ShellItem &newItem) override;
    fileop::HRESULT UpdateProgress(quint32 workTotal, quint32 workSoFar) override;

    // Items reported by a failure line so far.
    int failures() const { return failures_; }

    const fileop::HRESULT result = fileop::S_OK;

private:
    void failureLine(const char *prefix, const QString &path, fileop::HRESULT code);

    std::function<void(const QByteArray &)> writeLine_;
    int lastPercent = 0;
    QByteArray lastProgressLine;
    int failures_ = 0;
};
