#pragma once

#include "editor/ImGuiScopes.h"
#include "editor/JointLimiterHold.h"
#include "editor/JointValueHistory.h"
#include "output/MotionRecorder.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace oru {

class Robot;

// The calibration message list keeps at most this many messages, the oldest going first.
inline constexpr std::size_t kCalibrationMessagesKept = 100;
// Appends a message (null reads as empty) and drops the oldest beyond kCalibrationMessagesKept.
void keepCalibrationMessage(std::deque<std::string>& messages, const char* message);

// What a joint slider shows for a value in radians: whole degrees ("90 deg" for 1.5708), the
// same under every locale; a value that is not a number as its text.
std::string angleSliderText(float valueRad);

// What the panels show in one frame; everything is only read.
struct OverlayPanelInputs {
    const std::deque<std::string>& calibrationMessages;
    const Robot& robot;
    std::int32_t avatarUpdateCount = 0;  // the mocap manager's count of avatar updates
    bool showRobotPanel = false;         // the "Robot" window's toggle
    bool projectOpen = false;            // recording needs a project folder
    MotionRecorderStatus recorder;
    const JointLimiterHold& limiters;    // joints a limit held back lately
};

// What the panels' buttons do. Each may be empty (the button then does nothing).
struct OverlayPanelActions {
    std::function<bool(std::string& error)> startRecording;
    std::function<void()> stopRecording;
    std::function<std::vector<SavedTake>()> takeSavedTakes;  // takes saved since the last call
    // A panel failed this frame (it was closed cleanly and the others drawn); called once per
    // distinct message, so a panel failing every frame does not flood the user.
    std::function<void(const std::string& message)> panelFailed;
};

// The editor's three overlay windows, drawn inside a UI frame by the editor's update:
// "Calibration Message" (the message list, following its end), "Raw Joints" (root pose and
// the 64 raw joints) and, while toggled on, "Robot" (Record/Stop, slide values, and per robot
// joint a slider and a plot of its last 100 values, sampled once per frame with new avatar
// data). Values are radians; sliders show degrees and work on copies. A panel that throws is
// closed cleanly, reported and drawn again the next frame.
class OverlayPanels {
public:
    static constexpr const char* kCalibrationWindow = "Calibration Message";
    static constexpr const char* kRawJointsWindow = "Raw Joints";
    static constexpr const char* kRobotWindow = "Robot";

    // The first-use placements (the saved layout wins after that), apart from one another,
    // along the view's left and right edges so the robot in the middle stays free, and below
    // the view cube in the top right corner; pixels from the view's top left.
    // "Raw Joints" starts collapsed to its title bar: open, its 64 sliders would hide a third
    // of a 960-pixel view, and users open it when they look for a raw joint.
    struct Placement {
        float x, y;          // top left corner
        float width, height;
        bool collapsed;      // on first use
    };
    static constexpr Placement kCalibrationPlacement{10.0f, 10.0f, 300.0f, 130.0f, false};
    static constexpr Placement kRawJointsPlacement{10.0f, 150.0f, 300.0f, 370.0f, true};
    static constexpr Placement kRobotPlacement{620.0f, 140.0f, 330.0f, 380.0f, false};

    // The layout file ("editor-layout.ini" beside "settings.json"): the UI library reads it
    // at the next frame and writes window positions and sizes back into it. The current UI
    // context must exist.
    static constexpr const char* kLayoutFileName = "editor-layout.ini";
    void useLayoutFile(const std::string& path);

    void draw(const OverlayPanelInputs& inputs, const OverlayPanelActions& actions);

    const JointValueHistories& histories() const { return histories_; }
    // The recording line under Record/Stop: the files of the last saved take or why a take
    // failed; empty before the first.
    const std::string& recordingNote() const { return recordingNote_; }

    // Runs `body` inside window `name`, closing every pair it opened when it throws; false
    // (reported through actions.panelFailed) when it threw.
    template <typename Body>
    bool drawWindow(const char* name, const Placement& placement, const OverlayPanelActions& actions, Body&& body);

private:
    void drawCalibrationMessages(const OverlayPanelInputs& inputs);
    void drawRawJoints(const OverlayPanelInputs& inputs);
    void drawRobotPanel(const OverlayPanelInputs& inputs, const OverlayPanelActions& actions);
    void drawRecording(const OverlayPanelInputs& inputs, const OverlayPanelActions& actions);
    void reportFailure(const char* window, const std::string& what, const OverlayPanelActions& actions);

    std::string layoutFile_;          // the UI library keeps a pointer to it
    JointValueHistories histories_;
    std::int32_t lastSeenUpdateCount_ = 0;
    std::string recordingNote_;
    bool recordingNoteIsError_ = false;
    std::string lastFailure_;         // the last reported panel failure
};

template <typename Body>
bool OverlayPanels::drawWindow(const char* name, const Placement& placement, const OverlayPanelActions& actions,
                               Body&& body) {
    try {
        ImGui::SetNextWindowPos(ImVec2(placement.x, placement.y), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(placement.width, placement.height), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowCollapsed(placement.collapsed, ImGuiCond_FirstUseEver);
        const WindowScope window(name);
        if (window.visible()) body();
        return true;
    } catch (const std::exception& error) {
        reportFailure(name, error.what(), actions);
    } catch (...) {
        reportFailure(name, "unknown error", actions);
    }
    return false;
}

} // namespace oru
