/*
 * Adds an ostream sink to the shared logger for as long as the capture lives and removes it in the
 * destructor, so a test can search everything logged in between. The pattern prints the level in
 * brackets, giving lines such as "[error] text" that tests can match on.
 */
#pragma once

#include "engine/src/core/Log.h"

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

namespace ilx::test {

// Collects what the "ilx" logger writes while it lives.
class LogCapture {
public:
    // stream_ is declared before sink_, so it is constructed before the sink takes a reference to
    // it.
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
        sink_->set_pattern("[%l] %v");
        logger().sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = logger().sinks();
        // Erases only this capture's sink, so other sinks and other live captures stay attached.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return stream_.str(); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    std::size_t count(const std::string& part) const {
        const std::string all = text();
        std::size_t n = 0;
        // Searching again from at + 1 counts overlapping hits, so "aa" is found twice in "aaa".
        for (std::size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) {
            ++n;
        }
        return n;
    }
    void clear() { stream_.str({}); }

private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

} // namespace ilx::test
