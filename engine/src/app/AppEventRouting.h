#pragma once

struct GLFWwindow;

namespace ilx {

class App;

// The window callbacks: each finds its application through the window's user pointer, feeds
// the UI, then (unless the UI wants the input) the input record and the listeners. No
// exception leaves a callback: it is logged and the event is dropped.
struct AppEventRouting {
    static void install(GLFWwindow* window);
    static void fillKeyMap();

    static void mouseButton(GLFWwindow* window, int button, int action, int mods);
    static void cursorPosition(GLFWwindow* window, double x, double y);
    static void scroll(GLFWwindow* window, double dx, double dy);
    static void key(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void focus(GLFWwindow* window, int focused);
    static void cursorEnter(GLFWwindow* window, int entered);
    static void character(GLFWwindow* window, unsigned codepoint);
};

} // namespace ilx
