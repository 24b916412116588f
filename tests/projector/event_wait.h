// Waiting in window tests: runs the event loop until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace kelpo::projector::test {

// Runs the event loop until `done` holds or `ms` milliseconds pass; gives `done()`.
template <typename F> bool wait_for(F done, int ms = 2000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace kelpo::projector::test
