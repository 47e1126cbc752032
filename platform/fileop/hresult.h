// Windows-style result codes of the file-operation engine, and the mapping
// from errno values to them.
#pragma once

#include <QString>
#include <QtGlobal>

namespace fileop {

using HRESULT = qint32;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT E_ABORT = HRESULT(0x80004004u);

// Win32 error numbers the engine reports.
enum Win32Error : quint32 {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_WRITE_PROTECT = 19,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_DISK_FULL = 112,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_BUSY = 170,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_FILE_TOO_LARGE = 223,
    ERROR_DIRECTORY = 267,
    ERROR_IO_DEVICE = 1117,
    ERROR_CANT_RESOLVE_FILENAME = 1921,
};

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT HRESULT_FROM_WIN32(quint32 error)
{
    return error == 0 ? S_OK : HRESULT(0x80070000u | (error & 0xFFFFu));
}

// The Win32 error that stands for an errno value (ERROR_GEN_FAILURE when
// there is no closer one).
quint32 win32ErrorFromErrno(int err);
HRESULT hresultFromErrno(int err);
// The Win32 error inside a failure code of the Win32 facility; otherwise
// the code itself.
quint32 win32ErrorFromHresult(HRESULT hr);
// "0x80070002": the form the copy tool prints.
QString hresultText(HRESULT hr);

} // namespace fileop
