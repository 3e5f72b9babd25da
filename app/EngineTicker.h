#pragma once

#include <QObject>
#include <QTimer>

namespace oru {

// Drives the engine's frames from the Qt event loop without spinning: after each tick it
// waits, on a precise single-shot timer, until the next frame or fixed step of any engine
// application is due (the last part below a millisecond is slept, so frames keep their
// 0.011111 s pace). With no application running it looks again every 100 ms.
class EngineTicker : public QObject {
    Q_OBJECT

public:
    explicit EngineTicker(QObject* parent = nullptr);

    void start();
    void stop();
    bool isActive() const { return timer_.isActive(); }

private:
    void tick();
    void scheduleNext();

    QTimer timer_;
};

} // namespace oru
