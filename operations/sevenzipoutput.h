// Reading 7-Zip's output: progress figures, exit-code texts, and the
// entries of a technical listing that would land outside the target.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Progress figures on standard error: "\r 12%" as the Windows builds redraw
// them, and " 12% 3 - name" after a run of backspaces as the Linux builds
// do. Output is fed as it arrives; a figure split between chunks counts.
class SevenZipProgressParser {
public:
    // The newest figure as a fraction, when the output so far shows one
    // other than the last one given.
    std::optional<double> feed(const QByteArray &chunk);

private:
    QByteArray pending_;  // text since the last CR, LF or backspace
    bool redrawn_ = false;  // a CR, LF or backspace has been seen
    double last_ = -1;
};

// "warning", "Fatal error", ... or "exit code N".
QString SevenZipExitText(int exitCode);

// The first entry of a "7z l -slt -ba" listing whose path is absolute or
// climbs with "..", or that is a link whose target leaves the archive's
// tree; "" when every entry stays inside.
QString FirstUnsafeArchiveEntry(const QString &listing);
