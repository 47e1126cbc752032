// One run of the 7-Zip program, shared by the extractor and the creator.
#pragma once

#include "operations/toolprocess.h"

#include <functional>
#include <optional>

struct SevenZipRun {
    ToolProcess::Outcome outcome = ToolProcess::Outcome::NotStarted;
    int exitCode = -1;
    // The end of the tool's standard output: enough bytes for the last 1024
    // characters, however much it printed.
    QByteArray outputTail;
};

// Runs program with the arguments on process; progress figures of its
// standard error go to progress as they arrive. Standard output is read
// while the tool runs: each line (split at line feeds only, the feed
// removed) goes to outputLine when one is given, and only its end is kept.
SevenZipRun RunSevenZip(QProcess *process, const QString &program, const QStringList &arguments,
                        const std::function<void(double)> &progress,
                        const std::function<void(const QString &)> &outputLine = {},
                        const ToolLimits &limits = ToolLimits());

// What the listing of an archive tells before anything is unpacked.
struct SevenZipListing {
    SevenZipRun run;
    // The first entry that would land outside the destination (absolute,
    // climbing, or through a link leading out); none when all stay inside.
    std::optional<QString> unsafeEntry;
    // The entries' unpacked size in bytes.
    qint64 unpackedSize = 0;
};

// Lists the archive's entries with program on process.
SevenZipListing ListSevenZipEntries(QProcess *process, const QString &program, const QString &archiveArgument,
                                    const ToolLimits &limits = ToolLimits());

// The failure detail of a run that did not end by itself: "7z.exe timed
// out: no progress for N seconds" or "7z.exe crashed".
QString SevenZipEndText(const SevenZipRun &run, const ToolLimits &limits);

// The last 1024 characters of the tool's standard output.
QString SevenZipOutputTail(const SevenZipRun &run);

// A path as 7-Zip takes it among its arguments: one that begins with "-"
// (a switch) or "@" (a list file) is given with "./" in front.
QString SevenZipPathArgument(const QString &path);
