#pragma once

#include <array>

namespace ilx {

// How an application's window and loop are set up (copied into the application).
struct AppConfig {
    std::array<char, 64> title{}; // zero-terminated
    int width = 1280;              // 0 means 10
    int height = 720;              // 0 means 10
    bool vsync = false;            // swap interval 1; also turns the frame limiter off
    bool hidden = false;           // create the window invisible
    float frameInterval = 0.0f;    // minimum seconds between rendered frames
    float fixedStep = 0.02f;       // seconds between physics steps
};

} // namespace ilx
