/*
 * Routes the GLFW window events to the application that owns the window. Each callback takes the
 * App from the window's user pointer and makes that App's UI context current. It feeds the event
 * to the UI's IO state, and then, unless the UI reports that it wants the mouse or keyboard, to
 * the App's input record and to its listeners. Callbacks do nothing until the user pointer names
 * an App whose UI context exists; the only exception is the cursor-leave handling.
 */
#include "engine/src/app/AppEventRouting.h"

#include "engine/src/app/App.h"
#include "engine/src/core/Log.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstddef>
#include <exception>

namespace ilx {
namespace {

// The user pointer must be null or an App, since the cast is not checked.
App* appOf(GLFWwindow* window) { return static_cast<App*>(glfwGetWindowUserPointer(window)); }

// Each callback body runs inside this wrapper because the callbacks return through the C windowing
// library, where an escaping C++ exception is not defined.
template <typename F>
void guarded(const char* event, F&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        ILX_ERROR("{} event handler failed: {}", event, error.what());
    } catch (...) {
        ILX_ERROR("{} event handler failed with an unknown exception", event);
    }
}

// Calls the listeners present when the event arrived. Listeners are kept in a deque, so one
// that adds another (which is appended) does not move the ones running.
template <typename Listeners, typename... Args>
void dispatch(const Listeners& listeners, const Args&... args) {
    // The size is read once, so a listener appended during dispatch waits for the next event.
    // Indexing is used instead of iterators because a deque's push_back invalidates iterators but
    // keeps the elements, and so their indices, in place.
    const std::size_t count = listeners.size();
    for (std::size_t i = 0; i < count; ++i) listeners[i](args...);
}

// Dear ImGui 1.86 keeps 512 key slots and 5 mouse buttons.
constexpr int kUiKeyCount = 512;
constexpr int kUiButtonCount = 5;

} // namespace

// Points the UI's named keys at GLFW key codes, so the UI reads io.KeysDown by GLFW code. For
// example, Tab is checked at io.KeysDown[GLFW_KEY_TAB].
void AppEventRouting::fillKeyMap() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
    io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
    io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
    io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
    io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
    io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

// Replaces any callbacks of these seven kinds already set on the window, since GLFW holds one
// callback per kind.
void AppEventRouting::install(GLFWwindow* window) {
    glfwSetWindowFocusCallback(window, focus);
    glfwSetCursorEnterCallback(window, cursorEnter);
    glfwSetCursorPosCallback(window, cursorPosition);
    glfwSetMouseButtonCallback(window, mouseButton);
    glfwSetScrollCallback(window, scroll);
    glfwSetKeyCallback(window, key);
    glfwSetCharCallback(window, character);
}

void AppEventRouting::mouseButton(GLFWwindow* window, int button, int action, int mods) {
    guarded("Mouse button", [&] {
        App* app = appOf(window);
        if (!app || !app->uiContext_) return;
        ImGui::SetCurrentContext(app->uiContext_);
        ImGuiIO& io = ImGui::GetIO();
        // Buttons outside the UI's five slots skip the UI array but still reach the input record
        // and listeners. A release always reaches the input record, even while the UI captures the
        // mouse, so a button pressed over the scene and released over a UI window does not stay
        // down.
        if (button >= 0 && button < kUiButtonCount) {
            io.MouseDown[button] = action != GLFW_RELEASE;
            if (action == GLFW_RELEASE) applyMouseButton(app->input_, button, kActionRelease);
        }
        // Presses reach the input record and the listeners only when the UI does not want the
        // mouse.
        if (io.WantCaptureMouse) return;
        applyMouseButton(app->input_, button, action);
        dispatch(app->mouseButtonListeners_, button, action, mods);
    });
}

void AppEventRouting::cursorPosition(GLFWwindow* window, double x, double y) {
    guarded("Cursor position", [&] {
        App* app = appOf(window);
        if (!app || !app->uiContext_) return;
        ImGui::SetCurrentContext(app->uiContext_);
        ImGuiIO& io = ImGui::GetIO();
        // The UI position is updated even when the UI captures the mouse, so its hover state stays
        // current. Listeners get the unrounded doubles.
        io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
        if (io.WantCaptureMouse) return;
        dispatch(app->cursorListeners_, x, y);
    });
}

void AppEventRouting::scroll(GLFWwindow* window, double dx, double dy) {
    guarded("Scroll", [&] {
        App* app = appOf(window);
        if (!app || !app->uiContext_) return;
        ImGui::SetCurrentContext(app->uiContext_);
        ImGuiIO& io = ImGui::GetIO();
        // Wheel amounts accumulate until the UI's next frame reads them: two events with dy = 1
        // give MouseWheel = 2.
        io.MouseWheelH += static_cast<float>(dx);
        io.MouseWheel += static_cast<float>(dy);
        if (io.WantCaptureMouse) return;
        dispatch(app->scrollListeners_, dx, dy);
    });
}

void AppEventRouting::key(GLFWwindow* window, int keyCode, int scancode, int action, int mods) {
    guarded("Key", [&] {
        App* app = appOf(window);
        if (!app || !app->uiContext_) return;
        ImGui::SetCurrentContext(app->uiContext_);
        ImGuiIO& io = ImGui::GetIO();
        // Codes outside 0..511, such as GLFW_KEY_UNKNOWN (-1), skip the UI array. As with buttons,
        // a release always clears the key in the input record.
        if (keyCode >= 0 && keyCode < kUiKeyCount) {
            if (action == GLFW_PRESS) io.KeysDown[keyCode] = true;
            if (action == GLFW_RELEASE) {
                io.KeysDown[keyCode] = false;
                applyKey(app->input_, keyCode, kActionRelease);
            }
        }
        // The modifiers are rebuilt from both left and right keys after every key event. Super is
        // always reported as up.
        io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
        io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
        io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
        io.KeySuper = false;
        // This refills the key map of the context made current above, so every application's UI
        // context gets it.
        fillKeyMap();
        if (io.WantCaptureKeyboard) return;
        applyKey(app->input_, keyCode, action);
        dispatch(app->keyListeners_, keyCode, scancode, action, mods);
    });
}

// Focus changes go to the UI and to the listeners whatever the UI wants.
void AppEventRouting::focus(GLFWwindow* window, int focused) {
    guarded("Focus", [&] {
        App* app = appOf(window);
        if (!app || !app->uiContext_) return;
        ImGui::SetCurrentContext(app->uiContext_);
        ImGui::GetIO().AddFocusEvent(focused != 0);
        dispatch(app->focusListeners_, focused);
    });
}

// This does not need a UI context: the input record is reset on leave even before the UI exists.
// Listeners hear both enter and leave.
void AppEventRouting::cursorEnter(GLFWwindow* window, int entered) {
    guarded("Cursor enter", [&] {
        App* app = appOf(window);
        if (!app) return;
        // The host's top-level keeps the keyboard focus, so a key or button released while
        // the cursor is outside never reaches this window: everything counts as released when
        // the cursor leaves, and the next frame starts a fresh mouse delta.
        if (!entered) {
            releaseAll(app->input_);
            app->cursorKnown_ = false;
            if (app->uiContext_) {
                ImGui::SetCurrentContext(app->uiContext_);
                ImGuiIO& io = ImGui::GetIO();
                for (bool& down : io.KeysDown) down = false;
                for (bool& down : io.MouseDown) down = false;
                io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
                // The UI is also told it lost focus, matching the cleared key and button states.
                io.AddFocusEvent(false);
            }
        }
        dispatch(app->cursorEnterListeners_, entered);
    });
}

// The codepoint always goes to the UI's text input; the listeners get it only while the UI does
// not want the keyboard.
void AppEventRouting::character(GLFWwindow* window, unsigned codepoint) {
    guarded("Character", [&] {
        App* app = appOf(window);
        if (!app || !app->uiContext_) return;
        ImGui::SetCurrentContext(app->uiContext_);
        ImGuiIO& io = ImGui::GetIO();
        io.AddInputCharacter(codepoint);
        if (io.WantCaptureKeyboard) return;
        dispatch(app->charListeners_, codepoint);
    });
}

} // namespace ilx
