#include "app/EngineTicker.h"

#include "engine/src/app/App.h"
#include "engine/src/core/Log.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <thread>

namespace oru {
namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr int kIdleLookMs = 100;

} // namespace

int engineTickDelayMs() {
    const std::int64_t dueInNs = ilx::App::timeUntilAnyDueNs();
    if (dueInNs < 0) return -1;
    if (dueInNs < kNsPerMs) {
        // Slept, not polled: a zero-interval timer repeated until the frame is due burns a core.
        std::this_thread::sleep_for(std::chrono::nanoseconds(dueInNs));
        return 0;
    }
    return static_cast<int>(dueInNs / kNsPerMs);
}

EngineTicker::EngineTicker(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &EngineTicker::tick);
}

void EngineTicker::start() { scheduleNext(); }

void EngineTicker::stop() { timer_.stop(); }

void EngineTicker::tick() {
    ++shots_;
    // tickAll catches what a frame throws; nothing else may leave the timer's slot either.
    try {
        ilx::App::tickAll();
    } catch (const std::exception& error) {
        ILX_ERROR("Engine tick failed: {}", error.what());
    } catch (...) {
        ILX_ERROR("Engine tick failed with an unknown exception");
    }
    scheduleNext();
}

void EngineTicker::scheduleNext() {
    int delayMs = kIdleLookMs;
    try {
        const int dueMs = engineTickDelayMs();
        if (dueMs >= 0) delayMs = dueMs;
    } catch (...) {
        ILX_ERROR("The next engine frame's time is unknown; looking again in {} ms", kIdleLookMs);
    }
    timer_.start(delayMs);
}

} // namespace oru
