#pragma once

#include "app/AppSettings.h"
#include "mocap/MocapConnection.h"

#include <QObject>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace oru {

// Opens a mocap connection on a thread of its own, so the window never waits for a server
// (the SDK's open blocks up to about 2 s). `finished` arrives on the task's own thread; the
// owner then takes the result and hands the connection to the mocap manager. One open at a
// time.
class MocapConnectTask : public QObject {
    Q_OBJECT
public:
    struct Result {
        AppSettings settings;        // what was opened
        MocapConnection connection;  // open when `error` is empty
        std::string error;
    };

    explicit MocapConnectTask(QObject* parent = nullptr);
    ~MocapConnectTask() override;  // cancel()

    // Starts opening with a copy of `settings`. An open still running is cancelled first.
    void start(const LumivoEntryPoints& sdk, const AppSettings& settings);
    // True from start until the result is taken or cancelled.
    bool busy() const { return busy_; }
    // The settings of the open in progress (valid while busy).
    const AppSettings& pendingSettings() const { return pendingSettings_; }
    // The outcome once `finished` came; nothing when it was cancelled or already taken.
    std::optional<Result> take();
    // Waits for an open in progress (bounded by the SDK's own time-out) and closes whatever it
    // opened; a later `finished` of that open is ignored.
    void cancel();

signals:
    void finished();

private:
    void join();

    std::thread thread_;
    std::mutex mutex_;               // guards result_
    std::optional<Result> result_;
    AppSettings pendingSettings_;
    bool busy_ = false;
    std::uint64_t generation_ = 0;   // counts starts; GUI thread only
};

} // namespace oru
