#pragma once

#include <glm/vec2.hpp>

#include <array>

namespace ilx {

// The window input the camera controller and applications read each frame.
struct Input {
    static constexpr int kKeyCount = 512;   // windowing-library key codes 0..511
    static constexpr int kButtonCount = 3;  // left, right, middle

    glm::vec2 mousePosition{0.0f}; // window pixels
    glm::vec2 mouseDelta{0.0f};    // since the previous rendered frame
    std::array<bool, kButtonCount> mouseButtons{};
    std::array<bool, kKeyCount> keys{};

    bool key(int code) const { return code >= 0 && code < kKeyCount && keys[static_cast<std::size_t>(code)]; }
    bool button(int index) const { return index >= 0 && index < kButtonCount && mouseButtons[static_cast<std::size_t>(index)]; }
};

// Window-event actions, as the windowing library numbers them.
inline constexpr int kActionRelease = 0;
inline constexpr int kActionPress = 1;
inline constexpr int kActionRepeat = 2;

// A button event: buttons 0..2 set (press, repeat) or clear (release) their state; any other
// button (3..7 exist) leaves the record alone.
void applyMouseButton(Input& input, int button, int action);
// A key event: keys 0..511 set or clear their state; any other code (-1 for unknown keys)
// leaves the record alone.
void applyKey(Input& input, int key, int action);
// Every key and button up (the cursor left the window, so their releases will not come).
void releaseAll(Input& input);

} // namespace ilx
