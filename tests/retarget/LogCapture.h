#pragma once

#include "engine/src/core/Log.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oru::test {

// Collects what the "ilx" logger receives while it lives, so a test can check that a
// message was (or was not) logged, at which level and how often.
class LogCapture {
public:
    struct Entry {
        spdlog::level::level_enum level;
        std::string text;
    };

    LogCapture() : sink_(std::make_shared<Sink>()) { ilx::logger().sinks().push_back(sink_); }
    ~LogCapture() {
        auto& sinks = ilx::logger().sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> entries() const {
        std::lock_guard<std::mutex> lock(sink_->entriesMutex);
        return sink_->entries;
    }
    size_t count(spdlog::level::level_enum level) const {
        const auto all = entries();
        return size_t(std::count_if(all.begin(), all.end(), [&](const Entry& e) { return e.level == level; }));
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::mutex entriesMutex;
        std::vector<Entry> entries;

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            std::lock_guard<std::mutex> lock(entriesMutex);
            entries.push_back({message.level, std::string(message.payload.begin(), message.payload.end())});
        }
        void flush_() override {}
    };

    std::shared_ptr<Sink> sink_;
};

} // namespace oru::test
