#pragma once

#include <spdlog/spdlog.h>

#include <utility>

namespace lumivo {

// The library writes to the host program's "ilx" logger when the program has one. It does not
// create its own: a second "ilx" logger inside the library would open and truncate the
// program's log file a second time.
template <class... Args>
void logInfo(spdlog::format_string_t<Args...> format, Args&&... args) {
    if (const auto logger = spdlog::get("ilx"))
        logger->info(format, std::forward<Args>(args)...);
}

template <class... Args>
void logWarn(spdlog::format_string_t<Args...> format, Args&&... args) {
    if (const auto logger = spdlog::get("ilx"))
        logger->warn(format, std::forward<Args>(args)...);
}

} // namespace lumivo
