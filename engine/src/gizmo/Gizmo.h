#pragma once

#include "engine/src/gizmo/GizmoMath.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <array>

struct ImDrawList;

namespace ilx::gizmo {

// The pointer as the gizmo sees it in one frame.
struct PointerState {
    glm::vec2 position{0.0f}; // pixels, y down
    bool down = false;        // left button held
    bool pressed = false;     // left button went down since the last frame
    bool cancel = false;      // Escape went down since the last frame: a drag is undone
};

// What the manipulator offers; any combination.
enum Operation : unsigned {
    TranslateX = 1u << 0,
    TranslateY = 1u << 1,
    TranslateZ = 1u << 2,
    RotateY = 1u << 3, // about the model's own Y axis
    Translate = TranslateX | TranslateY | TranslateZ,
};

// Grid, view cube and a translate/rotate manipulator drawn with the UI's draw lists under the
// UI's windows. Immediate mode: each frame begins with beginFrame and calls what it shows;
// the object keeps the drag in progress and what the pointer was over.
//
// Handles are dropped where they cannot be aimed at: an axis within 5 degrees of the viewing
// direction, a ring seen edge-on within 5 degrees, anything behind the camera. Everything
// drawn is cut at the camera's near plane, so no coordinate is ever infinite or NaN.
class Gizmo {
public:
    // Starts a frame over `viewport`, drawing into `drawList` (null: nothing is drawn, the
    // handles still work, as in tests).
    void beginFrame(ImDrawList* drawList, const Viewport& viewport, const PointerState& pointer);
    // The same over the UI's whole display, with its background draw list and its pointer.
    // Needs a UI frame in progress.
    void beginUiFrame();

    // A grid of 1 m cells from −size to size in the XZ plane of `model`.
    void drawGrid(const glm::mat4& view, const glm::mat4& projection, const glm::mat4& model, float size);

    // A cube showing the view's orientation in the square of `sidePx` pixels whose top-left
    // corner is `corner`. A press on a face turns `view` to look along that face's axis at the
    // pivot `pivotDistance` metres in front of the camera; returns true then (only then).
    bool viewCube(glm::mat4& view, float pivotDistance, const glm::vec2& corner, float sidePx);

    // Moves `model` (a world matrix) along its own X, Y, Z axes and turns it about its own Y
    // axis, as `operations` allows. A press on a handle starts a drag, release ends it,
    // Escape undoes it. Returns true on the frames `model` was changed (only then, so a caller
    // writes back only real changes).
    bool manipulate(const glm::mat4& view, const glm::mat4& projection, unsigned operations, glm::mat4& model);

    // The pointer was over a cube face or a manipulator handle in this frame (so far).
    bool isOver() const { return overCube_ || overHandle_ != Handle::None; }
    // A manipulator drag is in progress.
    bool isUsing() const { return active_ != Handle::None; }

    // Drawn length of the manipulator's arrows, pixels.
    static constexpr float kHandleLengthPx = 90.0f;
    // How close the pointer must be to a handle, pixels.
    static constexpr float kPickDistancePx = 7.0f;

private:
    enum class Handle { None, AxisX, AxisY, AxisZ, RingY };

    struct Frame {
        glm::vec3 origin{0.0f};
        std::array<glm::vec3, 3> axes{}; // unit, the model's own X, Y, Z
        glm::vec3 scale{1.0f};
        float lengthM = 1.0f;            // world length of kHandleLengthPx at the origin
    };

    void endDrag();

    ImDrawList* drawList_ = nullptr;
    Viewport viewport_;
    PointerState pointer_;
    bool overCube_ = false;
    Handle overHandle_ = Handle::None;

    Handle active_ = Handle::None;
    glm::mat4 dragStartModel_{1.0f};
    Frame dragFrame_;
    float dragStartParameter_ = 0.0f;     // axis drags: position of the grab along the axis
    glm::vec3 dragStartVector_{0.0f};     // ring drags: grab point minus origin
};

} // namespace ilx::gizmo
