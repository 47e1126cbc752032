// The lowest rate a download keeps: a server that trickles (a byte every
// few seconds stays within every read time-out) ends as a network failure
// instead of holding the update for months.
#pragma once

#include <QString>

// Fewer than minBytes arriving within one window of windowMs ends the
// download. 64 KiB in five minutes is about 220 bytes a second, a twentieth
// of the slowest mobile data link, and a window that long rides out a stall
// and Wget's reconnection after its read time-out.
struct LowestRate {
    qint64 minBytes = 64 * 1024;
    qint64 windowMs = 300000;
};

// Judges a download window by window: each window begins where the last
// one ended, with the bytes counted then.
class RateWatch {
public:
    explicit RateWatch(const LowestRate &rate = LowestRate()) : rate_(rate) {}

    // Begins the first window.
    void start(qint64 nowMs, qint64 bytes);
    // Whether a window has ended by nowMs (only then is a byte count needed).
    bool due(qint64 nowMs) const { return nowMs - windowStartMs_ >= rate_.windowMs; }
    // At the end of a window: true when it brought fewer than minBytes;
    // otherwise the next window begins. A count that went down (a file
    // started over) begins a new window. False before a window has ended.
    bool tooSlow(qint64 nowMs, qint64 bytes);
    // "12 bytes in 300 seconds, fewer than 65536"
    QString detail() const;

private:
    LowestRate rate_;
    qint64 windowStartMs_ = 0;
    qint64 windowStartBytes_ = 0;
    qint64 lastWindowBytes_ = 0;
    qint64 lastWindowMs_ = 0;
};
