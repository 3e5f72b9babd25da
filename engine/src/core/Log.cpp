#include "engine/src/core/Log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <string>
#include <vector>

namespace ilx {
namespace {

std::shared_ptr<spdlog::logger> createLogger() {
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    console->set_pattern("%^[%T] %n: %v%$");
    std::vector<spdlog::sink_ptr> sinks{console};

    std::string fileError;
    try {
        auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>("ilx.log", /*truncate=*/true);
        file->set_pattern("[%T] [%l] %n: %v");
        sinks.push_back(std::move(file));
    } catch (const std::exception& e) {
        fileError = e.what();
    }

    auto log = std::make_shared<spdlog::logger>("ilx", sinks.begin(), sinks.end());
    log->set_level(spdlog::level::trace);
    log->flush_on(spdlog::level::trace);
    try {
        spdlog::register_logger(log);
    } catch (const std::exception&) {
        // Someone registered "ilx" before us; ours still works through ilx::logger().
    }
    if (!fileError.empty())
        log->warn("cannot write the log file ilx.log, logging to the console only: {}", fileError);
    return log;
}

// Static initialisation creates the logger at program start, as the first message of any
// static constructor elsewhere would.
[[maybe_unused]] const bool createdAtStart = (logger(), true);

} // namespace

spdlog::logger& logger() {
    static const std::shared_ptr<spdlog::logger> instance = createLogger();
    return *instance;
}

} // namespace ilx
