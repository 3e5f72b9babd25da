#pragma once

#include <spdlog/logger.h>

#include <memory>

namespace ilx {

// The process-wide logger "ilx": a coloured console sink ("%^[%T] %n: %v%$") and a file sink
// "ilx.log" in the working directory, truncated at start ("[%T] [%l] %n: %v"), level trace,
// every message flushed. Created on first use; a static initialiser makes that first use
// happen at program start. When "ilx.log" cannot be created (a read-only working directory)
// the logger keeps the console sink alone and says so, instead of failing the program.
spdlog::logger& logger();

} // namespace ilx

#define ILX_TRACE(...) ::ilx::logger().trace(__VA_ARGS__)
#define ILX_INFO(...) ::ilx::logger().info(__VA_ARGS__)
#define ILX_WARN(...) ::ilx::logger().warn(__VA_ARGS__)
#define ILX_ERROR(...) ::ilx::logger().error(__VA_ARGS__)
