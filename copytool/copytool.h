// The copy tool's work: copies the entries of a source folder into an
// existing destination folder and reports each step as a line.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <functional>

// Exit codes: 0 when everything arrived, one code per failing step.
enum CopyToolExit {
    CopyToolOk = 0,
    CopyToolUsage = 1,
    CopyToolFlagsFailed = 2,
    CopyToolDestinationFailed = 3,
    CopyToolSourceFailed = 4,
    CopyToolEntryFailed = 5,
    CopyToolQueueFailed = 6,
    CopyToolAdviseFailed = 7,
    CopyToolItemsFailed = 8,
};

// The flags the tool copies with: silent, replacing, no error windows.
constexpr quint32 copyToolFlags = 0x10840414;

// arguments: the command line without the program name; only the last two
// count (source, destination). Lines go to writeLine without their line
// ends; the usage text, which has none, goes to writeRaw.
int runCopyTool(const QStringList &arguments, const std::function<void(const QByteArray &)> &writeLine,
                const std::function<void(const QByteArray &)> &writeRaw);

extern const char copyToolUsage[];
