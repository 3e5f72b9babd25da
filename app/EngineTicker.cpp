#include "app/EngineTicker.h"

#include "engine/src/app/App.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace oru {
namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr int kIdleLookMs = 100;

} // namespace

EngineTicker::EngineTicker(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &EngineTicker::tick);
}

void EngineTicker::start() { timer_.start(0); }

void EngineTicker::stop() { timer_.stop(); }

void EngineTicker::tick() {
    // tickAll catches what a frame throws.
    ilx::App::tickAll();
    scheduleNext();
}

void EngineTicker::scheduleNext() {
    const std::int64_t dueInNs = ilx::App::timeUntilAnyDueNs();
    if (dueInNs < 0) {
        timer_.start(kIdleLookMs);
    } else if (dueInNs < kNsPerMs) {
        // Timers count whole milliseconds; the rest is slept here, not polled.
        std::this_thread::sleep_for(std::chrono::nanoseconds(dueInNs));
        timer_.start(0);
    } else {
        timer_.start(static_cast<int>(dueInNs / kNsPerMs));
    }
}

} // namespace oru
