// Reading GNU Wget's standard error: the size line, the progress bar, the
// status text made from them, and the exit-code texts.
#pragma once

#include <QString>

struct WgetLine {
    enum Kind { Other, Size, Progress };
    Kind kind = Other;
    qint64 total = -1;    // Size: the whole length in bytes
    int percent = 0;      // Progress
    qint64 bytes = -1;    // Progress: bytes received so far (-1: unreadable)
    QString speed;        // Progress: "" when the line shows none
};

// Reads one line (surrounding white space ignored). Reads the Windows
// builds' "  6% [=>  ] 1,234,567  3.75M/s" and Debian's 1.21 form
// "name  6%[>   ] 776.00K  3.75MB/s" with 1024-based units.
WgetLine ParseWgetLine(const QString &line);

// "1,234,567" -> 1234567, "776.00K" -> 794624, "3.0G" -> 3221225472;
// -1 for anything else, a figure beyond 64 bits included.
qint64 ParseWgetAmount(const QString &text);

// The bytes received: the line's own figure, else the percentage of a
// known total, else 0.
qint64 WgetReceived(const WgetLine &progress, qint64 total);

// Bytes over total while a total is known and not 0, else the percentage.
double WgetFraction(const WgetLine &progress, qint64 total);

// "1.18 MB/2.00 MB @-": megabytes received, megabytes in all (a total of
// -1 while unknown, formatted alike: "-0.00") and the speed ("-" when none).
QString WgetStatus(qint64 bytes, qint64 total, const QString &speed);

QString WgetExitText(int exitCode);
// The Persian advice for an exit code; "" where it stays as it was.
QString WgetExitMessage(int exitCode);
