// The shell's one-call folder copy, on the file-operation engine.
#pragma once

#include "platform/fileop/fileoperation.h"

#include <QString>
#include <QStringList>

namespace fileop {

constexpr quint32 FO_COPY = 0x0002;

struct ShFileOpStruct {
    quint32 wFunc = FO_COPY;
    // Source entries; a last segment with '*' or '?' is a pattern over the
    // folder before it ("*.*" matches every name, as on the shell).
    QStringList pFrom;
    QString pTo;
    quint32 fFlags = 0;
    bool fAnyOperationsAborted = false;
    // There is no progress window here; the title is kept for the caller's log.
    QString lpszProgressTitle;
};

// 0 when every entry was copied; otherwise the Win32 error of the first
// failure (ERROR_FILE_NOT_FOUND when a source pattern's folder is missing).
int SHFileOperation(ShFileOpStruct *op);

} // namespace fileop
