/*
 * Applies windowing events to an Input record. Out-of-range codes are ignored, and press and
 * repeat both count as down; only release clears.
 */
#include "engine/src/app/Input.h"

namespace ilx {

void applyMouseButton(Input& input, int button, int action) {
    if (button < 0 || button >= Input::kButtonCount) return;
    input.mouseButtons[static_cast<std::size_t>(button)] = action != kActionRelease;
}

void applyKey(Input& input, int key, int action) {
    if (key < 0 || key >= Input::kKeyCount) return;
    input.keys[static_cast<std::size_t>(key)] = action != kActionRelease;
}

void releaseAll(Input& input) {
    input.keys.fill(false);
    input.mouseButtons.fill(false);
}

} // namespace ilx
