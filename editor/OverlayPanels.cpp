/*
 * Draws the editor's overlay windows with ImGui and formats the text they show. draw runs each
 * window body through drawWindow. Between windows it samples every active joint value into that
 * joint's history whenever the avatar update count has grown. The Robot window combines the
 * recording controls, which pull saved takes through the actions and keep the last note, with
 * per-joint sliders tinted while a limiter holds the joint back, each followed by its history
 * plot. Failures in a panel are logged and passed on once per distinct message through
 * reportFailure.
 */
#include "editor/OverlayPanels.h"

#include "engine/src/core/Log.h"
#include "retarget/JointMappingStage.h"
#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"

#include <fmt/format.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <map>

namespace oru {
namespace {

// Degrees per radian, 180 / pi.
constexpr float kRadiansToDegrees = 57.295776f;
// Sliders run from -360 to 360 degrees, so a full turn either way stays inside the track.
constexpr float kSliderRangeDeg = 360.0f;
// A take that has run this long without a frame is reported.
constexpr double kNoFramesWarningS = 1.0;

// Warning and error text colours, then the frame and hovered backgrounds of a slider whose joint
// is held back.
const ImVec4 kWarningColour(1.0f, 0.75f, 0.2f, 1.0f);
const ImVec4 kErrorColour(1.0f, 0.35f, 0.35f, 1.0f);
const ImVec4 kLimitedFrameColour(0.65f, 0.12f, 0.12f, 1.0f);
const ImVec4 kLimitedHoveredColour(0.8f, 0.18f, 0.18f, 1.0f);

// The slider labels of the raw joints, made once (the table's views need not end in a NUL).
const std::array<std::string, kRawJointCount>& rawJointLabels() {
    // Copied into std::string once so each label has the NUL ending that ImGui's c_str labels
    // need.
    static const std::array<std::string, kRawJointCount> labels = [] {
        std::array<std::string, kRawJointCount> made;
        for (int i = 0; i < kRawJointCount; ++i) made[std::size_t(i)] = std::string(kRawJointNames[std::size_t(i)]);
        return made;
    }();
    return labels;
}

// TextUnformatted takes an end pointer, so the line is never read as a format string and needs no
// NUL.
void text(const std::string& line) { ImGui::TextUnformatted(line.data(), line.data() + line.size()); }

void colouredText(const ImVec4& colour, const std::string& line) {
    // The colour is pushed for this scope only and popped when it ends.
    const StyleColourScope colourScope(ImGuiCol_Text, colour);
    text(line);
}

// A slider over a copy of a value in radians, shown in degrees; a value that is not a number
// is shown as text, as no slider can show it. The text is ours (the slider shows a format
// without a conversion as it stands), so it reads the same under every locale.
void angleSlider(const std::string& label, float valueRad) {
    if (!std::isfinite(valueRad)) {
        text(fmt::format("{}: {}", label, valueRad));
        return;
    }
    // The slider edits this local copy, which is then dropped, so dragging never changes the
    // robot's value.
    float degrees = valueRad * kRadiansToDegrees;
    const std::string shown = angleSliderText(valueRad);
    ImGui::SliderFloat(label.c_str(), &degrees, -kSliderRangeDeg, kSliderRangeDeg, shown.c_str());
}

// Names the set bits in a fixed order, joined by ", ": kRangeClamp | kSpeedLimit gives "179 deg
// clamp, speed limit"; no bits gives an empty string.
std::string limiterNames(std::uint8_t limiters) {
    std::string names;
    const auto add = [&](std::uint8_t bit, const char* name) {
        if (!(limiters & bit)) return;
        if (!names.empty()) names += ", ";
        names += name;
    };
    add(kRangeClamp, "179 deg clamp");
    add(kAngleLimit, "angle limit");
    add(kSpeedLimit, "speed limit");
    return names;
}

} // namespace

std::string angleSliderText(float valueRad) {
    if (!std::isfinite(valueRad)) return fmt::format("{}", valueRad);
    // For example, 1.5708 rad is 90.0002 degrees and rounds to 90, giving "90 deg"; -0.004 rad
    // rounds to -0.0, which the next line turns into 0.
    const float degrees = std::round(valueRad * kRadiansToDegrees);
    // Whole degrees; a value that rounds to zero reads "0 deg", never "-0 deg".
    return fmt::format("{:.0f} deg", degrees == 0.0f ? 0.0f : degrees);
}

void keepCalibrationMessage(std::deque<std::string>& messages, const char* message) {
    // When the list holds 100 messages, the 101st pushes out the oldest; null is stored as an
    // empty line.
    messages.emplace_back(message ? message : "");
    while (messages.size() > kCalibrationMessagesKept) messages.pop_front();
}

void OverlayPanels::useLayoutFile(const std::string& path) {
    layoutFile_ = path;
    // ImGui keeps this pointer, so layoutFile_ must stay unchanged while it is in use. An empty
    // path sets null, which stops ImGui from reading or writing a layout file.
    ImGui::GetIO().IniFilename = layoutFile_.empty() ? nullptr : layoutFile_.c_str();
}

void OverlayPanels::draw(const OverlayPanelInputs& inputs, const OverlayPanelActions& actions) {
    drawWindow(kCalibrationWindow, kCalibrationPlacement, actions, [&] { drawCalibrationMessages(inputs); });
    drawWindow(kRawJointsWindow, kRawJointsPlacement, actions, [&] { drawRawJoints(inputs); });
    // Samples are taken with new avatar data even while the panel is hidden, so its plots
    // are current when it is shown again.
    const bool newData = inputs.avatarUpdateCount > lastSeenUpdateCount_;
    if (newData) lastSeenUpdateCount_ = inputs.avatarUpdateCount;
    if (newData) {
        // A joint seen for the first time gets a new empty history here.
        for (const auto& [name, valueRad] : inputs.robot.activeJointPositions()) histories_[name].add(valueRad);
    }
    if (inputs.showRobotPanel)
        drawWindow(kRobotWindow, kRobotPlacement, actions, [&] { drawRobotPanel(inputs, actions); });
}

void OverlayPanels::drawCalibrationMessages(const OverlayPanelInputs& inputs) {
    // The negative height leaves 30 pixels of the window below the list.
    const ChildScope list("##Message List", ImVec2(0.0f, -30.0f), true, ImGuiWindowFlags_HorizontalScrollbar);
    if (!list.visible()) return;
    for (const std::string& message : inputs.calibrationMessages) text(message);
    // Scrolled to the end, it stays there as lines arrive; scrolled up, it stays put.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
}

void OverlayPanels::drawRawJoints(const OverlayPanelInputs& inputs) {
    float px = 0.0f, py = 0.0f, pz = 0.0f, rx = 0.0f, ry = 0.0f, rz = 0.0f, rw = 0.0f;
    inputs.robot.rootPosition(px, py, pz);
    inputs.robot.rootRotation(rx, ry, rz, rw);
    text(fmt::format("root pos = {:f}, {:f}, {:f} rot = {:f}, {:f}, {:f}, {:f}", px, py, pz, rx, ry, rz, rw));
    const auto& labels = rawJointLabels();
    // One read-only slider per raw joint, in the raw joint table's order.
    for (int i = 0; i < kRawJointCount; ++i) angleSlider(labels[std::size_t(i)], inputs.robot.rawJointValue(i));
}

void OverlayPanels::drawRobotPanel(const OverlayPanelInputs& inputs, const OverlayPanelActions& actions) {
    drawRecording(inputs, actions);
    float slideSpeed = 0.0f, slideHeight = 0.0f;
    inputs.robot.slideSpeed(slideSpeed);
    inputs.robot.slideHeight(slideHeight);
    text(fmt::format("SlideSpeed: {:f}, SlideHeight: {:f}", slideSpeed, slideHeight));

    for (const auto& [name, valueRad] : inputs.robot.activeJointPositions()) {
        // Pushes the joint name as ID, so every joint's slider and its "##plot" get distinct IDs.
        const IdScope id(name.c_str());
        const std::uint8_t limiters = inputs.limiters.limiters(name);
        {
            // Both tints apply only when some limiter bit is set. The inner block pops them before
            // the note text is drawn.
            const StyleColourScope frame(ImGuiCol_FrameBg, kLimitedFrameColour, limiters != 0);
            const StyleColourScope hovered(ImGuiCol_FrameBgHovered, kLimitedHoveredColour, limiters != 0);
            angleSlider(name, valueRad);
        }
        if (limiters != 0) colouredText(kErrorColour, "  held back: " + limiterNames(limiters));
        const auto history = histories_.find(name);
        if (history != histories_.end() && !history->second.empty())
            ImGui::PlotLines("##plot", history->second.data(), int(history->second.size()), int(history->second.offset()),
                             nullptr, FLT_MAX, FLT_MAX, ImVec2(0.0f, 0.0f));
    }
}

void OverlayPanels::drawRecording(const OverlayPanelInputs& inputs, const OverlayPanelActions& actions) {
    if (actions.takeSavedTakes) {
        // Every take is taken from the action, but only the last one's note remains shown.
        for (const SavedTake& take : actions.takeSavedTakes()) {
            recordingNoteIsError_ = !take.error.empty();
            recordingNote_ = recordingNoteIsError_
                                 ? take.error
                                 : fmt::format("Saved {} frames: {} and {}", take.frameCount, take.jsonPath.string(),
                                               take.csvPath.empty() ? std::string("no CSV") : take.csvPath.string());
        }
    }
    const MotionRecorderStatus& status = inputs.recorder;
    if (status.recording) {
        if (ImGui::Button("Stop") && actions.stopRecording) actions.stopRecording();
        ImGui::SameLine();
        text(fmt::format("Recording: {} frames, {:.1f} s", status.frameCount, status.elapsedS));
        // Shown once a take has run a second or more with zero frames.
        if (status.frameCount == 0 && status.elapsedS >= kNoFramesWarningS)
            colouredText(kWarningColour, "No frames arrive: connect the mocap server (a running stream holds its port).");
        if (status.lowSpace) colouredText(kWarningColour, "The disk is nearly full.");
        if (!status.lastError.empty()) colouredText(kErrorColour, status.lastError);
    } else {
        bool pressed = false;
        {
            const DisabledScope disabled(!inputs.projectOpen);
            pressed = ImGui::Button("Record");
        }
        if (!inputs.projectOpen) {
            ImGui::SameLine();
            text("Open a project to record into its folder.");
        }
        // The button is disabled without a project, and projectOpen is checked again before
        // starting.
        if (pressed && inputs.projectOpen && actions.startRecording) {
            std::string error;
            if (actions.startRecording(error)) {
                recordingNote_.clear();
                recordingNoteIsError_ = false;
            } else {
                // A failed start that gives no reason still leaves a visible error note.
                recordingNote_ = error.empty() ? std::string("Recording did not start") : error;
                recordingNoteIsError_ = true;
            }
        }
    }
    // Success notes use the current text colour and errors use the error colour.
    if (!recordingNote_.empty()) colouredText(recordingNoteIsError_ ? kErrorColour : ImGui::GetStyleColorVec4(ImGuiCol_Text), recordingNote_);
}

void OverlayPanels::reportFailure(const char* window, const std::string& what, const OverlayPanelActions& actions) {
    const std::string message = fmt::format("Panel \"{}\" failed: {}", window, what);
    // A message equal to the last one reported is dropped. Another message in between resets this,
    // so the first one can be reported again.
    if (message == lastFailure_) return;
    lastFailure_ = message;
    ILX_ERROR("{}", message);
    if (!actions.panelFailed) return;
    // The callback runs inside drawWindow's catch handler, so its own exception is caught and
    // logged here instead of escaping.
    try {
        actions.panelFailed(message);
    } catch (const std::exception& error) {
        ILX_ERROR("Reporting a panel failure failed: {}", error.what());
    }
}

} // namespace oru
