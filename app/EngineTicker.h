#pragma once

#include <QObject>
#include <QTimer>

namespace oru {

// How long a host's timer waits before the next engine tick: the time until the next frame
// or fixed step of any engine application is due, in whole milliseconds. Timers count whole
// milliseconds, so the part below one is slept here: a result of 0 means that something is
// due now, never "look again". -1 when no application runs frames.
int engineTickDelayMs();

// Drives the engine's frames from the Qt event loop without spinning: after each tick it
// waits, on a precise single-shot timer, until the next frame or fixed step of any engine
// application is due (engineTickDelayMs, so frames keep their 0.011111 s pace). With no
// application running it looks again every 100 ms.
class EngineTicker : public QObject {
    Q_OBJECT

public:
    explicit EngineTicker(QObject* parent = nullptr);

    void start();
    void stop();
    bool isActive() const { return timer_.isActive(); }
    // Timer shots so far (a host that spins would show thousands a second).
    unsigned long long shots() const { return shots_; }

private:
    void tick();
    void scheduleNext();

    QTimer timer_;
    unsigned long long shots_ = 0;
};

} // namespace oru
