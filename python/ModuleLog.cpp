// The logger "ilx" of the Python module: standard error only, warnings and errors. A library
// loaded into someone's Python process (and into every Dask worker) must not create, let alone
// truncate, "ilx.log" in whatever folder its caller works in, as the programs' logger
// (engine/src/core/Log.cpp) does at start. Defining ilx::logger() here keeps the linker from
// taking that one out of ilx_core; were both linked, the module would fail to link, not
// silently pick one.

#include "engine/src/core/Log.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace ilx {

spdlog::logger& logger() {
    static const std::shared_ptr<spdlog::logger> instance = [] {
        auto log = std::make_shared<spdlog::logger>("ilx", std::make_shared<spdlog::sinks::stderr_sink_mt>());
        log->set_pattern("[%T] vornix: %v");
        log->set_level(spdlog::level::warn);
        log->flush_on(spdlog::level::warn);
        return log;
    }();
    return *instance;
}

} // namespace ilx
