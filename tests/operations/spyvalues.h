// The doubles a progress signal carried, in order.
#pragma once

#include <QList>
#include <QSignalSpy>

inline QList<double> spyValues(const QSignalSpy &spy)
{
    QList<double> values;
    for (const auto &args : spy)
        values << args.at(0).toDouble();
    return values;
}
