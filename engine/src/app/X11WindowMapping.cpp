#include "engine/src/app/X11WindowMapping.h"

#include <X11/Xlib.h>

// GLFW's X11 display accessor, declared here: its native header also wants the XRandR
// development headers.
extern "C" Display* glfwGetX11Display(void);

namespace ilx {

void setX11WindowMapped(unsigned long window, bool mapped) {
    Display* display = glfwGetX11Display();
    if (!display || window == 0) return;
    if (mapped) XMapWindow(display, static_cast<Window>(window));
    else XUnmapWindow(display, static_cast<Window>(window));
    XFlush(display);
}

} // namespace ilx
