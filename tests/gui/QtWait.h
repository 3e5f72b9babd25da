#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace vornix::guitest {

// Runs the Qt event loop (which ticks the engine) for `ms` milliseconds; it waits for events,
// it does not poll.
inline void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done()` holds or `timeoutMs` passed; returns done().
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        runEventLoopFor(10);
    }
    return true;
}

} // namespace vornix::guitest
