#include "platform/fileop/shfileoperation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace fileop {

namespace {

bool isPattern(const QString &name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// The entries a source names: itself, or the matches of its pattern.
HRESULT expandSource(const QString &from, QStringList *paths)
{
    const QString clean = QDir::cleanPath(from);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString name = clean.mid(slash + 1);
    if (!isPattern(name)) {
        paths->append(clean);
        return S_OK;
    }
    const QString folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : clean.left(slash));
    QDir dir(folder);
    if (!QFileInfo(folder).isDir())
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const QString pattern = name == QLatin1String("*.*") ? QStringLiteral("*") : name;
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                QRegularExpression::CaseInsensitiveOption);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Name | QDir::IgnoreCase);
    for (const QString &entry : names) {
        if (re.match(entry).hasMatch())
            paths->append(dir.filePath(entry));
    }
    return S_OK;
}

} // namespace

int SHFileOperation(ShFileOpStruct *op)
{
    if (!op || op->wFunc != FO_COPY || op->pTo.isEmpty())
        return int(ERROR_INVALID_PARAMETER);
    op->fAnyOperationsAborted = false;
    if ((op->fFlags & FOF_NOCONFIRMMKDIR) && !QFileInfo(op->pTo).exists())
        QDir().mkpath(op->pTo);

    FileOperation operation;
    HRESULT hr = operation.SetOperationFlags(op->fFlags & knownOperationFlags);
    ShellItem destination;
    if (SUCCEEDED(hr))
        hr = ShellItem::CreateFromParsingName(op->pTo, &destination);
    for (int i = 0; i < op->pFrom.size() && SUCCEEDED(hr); ++i) {
        QStringList paths;
        hr = expandSource(op->pFrom[i], &paths);
        for (int j = 0; j < paths.size() && SUCCEEDED(hr); ++j) {
            ShellItem item;
            hr = ShellItem::CreateFromParsingName(paths[j], &item);
            if (SUCCEEDED(hr))
                hr = operation.CopyItem(item, destination);
        }
    }
    if (SUCCEEDED(hr))
        hr = operation.PerformOperations();
    op->fAnyOperationsAborted = operation.GetAnyOperationsAborted();
    return SUCCEEDED(hr) ? 0 : int(win32ErrorFromHresult(hr));
}

} // namespace fileop
