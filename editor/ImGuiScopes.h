#pragma once

#include <imgui.h>

namespace oru {

// Scope guards for the UI library's paired calls. Debian's build of the library keeps its
// assertions: a Begin without its End (or a push without its pop) aborts the process at the
// frame's end. A guard closes its pair when it goes out of scope, also while an exception
// unwinds through a panel, so a failing panel can be caught and the frame still ends cleanly.

// Begin ... End; End is due whatever Begin returned.
class WindowScope {
public:
    explicit WindowScope(const char* name, bool* open = nullptr, ImGuiWindowFlags flags = 0)
        : visible_(ImGui::Begin(name, open, flags)) {}
    ~WindowScope() { ImGui::End(); }
    WindowScope(const WindowScope&) = delete;
    WindowScope& operator=(const WindowScope&) = delete;
    bool visible() const { return visible_; }

private:
    bool visible_;
};

// BeginChild ... EndChild; EndChild is due whatever BeginChild returned.
class ChildScope {
public:
    ChildScope(const char* id, const ImVec2& size, bool border, ImGuiWindowFlags flags = 0)
        : visible_(ImGui::BeginChild(id, size, border, flags)) {}
    ~ChildScope() { ImGui::EndChild(); }
    ChildScope(const ChildScope&) = delete;
    ChildScope& operator=(const ChildScope&) = delete;
    bool visible() const { return visible_; }

private:
    bool visible_;
};

class IdScope {
public:
    explicit IdScope(const char* id) { ImGui::PushID(id); }
    explicit IdScope(int id) { ImGui::PushID(id); }
    ~IdScope() { ImGui::PopID(); }
    IdScope(const IdScope&) = delete;
    IdScope& operator=(const IdScope&) = delete;
};

// Pushes nothing when `active` is false, so it can wrap a conditional colour.
class StyleColourScope {
public:
    StyleColourScope(ImGuiCol which, const ImVec4& colour, bool active = true) : active_(active) {
        if (active_) ImGui::PushStyleColor(which, colour);
    }
    ~StyleColourScope() {
        if (active_) ImGui::PopStyleColor();
    }
    StyleColourScope(const StyleColourScope&) = delete;
    StyleColourScope& operator=(const StyleColourScope&) = delete;

private:
    bool active_;
};

class DisabledScope {
public:
    explicit DisabledScope(bool disabled) { ImGui::BeginDisabled(disabled); }
    ~DisabledScope() { ImGui::EndDisabled(); }
    DisabledScope(const DisabledScope&) = delete;
    DisabledScope& operator=(const DisabledScope&) = delete;
};

} // namespace oru
