/*
 * Wraps one Xlib connection, opened from DISPLAY, that sends faked pointer and key events through
 * XTest and reads back what is on screen. Each single event is followed by an XSync, and the
 * composite gestures (click, drag, tapKey, type) chain those events with pauses that go through
 * pauseHandler when it is set, so an application on the test's own thread keeps running. Screen
 * queries list the viewable top-level windows and their titles, find a window's origin, or copy
 * the root window into an RGB buffer that crop and writePng then work on.
 */
#include "tests/gui/XTestDriver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace vornix::guitest {
namespace {

// The Display* is stored as void* so the header needs no Xlib include; this cast recovers it.
Display* dpy(void* display) { return static_cast<Display*>(display); }

} // namespace

int colourDistance(const std::uint8_t* a, const std::uint8_t* b) {
    // Ranges from 0 for equal colours to 765 for black against white.
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

XTestDriver::XTestDriver() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The result decides available(); without XTest every input call returns early.
    hasXTest_ = XTestQueryExtension(dpy(display_), &eventBase, &errorBase, &major, &minor);
}

void XTestDriver::pause(int ms) const {
    // Without a handler the thread sleeps, and nothing else runs on it meanwhile.
    if (pauseHandler) pauseHandler(ms);
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

XTestDriver::~XTestDriver() {
    if (display_) XCloseDisplay(dpy(display_));
}

// With discard False, XSync waits until the server has processed every request sent so far, so an
// event has been applied before the call returns.
void XTestDriver::sync() const { XSync(dpy(display_), False); }

void XTestDriver::moveTo(ScreenPoint point) {
    if (!available()) return;
    // Screen -1 moves the pointer on its current screen; CurrentTime sends the event at once.
    XTestFakeMotionEvent(dpy(display_), -1, point.x, point.y, CurrentTime);
    sync();
}

void XTestDriver::buttonDown(int button) {
    if (!available()) return;
    XTestFakeButtonEvent(dpy(display_), static_cast<unsigned>(button), True, CurrentTime);
    sync();
}

void XTestDriver::buttonUp(int button) {
    if (!available()) return;
    XTestFakeButtonEvent(dpy(display_), static_cast<unsigned>(button), False, CurrentTime);
    sync();
}

void XTestDriver::click(ScreenPoint point, int button) {
    // Held over a few frames: a UI that samples the button once per frame must see it down.
    moveTo(point);
    pause(kHoldMs);
    buttonDown(button);
    pause(kHoldMs);
    buttonUp(button);
}

// drag checks nothing itself; with XTest missing each step returns early and only the pauses
// remain.
void XTestDriver::drag(ScreenPoint from, ScreenPoint to, int steps, int pauseMs, int button) {
    moveTo(from);
    pause(pauseMs);
    buttonDown(button);
    pause(pauseMs);
    // Steps below 1 become a single move straight to `to`.
    steps = steps < 1 ? 1 : steps;
    for (int i = 1; i <= steps; ++i) {
        // Integer interpolation whose last step lands exactly on `to`: from x 0 to 10 in 3 steps
        // gives 3, 6, 10.
        moveTo({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        pause(pauseMs);
    }
    buttonUp(button);
}

unsigned XTestDriver::keycodeOf(const std::string& keysymName) const {
    const KeySym symbol = XStringToKeysym(keysymName.c_str());
    // 0 when the name is no key symbol or the keyboard has no key for it; callers then send no
    // event.
    return symbol == NoSymbol ? 0u : XKeysymToKeycode(dpy(display_), symbol);
}

void XTestDriver::keyDown(const std::string& keysymName) {
    if (!available()) return;
    if (const unsigned code = keycodeOf(keysymName)) XTestFakeKeyEvent(dpy(display_), code, True, CurrentTime);
    sync();
}

void XTestDriver::keyUp(const std::string& keysymName) {
    if (!available()) return;
    if (const unsigned code = keycodeOf(keysymName)) XTestFakeKeyEvent(dpy(display_), code, False, CurrentTime);
    sync();
}

void XTestDriver::tapKey(const std::string& keysymName) {
    keyDown(keysymName);
    pause(kHoldMs);
    keyUp(keysymName);
}

void XTestDriver::type(const std::string& text) {
    // A space becomes the symbol name "space"; other characters are passed as one-character symbol
    // names.
    for (char c : text) tapKey(c == ' ' ? std::string("space") : std::string(1, c));
}

ScreenPoint XTestDriver::windowOrigin(unsigned long window) const {
    // Without a display the origin is (0, 0).
    if (!display_) return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy(display_), static_cast<Window>(window), DefaultRootWindow(dpy(display_)), 0, 0, &x, &y, &child);
    return {x, y};
}

namespace {

// Another program's windows come and go while they are listed: a window closed between the
// listing and the query gives BadWindow, whose default handler ends the test process. The
// listing only reads, so its errors are dropped (such a window is skipped or has no title).
int ignoreListingError(Display*, XErrorEvent*) { return 0; }

} // namespace

std::vector<std::string> XTestDriver::shownWindowTitles() const {
    std::vector<std::string> titles;
    if (!display_) return titles;
    Display* d = dpy(display_);
    // Pending errors are flushed to the previous handler first, so only errors of this listing
    // reach the quiet one.
    XSync(d, False);
    const auto previousHandler = XSetErrorHandler(ignoreListingError);
    struct RestoreHandler {
        Display* display;
        int (*handler)(Display*, XErrorEvent*);
        ~RestoreHandler() {
            XSync(display, False); // errors of the queries below reach the quiet handler
            XSetErrorHandler(handler);
        }
    } restore{d, previousHandler};
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return titles;
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // Windows whose attributes cannot be read, or that are not viewable, are skipped.
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        // Reads at most 4096 32-bit units of the UTF-8 title; `items` counts bytes for this 8-bit
        // property.
        if (XGetWindowProperty(d, children[i], netName, 0, 4096, False, utf8, &type, &format, &items, &after, &data) == Success &&
            data != nullptr) {
            title.assign(reinterpret_cast<const char*>(data), items);
        }
        if (data) XFree(data);
        // Falls back to the older WM_NAME property when _NET_WM_NAME is absent or empty.
        if (title.empty()) {
            char* name = nullptr;
            if (XFetchName(d, children[i], &name) && name) title = name;
            if (name) XFree(name);
        }
        // A window with no title is still listed, as an empty string.
        titles.push_back(title);
    }
    if (children) XFree(children);
    return titles;
}

ScreenImage XTestDriver::grabScreen() const {
    ScreenImage image;
    // An empty image (0 by 0) on a missing display or a failed grab.
    if (!display_) return image;
    Display* d = dpy(display_);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, root, &attributes);
    XImage* grabbed = XGetImage(d, root, 0, 0, static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height),
                                AllPlanes, ZPixmap);
    if (!grabbed) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const unsigned long pixel = XGetPixel(grabbed, x, y);
            std::uint8_t* out = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
            // Each channel is masked and shifted down as bits 16 to 23, 8 to 15 and 0 to 7 of the
            // pixel value.
            out[0] = static_cast<std::uint8_t>((pixel & grabbed->red_mask) >> 16);
            out[1] = static_cast<std::uint8_t>((pixel & grabbed->green_mask) >> 8);
            out[2] = static_cast<std::uint8_t>(pixel & grabbed->blue_mask);
        }
    XDestroyImage(grabbed);
    return image;
}

ScreenImage crop(const ScreenImage& image, ScreenPoint topLeft, int width, int height) {
    // The rectangle is clipped to the image: for a 100 by 50 image, topLeft (90, -5) and 20 by 20
    // give left 90, top 0, width 10, height 15.
    const int left = std::clamp(topLeft.x, 0, image.width);
    const int top = std::clamp(topLeft.y, 0, image.height);
    ScreenImage part;
    // A negative or off-image size clamps to 0 width or height.
    part.width = std::clamp(topLeft.x + width, left, image.width) - left;
    part.height = std::clamp(topLeft.y + height, top, image.height) - top;
    part.rgb.reserve(static_cast<std::size_t>(part.width) * part.height * 3);
    for (int y = top; y < top + part.height; ++y)
        part.rgb.insert(part.rgb.end(), image.at(left, y), image.at(left, y) + static_cast<std::size_t>(part.width) * 3);
    return part;
}

bool writePng(const std::filesystem::path& path, const ScreenImage& image) {
    // An empty image gives false without touching the disk.
    if (image.width <= 0 || image.height <= 0) return false;
    std::error_code error;
    // A failure to create the folder is ignored here; it shows up as stbi_write_png failing.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    // Rows are packed with no padding, so the stride is width * 3 bytes.
    return stbi_write_png(path.string().c_str(), image.width, image.height, 3, image.rgb.data(), image.width * 3) != 0;
}

} // namespace vornix::guitest
