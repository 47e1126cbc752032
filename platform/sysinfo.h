// System information: Windows version value, machine id, stack, code page.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class QTextCodec;

namespace platform {

// The version value every version question reads: 0x00c0 unless
// VELMOR_WINDOWS_VERSION holds a decimal or 0x-hex number.
int windowsVersion();
constexpr int defaultWindowsVersion = 0x00c0;

// The current user's numeric id, as text; keeps one user's local names
// (the single-instance socket) apart from another's.
QString userIdText();
// The machine identifier in GUID form with dashes, lower case, no braces
// ("" when none): /etc/machine-id, else /var/lib/dbus/machine-id.
QString machineIdText();
// The same from the given files, first readable valid one wins.
QString machineIdFromFiles(const QStringList &paths);
// 32 hex digits (surrounding blanks allowed) -> GUID form; else "".
QString formatMachineId(const QByteArray &raw);

// The return addresses of the current call stack (at most maxFrames).
QVector<void *> captureStack(int maxFrames = 64);
// A 32-bit sum over the captured addresses, a cheap identity of the stack.
quint32 stackHash(const QVector<void *> &frames);
// One line per frame, with symbol names where they are known.
QStringList stackTrace();

// The codec for "the local 8-bit code page".
QTextCodec *localCodec();

} // namespace platform
