/*
 * Runs a whole folder copy as one call. Each source is expanded into items, every item is queued
 * on one FileOperation, and only then is the queue run. A source that cannot be read therefore
 * ends the call before any entry is copied.
 */
#include "platform/fileop/shfileoperation.h"

#include "platform/fileop/folderlisting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace fileop {

namespace {

bool isPattern(const QString &name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// The items a source names: itself, or the matches of its pattern, made
// from the folder's listing.
HRESULT expandSource(const QString &from, QList<ShellItem> *items)
{
    const QString clean = QDir::cleanPath(from);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString name = clean.mid(slash + 1);
    if (!isPattern(name)) {
        ShellItem item;
        const HRESULT hr = ShellItem::CreateFromParsingName(clean, &item);
        if (SUCCEEDED(hr))
            items->append(item);
        return hr;
    }
    const QString folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : clean.left(slash));
    if (!QFileInfo(folder).isDir())
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    QVector<FolderEntry> entries;
    const HRESULT hr = listFolder(QFile::encodeName(folder), &entries, true);
    if (FAILED(hr))
        return hr;
    // As an ordinary wildcard "*.*" would demand a dot and miss a name such as "README".
    const QString pattern = name == QLatin1String("*.*") ? QStringLiteral("*") : name;
    const bool everything = pattern == QLatin1String("*");
    const QRegularExpression re(everything ? QString() : QRegularExpression::wildcardToRegularExpression(pattern),
                                QRegularExpression::CaseInsensitiveOption);
    // The root already ends in a slash; adding another would give "//name", and FromKnown does not
    // clean its path.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const FolderEntry &entry : qAsConst(entries)) {
        // An entry that vanished during the listing is skipped. A pattern that matches nothing is
        // no error: the function returns S_OK with no items.
        if (entry.kind == EntryKind::Missing || (!everything && !re.match(entry.name).hasMatch()))
            continue;
        items->append(ShellItem::FromKnown(prefix + entry.name, shellAttributes(entry.kind),
                                           entry.kind == EntryKind::File ? entry.size : -1));
    }
    return S_OK;
}

} // namespace

int SHFileOperation(ShFileOpStruct *op)
{
    if (!op || op->wFunc != FO_COPY || op->pTo.isEmpty())
        return int(ERROR_INVALID_PARAMETER);
    op->fAnyOperationsAborted = false;
    // Must come before the destination item is made, since that needs an existing entry. The
    // result of mkpath is not looked at: if the folder is still absent, CreateFromParsingName
    // reports it.
    if ((op->fFlags & FOF_NOCONFIRMMKDIR) && !QFileInfo(op->pTo).exists())
        QDir().mkpath(op->pTo);

    FileOperation operation;
    HRESULT hr = operation.SetOperationFlags(op->fFlags & knownOperationFlags);
    ShellItem destination;
    if (SUCCEEDED(hr))
        hr = ShellItem::CreateFromParsingName(op->pTo, &destination);
    // Both loops stop at the first failure, and hr then carries that code past PerformOperations
    // to the return value.
    for (int i = 0; i < op->pFrom.size() && SUCCEEDED(hr); ++i) {
        QList<ShellItem> items;
        hr = expandSource(op->pFrom[i], &items);
        for (int j = 0; j < items.size() && SUCCEEDED(hr); ++j)
            hr = operation.CopyItem(items[j], destination);
    }
    if (SUCCEEDED(hr))
        hr = operation.PerformOperations();
    op->fAnyOperationsAborted = operation.GetAnyOperationsAborted();
    return SUCCEEDED(hr) ? 0 : int(win32ErrorFromHresult(hr));
}

} // namespace fileop
