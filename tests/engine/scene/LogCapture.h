/*
 * Captures messages in a test by adding a sink to the ilx logger on construction and removing it
 * on destruction, so only the object's lifetime is recorded. The sink stores each message's level
 * and text. Every query copies the list under the sink's mutex and then counts or searches the
 * copy.
 */
#pragma once

#include "engine/src/core/Log.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ilx::test {

// Records what the "ilx" logger writes while it lives.
class LogCapture {
public:
    struct Line {
        spdlog::level::level_enum level;
        std::string text;
    };

    LogCapture() : sink_(std::make_shared<Sink>()) { logger().sinks().push_back(sink_); }
    ~LogCapture() {
        auto& sinks = logger().sinks();
        // The erase-remove drops only this object's sink, matched by pointer, leaving the logger's
        // other sinks in place.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    // A copy would share the sink and remove it a second time.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const {
        // The list is returned as a copy, so callers never hold the lock while they search it.
        std::lock_guard lock(sink_->linesMutex);
        return sink_->lines;
    }
    int count(spdlog::level::level_enum level) const {
        const auto all = lines();
        return int(std::count_if(all.begin(), all.end(), [level](const Line& l) { return l.level == level; }));
    }
    bool contains(spdlog::level::level_enum level, const std::string& text) const {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const Line& l) { return l.level == level && l.text.find(text) != std::string::npos; });
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        // base_sink's own mutex serializes writes, but lines() reads outside it, so a separate
        // lock guards the vector.
        mutable std::mutex linesMutex;
        std::vector<Line> lines;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(linesMutex);
            // The payload is a view into spdlog's buffer, so it is copied into an owned string.
            lines.push_back({msg.level, std::string(msg.payload.begin(), msg.payload.end())});
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

} // namespace ilx::test
