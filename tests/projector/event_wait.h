// Waiting in window tests: runs the event loop until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace kelpo::projector::test {

// Runs the event loop until `done` holds or `ms` milliseconds pass; gives `done()`. The default
// is generous: the wait ends as soon as `done` holds, and a loaded machine delivers timers late.
template <typename F> bool wait_for(F done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace kelpo::projector::test
