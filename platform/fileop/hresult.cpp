/*
 * Translates between errno values, Win32 error numbers and HRESULTs. Several errno values share
 * one Win32 error, such as EACCES and EPERM, so the original errno cannot be recovered from a
 * result.
 */
#include "platform/fileop/hresult.h"

#include <cerrno>

namespace fileop {

quint32 win32ErrorFromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_BUSY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EIO: return ERROR_IO_DEVICE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    default: return ERROR_GEN_FAILURE;
    }
}

HRESULT hresultFromErrno(int err)
{
    return HRESULT_FROM_WIN32(win32ErrorFromErrno(err));
}

quint32 win32ErrorFromHresult(HRESULT hr)
{
    const quint32 u = quint32(hr);
    // Only codes with this upper half carry a Win32 error: 0x80070005 gives 5, while E_FAIL
    // (0x80004005) comes back whole, and S_OK gives 0.
    if ((u & 0xFFFF0000u) == 0x80070000u)
        return u & 0xFFFFu;
    return u;
}

QString hresultText(HRESULT hr)
{
    // The cast keeps a failure, which is negative, from being printed with a minus sign.
    return QStringLiteral("0x%1").arg(quint32(hr), 8, 16, QLatin1Char('0'));
}

} // namespace fileop
