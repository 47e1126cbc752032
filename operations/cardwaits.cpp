/*
 * Keeps one process-wide CardWaits behind a mutex and hands out copies, so a reader never sees a
 * half-written set.
 */
#include "operations/cardwaits.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex lock;
CardWaits current;
} // namespace

CardWaits cardWaits()
{
    QMutexLocker locker(&lock);
    return current;
}

void setCardWaits(const CardWaits &waits)
{
    QMutexLocker locker(&lock);
    current = waits;
}
