#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Drives the real X display as a user would: pointer moves, clicks, drags and key strokes go
// through the XTest extension to whatever window lies under the pointer (or has the focus),
// and the whole screen can be grabbed. Used by the GUI tests on the virtual X server.
namespace vornix::guitest {

struct ScreenPoint {
    int x = 0; // root-window pixels
    int y = 0;
};

// An RGB screenshot of the root window, row 0 at the top.
struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// Sum of absolute channel differences.
int colourDistance(const std::uint8_t* a, const std::uint8_t* b);

class XTestDriver {
public:
    // Opens the display named by DISPLAY; `available()` tells whether that and XTest worked.
    XTestDriver();
    ~XTestDriver();
    XTestDriver(const XTestDriver&) = delete;
    XTestDriver& operator=(const XTestDriver&) = delete;

    // How long click and tapKey hold the button or key down, milliseconds.
    static constexpr int kHoldMs = 60;

    // Waits between the steps of a gesture. The application under test runs on the same
    // thread as the test, so a Qt test sets this to run its event loop for that long.
    std::function<void(int ms)> pauseHandler;

    bool available() const { return display_ != nullptr && hasXTest_; }

    // Every call is flushed and synchronised with the server before it returns.
    void moveTo(ScreenPoint point);
    void buttonDown(int button = 1); // 1 left, 2 middle, 3 right
    void buttonUp(int button = 1);
    void click(ScreenPoint point, int button = 1);
    // Press at `from`, move in `steps` equal moves to `to`, release; `pauseMs` between moves
    // gives the application time to see each position.
    void drag(ScreenPoint from, ScreenPoint to, int steps = 10, int pauseMs = 30, int button = 1);
    // A key by its X key symbol name ("g", "W", "Escape", "grave").
    void keyDown(const std::string& keysymName);
    void keyUp(const std::string& keysymName);
    void tapKey(const std::string& keysymName);
    void type(const std::string& text); // letters, digits and spaces

    // Root-window position of the top-left corner of window `window` (an X11 id).
    ScreenPoint windowOrigin(unsigned long window) const;

    ScreenImage grabScreen() const;

    // Titles of the top-level windows now on screen (viewable children of the root window),
    // whichever process made them: how a test sees the windows of a program it started.
    std::vector<std::string> shownWindowTitles() const;

private:
    void pause(int ms) const;
    unsigned keycodeOf(const std::string& keysymName) const;
    void sync() const;

    void* display_ = nullptr; // Display*, kept out of the header
    bool hasXTest_ = false;
};

// The part of `image` inside the rectangle at `topLeft` (clipped to the image): a window's
// own pixels, for screenshots without the empty screen around it.
ScreenImage crop(const ScreenImage& image, ScreenPoint topLeft, int width, int height);

// Writes the image as PNG (creating the folder); false on failure.
bool writePng(const std::filesystem::path& path, const ScreenImage& image);

} // namespace vornix::guitest
