// A stand-in service on a thread of its own, so that a test's blocking call can reach it.
#pragma once

#include "standins/service/standinservice.h"

#include <QThread>

namespace standin {

class StandinThread
{
public:
    StandinThread();
    ~StandinThread();
    StandinThread(const StandinThread &) = delete;
    StandinThread &operator=(const StandinThread &) = delete;

    // Starts the thread and listens on 127.0.0.1 (port 0: a free one).
    bool start(quint16 port = 0);
    // Thread-safe calls only (configuration, records, URLs).
    StandinService *service() const { return standin; }

private:
    QThread thread;
    StandinService *standin;
};

} // namespace standin
