// CPU cost of the editor's overlay panels per frame, on a UI context without a window: the
// message list (100 lines), the 64 raw joint sliders and the "Robot" panel with 40 joints,
// each with its slider and a full 100-value plot, a new avatar update (one sample per joint)
// every frame, and a few joints marked by the limiter view. The UI library's own frame
// (NewFrame, Render) is included, as the editor pays for it too; nothing is drawn on a GPU.
#include "editor/OverlayPanels.h"
#include "retarget/JointMappingStage.h"
#include "retarget/Robot.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <string>

namespace {

constexpr int kPlottedJointCount = 40;

std::string robotConfig() {
    std::string text = R"({"retargetJoints": [)";
    for (int i = 0; i < kPlottedJointCount; ++i)
        text += std::string(i ? "," : "") + R"({"rawJoint": )" + std::to_string(i) + R"(, "retargetJoint": "joint_)" +
                std::to_string(i) + R"(", "offset": )" + std::to_string(i) + "}";
    return text + "]}";
}

void queueUpdate(oru::Robot& robot, float timeS) {
    oru::AvatarFrameRecord frame;
    for (int tag = 0; tag < oru::kAvatarBoneCount; ++tag) {
        const float angle = 0.3f * std::sin(1.7f * timeS + 0.37f * float(tag));
        frame.joints[tag].localRotation = {std::sin(angle / 2), 0.0f, 0.0f, std::cos(angle / 2)};
        frame.joints[tag].globalRotation = frame.joints[tag].localRotation;
        frame.joints[tag].localPositionCm = {0.0f, 10.0f, 0.0f};
        frame.joints[tag].globalPositionCm = {0.0f, 90.0f + float(tag), 0.0f};
        frame.present[tag] = true;
    }
    robot.queueAvatarFrame(frame);
}

void BM_OverlayPanelsFrame(benchmark::State& state) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1920.0f, 1080.0f);
    io.DeltaTime = 1.0f / 90.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    oru::Robot robot;
    robot.loadConfig(robotConfig().c_str());
    std::deque<std::string> messages;
    for (int i = 0; i < 100; ++i) oru::keepCalibrationMessage(messages, ("Calibration step " + std::to_string(i) + " done").c_str());
    oru::JointLimiterHold limiters;
    std::vector<std::string> limitedNames;
    for (int i = 0; i < kPlottedJointCount; i += 8) limitedNames.push_back("joint_" + std::to_string(i));
    limiters.note(limitedNames, std::vector<std::uint8_t>(limitedNames.size(), oru::kAngleLimit), 0);
    oru::OverlayPanels panels;
    oru::OverlayPanelActions actions;
    // Full histories first, so every plot draws 100 values.
    std::int32_t updates = 0;
    float timeS = 0.0f;
    const auto frame = [&] {
        queueUpdate(robot, timeS);
        robot.step(1.0f / 90.0f);
        timeS += 1.0f / 90.0f;
        ++updates;
        ImGui::NewFrame();
        const oru::OverlayPanelInputs inputs{messages, robot, updates, true, true, {}, limiters};
        panels.draw(inputs, actions);
        ImGui::Render();
    };
    for (int i = 0; i < 110; ++i) frame();
    // "Raw Joints" starts collapsed; measured open, with its 64 sliders drawn.
    ImGui::SetWindowCollapsed(oru::OverlayPanels::kRawJointsWindow, false);
    frame();

    for (auto _ : state) {
        state.PauseTiming();
        queueUpdate(robot, timeS);
        robot.step(1.0f / 90.0f);  // the solver's step is not the panels' cost
        timeS += 1.0f / 90.0f;
        ++updates;
        state.ResumeTiming();
        ImGui::NewFrame();
        const oru::OverlayPanelInputs inputs{messages, robot, updates, true, true, {}, limiters};
        panels.draw(inputs, actions);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    ImGui::DestroyContext(context);
}
// CPU time of the benchmark's thread per frame (the default measure).
BENCHMARK(BM_OverlayPanelsFrame)->Unit(benchmark::kMillisecond);

} // namespace
