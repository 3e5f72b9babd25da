#pragma once

#include <chrono>

namespace oru::tools {

// Ctrl-C (SIGINT) and SIGTERM as an event a thread can wait on: the handler only sets a flag
// and writes one byte to a pipe, whose read end poll() can watch. SIGPIPE is ignored.
// Returns false (with errno set) when the pipe or a handler cannot be installed.
bool installStopSignals();

// True once SIGINT or SIGTERM has arrived.
bool stopRequested();

// The pipe's read end: readable once a stop was requested (-1 before installStopSignals).
int stopSignalFd();

// Sleeps until `deadline` or a stop request, whichever comes first; true on a stop request.
bool waitForStop(std::chrono::steady_clock::time_point deadline);

} // namespace oru::tools
