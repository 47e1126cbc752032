#include "copytool/cfileopprogsinkapp.h"

#include <QFile>

using namespace fileop;

CFileOpProgSinkApp::CFileOpProgSinkApp(std::function<void(const QByteArray &)> writeLine)
    : writeLine_(std::move(writeLine))
{
}

void CFileOpProgSinkApp::failureLine(const char *prefix, const QString &path, HRESULT code)
{
    ++failures_;
    QByteArray line = QByteArray(prefix) + ":\t" + QFile::encodeName(path);
    if (code != S_OK)
        line += '\t' + hresultText(code).toLatin1();
    writeLine_(line);
}

HRESULT CFileOpProgSinkApp::PostCopyItem(quint32, const ShellItem &item, const ShellItem &, const QString &,
                                         HRESULT copyResult, const ShellItem &newItem)
{
    if (copyResult != S_OK) {
        failureLine("copy failure", item.GetDisplayName(), copyResult);
        return result;
    }
    // Only plain files are measured: a folder's or a link's size says
    // nothing about its copy. The sizes are those the items were made with
    // (the engine's, measured on the open files), not asked for again.
    if (item.GetAttributes(SFGAO_FOLDER | SFGAO_LINK | SFGAO_STREAM) != SFGAO_STREAM)
        return result;
    if (newItem.isNull() || item.GetSize() < 0 || newItem.GetSize() < 0) {
        failureLine("size check failure", item.GetDisplayName(), S_OK);
        return result;
    }
    if (item.GetSize() != newItem.GetSize()) {
        failureLine("invalid copy", item.GetDisplayName(), S_OK);
        return S_FALSE;
    }
    return result;
}

HRESULT CFileOpProgSinkApp::UpdateProgress(quint32 workTotal, quint32 workSoFar)
{
    // Nothing to do is all done; never a division by zero.
    const int percent = workTotal == 0 ? 100 : int(qMin<quint64>(quint64(workSoFar) * 100 / workTotal, 100));
    if (percent != lastPercent) {
        lastProgressLine = "progress:\t" + QByteArray::number(workSoFar) + '/' + QByteArray::number(workTotal);
        writeLine_(lastProgressLine);
        lastPercent = percent;
    }
    return result;
}
