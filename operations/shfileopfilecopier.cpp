/*
 * Copies a folder's contents with one blocking shell call and reports the outcome through the
 * copier's error fields. The call can fail in two ways, an abort flag or a nonzero result, and
 * both set an error and return false.
 */
#include "operations/shfileopfilecopier.h"

#include "platform/fileop/shfileoperation.h"

#include <QDebug>
#include <QDir>

bool ShFileOpFileCopier::Run()
{
    QString from = QDir::toNativeSeparators(Source);
    if (!from.endsWith(QDir::separator()))
        from += QDir::separator();
    from += QStringLiteral("*.*");

    fileop::ShFileOpStruct op;
    op.wFunc = fileop::FO_COPY;
    op.pFrom = QStringList{from};
    op.pTo = QDir::toNativeSeparators(Destination);
    op.fFlags = fileop::FOF_NOCONFIRMATION | fileop::FOF_SIMPLEPROGRESS | fileop::FOF_NOCONFIRMMKDIR;
    // Preset to true, so a call that returns without writing this field counts as aborted.
    op.fAnyOperationsAborted = true;
    op.lpszProgressTitle = ProgressTitle.isEmpty() ? QStringLiteral("Installing Velmor Navigation Software")
                                                   : ProgressTitle;
    qDebug().noquote() << op.lpszProgressTitle;
    const int result = fileop::SHFileOperation(&op);
    // A failed copy carries its texts, so that the operation reports it as
    // a failure rather than going on with a half-copied card.
    if (op.fAnyOperationsAborted) {
        // Tested before the result, so an abort fails the copy even when the result is 0.
        qCritical().noquote() << QStringLiteral("fAnyOperationsAborted occured");
        SetError(FileCopyErrorTitle(), QString(), QStringLiteral("fAnyOperationsAborted occured"));
        return false;
    }
    // Hexadecimal, so a result of 124 reads 0x7c.
    const QString resultText = QStringLiteral("SHFileOperation result: 0x") + QString::number(uint(result), 16);
    qDebug().noquote() << resultText;
    if (result == 0)
        return true;
    SetError(FileCopyErrorTitle(), QString(), resultText);
    return false;
}
