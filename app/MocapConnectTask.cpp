#include "app/MocapConnectTask.h"

#include "engine/src/core/Log.h"

#include <QMetaObject>

#include <exception>

namespace oru {

MocapConnectTask::MocapConnectTask(QObject* parent) : QObject(parent) {}

MocapConnectTask::~MocapConnectTask() {
    cancel();
}

void MocapConnectTask::start(const LumivoEntryPoints& sdk, const AppSettings& settings) {
    cancel();
    busy_ = true;
    pendingSettings_ = settings;
    const std::uint64_t generation = ++generation_;
    thread_ = std::thread([this, sdk, settings, generation] {
        Result result{settings, {}, {}};
        // Nothing leaves this thread.
        try {
            result.connection = openMocapConnection(sdk, mocapConnectionOptions(settings), "connect");
        } catch (const std::exception& error) {
            result.error = error.what();
        } catch (...) {
            result.error = "unknown error";
        }
        try {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                result_ = std::move(result);
            }
            // Queued to the task's thread; dropped if the task is gone by then, and ignored
            // when this open was cancelled (a later open may be running by then).
            QMetaObject::invokeMethod(
                this,
                [this, generation] {
                    try {
                        if (busy_ && generation == generation_) emit finished();
                    } catch (...) {
                        ILX_ERROR("Handing over the mocap connection failed");
                    }
                },
                Qt::QueuedConnection);
        } catch (...) {
            // The window then waits for this open until it cancels or closes (both join).
            ILX_ERROR("The mocap connection's result could not be handed over");
        }
    });
}

void MocapConnectTask::join() {
    if (thread_.joinable()) thread_.join();
}

std::optional<MocapConnectTask::Result> MocapConnectTask::take() {
    if (!busy_) return std::nullopt;
    join();  // the result is set just before the thread ends
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Result> result = std::move(result_);
    result_.reset();
    busy_ = false;
    return result;
}

void MocapConnectTask::cancel() {
    if (!busy_) return;
    join();
    std::optional<Result> result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result = std::move(result_);
        result_.reset();
    }
    busy_ = false;
    if (result && result->error.empty()) {
        try {
            closeMocapConnection(result->connection);
        } catch (const std::exception& error) {
            ILX_ERROR("Closing a mocap connection nobody waits for failed: {}", error.what());
        }
    }
}

} // namespace oru
