/*
 * Compares byte counts at the ends of time windows, with clock and counts supplied by the caller;
 * start() comes before tooSlow().
 */
#include "operations/downloadrate.h"

void RateWatch::start(qint64 nowMs, qint64 bytes)
{
    windowStartMs_ = nowMs;
    windowStartBytes_ = bytes;
}

bool RateWatch::tooSlow(qint64 nowMs, qint64 bytes)
{
    if (!due(nowMs))
        return false;
    // With minBytes 65536 and a start at 100000, 165535 is slow and 165536 is not.
    const bool slow = bytes >= windowStartBytes_ && bytes - windowStartBytes_ < rate_.minBytes;
    lastWindowBytes_ = bytes >= windowStartBytes_ ? bytes - windowStartBytes_ : 0;
    lastWindowMs_ = nowMs - windowStartMs_;
    if (!slow)
        start(nowMs, bytes);
    return slow;
}

QString RateWatch::detail() const
{
    return QStringLiteral("%1 bytes in %2 seconds, fewer than %3")
        .arg(lastWindowBytes_)
        .arg(lastWindowMs_ / 1000.0)
        .arg(rate_.minBytes);
}
