#pragma once

#include <string>

namespace oru::startup {

// The program's start-up as it went, for the log (and the start-up benchmark, which reads the
// line): named milestones in milliseconds since the process started, so that the time the
// loader spent before main counts too. GUI thread only.

// Records `milestone` now. Marks after the line was logged are ignored.
void mark(const char* milestone) noexcept;

// Logs the milestones once, at info level:
// "Start-up (ms since the process started): main 31, Qt application 74, ... first frame 1811".
void logOnce() noexcept;
bool logged() noexcept;

// The line logOnce writes (for tests).
std::string timelineText();

} // namespace oru::startup
