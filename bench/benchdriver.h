// What every bench driver shares: the time of the stage itself (the
// worker's run, without the driver's own start-up) and the driver's own CPU
// time, on the last lines of standard output.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

inline double monotonicSeconds()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// "--tool PROGRAM" taken out of args: the program a driver's worker runs in
// place of its tool; "" when not given.
inline QString takeToolOption(QStringList &args)
{
    const int at = args.indexOf(QStringLiteral("--tool"));
    if (at < 0 || at + 1 >= args.size())
        return QString();
    const QString tool = args.at(at + 1);
    args.erase(args.begin() + at, args.begin() + at + 2);
    return tool;
}

// Started where the stage starts; finish() reports what has passed since.
inline double &stageStart()
{
    static double start = monotonicSeconds();
    return start;
}

inline void startStage()
{
    stageStart() = monotonicSeconds();
}

inline double selfCpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// "ok" or "failed: detail", the stage's seconds and the driver's CPU
// seconds; exit code 0 on success.
inline int finish(bool ok, const char *detail)
{
    const double stage = monotonicSeconds() - stageStart();
    std::printf("stage-seconds %.6f\n", stage);
    if (ok)
        std::printf("ok\n");
    else
        std::printf("failed: %s\n", detail);
    std::printf("self-cpu %.6f\n", selfCpuSeconds());
    return ok ? 0 : 1;
}
