#pragma once

namespace ilx {

// Maps (shows) or unmaps (hides) an X11 window on the windowing library's display and returns
// at once. The library's own show waits for the window to become visible, which never happens
// while the window is embedded in a host's top-level that is not mapped yet; the host's
// container maps it later. Nothing for window 0 or without a display.
void setX11WindowMapped(unsigned long window, bool mapped);

} // namespace ilx
