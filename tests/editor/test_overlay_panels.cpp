// The overlay panels on a UI context of their own (no window, no GL): what they keep, what
// their buttons do, and that a failing panel leaves the frame whole. Debian's UI library keeps
// its assertions, so a Begin left without its End would abort this test.
#include "editor/JointLimiterHold.h"
#include "editor/JointValueHistory.h"
#include "editor/OverlayPanels.h"
#include "retarget/JointMappingStage.h"
#include "retarget/Robot.h"
#include "tests/retarget/AvatarFrameFromSamples.h"
#include "tests/retarget/PoseBuilder.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

namespace oru {
namespace {

class OverlayPanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.DeltaTime = 1.0f / 90.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        // A joint with no source shows its offset; the step needs a sample of any bone.
        ASSERT_TRUE(robot.loadConfig(R"({"retargetJoints": [{"rawJoint": 64, "retargetJoint": "knee", "offset": 90, "useSpeedLimit": false}]})"));
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // One avatar update: the knee's offset becomes `offsetDeg`, the Robot steps.
    void update(float offsetDeg) {
        robot.config().retargetJoints[0].offset = offsetDeg;
        const AvatarFrameRecord frame = test::avatarFrameFromSamples(test::PoseBuilder().samples());
        robot.queueAvatarFrame(frame);
        robot.step(1.0f / 90.0f);
        ++updateCount;
    }
    void frame() {
        ImGui::NewFrame();
        const OverlayPanelInputs inputs{messages, robot, updateCount, showRobotPanel, projectOpen, recorder, limiters};
        panels.draw(inputs, actions);
        ImGui::Render();
    }
    // A press and release at `at`, over three frames as a pointer would give them.
    void click(const ImVec2& at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
    // The first item of a window (Record or Stop in "Robot").
    ImVec2 firstItemOf(const char* window) {
        const ImGuiWindow* found = ImGui::FindWindowByName(window);
        EXPECT_NE(found, nullptr) << window;
        return found ? ImVec2(found->DC.CursorStartPos.x + 10.0f, found->DC.CursorStartPos.y + 8.0f) : ImVec2();
    }
    ImGuiWindow* messageList() {
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string(window->Name).rfind("Calibration Message/##Message List", 0) == 0) return window;
        return nullptr;
    }

    ImGuiContext* context_ = nullptr;
    std::deque<std::string> messages;
    Robot robot;
    std::int32_t updateCount = 0;
    bool showRobotPanel = true;
    bool projectOpen = true;
    MotionRecorderStatus recorder;
    JointLimiterHold limiters;
    OverlayPanelActions actions;
    OverlayPanels panels;
};

TEST_F(OverlayPanelsTest, TheMessageListKeepsTheLastHundredAndFollowsItsEndUnlessScrolledUp) {
    for (int i = 0; i < 150; ++i) keepCalibrationMessage(messages, ("message " + std::to_string(i)).c_str());
    ASSERT_EQ(messages.size(), 100u);
    EXPECT_EQ(messages.front(), "message 50");
    EXPECT_EQ(messages.back(), "message 149");
    for (int i = 0; i < 3; ++i) frame();
    ImGuiWindow* list = messageList();
    ASSERT_NE(list, nullptr);
    const float lineHeight = ImGui::GetTextLineHeightWithSpacing();
    EXPECT_NEAR(list->ContentSize.y, 100 * lineHeight - GImGui->Style.ItemSpacing.y, 1.0f);
    EXPECT_GT(list->ScrollMax.y, 0.0f);
    EXPECT_NEAR(list->Scroll.y, list->ScrollMax.y, 1.0f);

    // A new line: still at the end (the list scrolled by the new line, not stuck).
    keepCalibrationMessage(messages, "a message with a much longer text than the window is wide, so it scrolls sideways");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_NEAR(list->Scroll.y, list->ScrollMax.y, 1.0f);
    EXPECT_GT(list->ScrollMax.x, 0.0f);  // the horizontal scroll bar

    // Scrolled up by the user, new lines leave it where it is.
    ImGui::SetScrollY(list, 0.0f);
    frame();
    keepCalibrationMessage(messages, "one more");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(list->Scroll.y, 0.0f);
}

TEST_F(OverlayPanelsTest, PlotsTakeOneValuePerAvatarUpdateKeepAHundredAndSurviveTheToggle) {
    frame();  // no update yet: no plot
    EXPECT_TRUE(panels.histories().empty());
    update(90.0f);
    for (int i = 0; i < 3; ++i) frame();  // three frames, one update: one value
    ASSERT_EQ(panels.histories().count("knee"), 1u);
    EXPECT_EQ(panels.histories().at("knee").size(), 1u);
    EXPECT_FLOAT_EQ(panels.histories().at("knee").at(0), 1.5707963f);

    // Hidden for a while: the plot goes on filling, and keeps what it had.
    showRobotPanel = false;
    for (int i = 1; i <= 20; ++i) {
        update(float(i));
        frame();
    }
    showRobotPanel = true;
    frame();
    EXPECT_EQ(panels.histories().at("knee").size(), 21u);
    EXPECT_FLOAT_EQ(panels.histories().at("knee").at(0), 1.5707963f);

    for (int i = 21; i < 200; ++i) {
        update(float(i % 170));
        frame();
    }
    const JointValueHistory& knee = panels.histories().at("knee");
    ASSERT_EQ(knee.size(), JointValueHistory::kCapacity);
    for (std::size_t i = 0; i < knee.size(); ++i)  // the last 100 updates, oldest first
        EXPECT_NEAR(knee.at(i), float((100 + int(i)) % 170) * 0.017453292f, 1e-6f) << i;
}

TEST(AngleSliderTextTest, WholeDegreesNeverMinusZeroAndNotANumberAsText) {
    const struct {
        float valueRad;
        const char* shown;
    } cases[] = {{1.5708f, "90 deg"},   {-0.0035f, "0 deg"},  {0.0035f, "0 deg"}, {-0.0f, "0 deg"},
                 {-0.7924f, "-45 deg"}, {6.2832f, "360 deg"}, {std::numeric_limits<float>::quiet_NaN(), "nan"},
                 {-std::numeric_limits<float>::infinity(), "-inf"}};
    for (const auto& c : cases) EXPECT_EQ(angleSliderText(c.valueRad), c.shown) << c.valueRad;
}

TEST(JointValueHistoryTest, KeepsTheNewestHundredFiniteValuesOldestFirst) {
    JointValueHistory history;
    history.add(std::numeric_limits<float>::quiet_NaN());
    history.add(std::numeric_limits<float>::infinity());
    EXPECT_TRUE(history.empty());
    for (int i = 0; i < 130; ++i) history.add(float(i));
    ASSERT_EQ(history.size(), 100u);
    EXPECT_EQ(history.at(0), 30.0f);
    EXPECT_EQ(history.at(99), 129.0f);
    // The ring and its offset as the plot reads them.
    EXPECT_EQ(history.data()[history.offset()], 30.0f);
}

TEST_F(OverlayPanelsTest, RecordBecomesStopAndNeedsAProject) {
    int starts = 0, stops = 0;
    actions.startRecording = [&](std::string&) {
        ++starts;
        recorder.recording = true;
        return true;
    };
    actions.stopRecording = [&] {
        ++stops;
        recorder.recording = false;
    };
    projectOpen = false;
    frame();
    const ImVec2 button = firstItemOf(OverlayPanels::kRobotWindow);
    click(button);
    EXPECT_EQ(starts, 0) << "Record is disabled without a project";

    projectOpen = true;
    click(button);
    EXPECT_EQ(starts, 1);
    // The same place is Stop now: a second press stops instead of starting again.
    click(button);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);

    // A refused start names why; a saved take names its files.
    actions.startRecording = [](std::string& error) {
        error = "No space left on the device";
        return false;
    };
    click(button);
    EXPECT_EQ(panels.recordingNote(), "No space left on the device");
    actions.takeSavedTakes = [] {
        SavedTake take;
        take.jsonPath = "/robots/demo/take.json";
        take.csvPath = "/robots/demo/take.csv";
        take.frameCount = 12;
        return std::vector<SavedTake>{take};
    };
    frame();
    EXPECT_EQ(panels.recordingNote(), "Saved 12 frames: /robots/demo/take.json and /robots/demo/take.csv");
}

TEST_F(OverlayPanelsTest, AThrowingPanelIsClosedReportedOnceAndTheFramesGoOn) {
    std::vector<std::string> reported;
    actions.panelFailed = [&](const std::string& message) { reported.push_back(message); };
    // The Robot panel's own code throwing, from its Record button.
    actions.startRecording = [](std::string&) -> bool { throw std::runtime_error("the disk thread is gone"); };
    frame();
    click(firstItemOf(OverlayPanels::kRobotWindow));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "Panel \"Robot\" failed: the disk thread is gone");

    // A panel throwing deep inside nested pairs, every frame: reported once, frames go on.
    for (int i = 0; i < 3; ++i) {
        ImGui::NewFrame();
        const bool drawn = panels.drawWindow("Faulty", OverlayPanels::kRobotPlacement, actions, [] {
            const ChildScope child("##inner", ImVec2(0.0f, 100.0f), true);
            const IdScope id("row");
            const StyleColourScope colour(ImGuiCol_FrameBg, ImVec4(1.0f, 0.0f, 0.0f, 1.0f));
            const DisabledScope disabled(true);
            throw std::out_of_range("row 7");
        });
        EXPECT_FALSE(drawn);
        const OverlayPanelInputs inputs{messages, robot, updateCount, showRobotPanel, projectOpen, recorder, limiters};
        panels.draw(inputs, actions);
        ImGui::Render();
    }
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1], "Panel \"Faulty\" failed: row 7");
    update(10.0f);
    frame();
    EXPECT_EQ(panels.histories().at("knee").size(), 1u);
}

TEST(JointLimiterHoldTest, AJointStaysMarkedHalfASecondAfterItsLastLimitedStep) {
    JointLimiterHold hold;
    const std::vector<std::string> names = {"elbow", "knee"};
    hold.note(names, {kAngleLimit, 0}, 0);
    EXPECT_EQ(hold.markedJoints(), std::set<std::string>{"elbow"});
    EXPECT_EQ(hold.limiters("elbow"), kAngleLimit);
    EXPECT_FALSE(hold.expire(JointLimiterHold::kHoldNs));  // held for the full half second
    hold.note(names, {0, kSpeedLimit}, 300000000);     // elbow free again, knee limited
    EXPECT_EQ(hold.markedJoints(), (std::set<std::string>{"elbow", "knee"}));
    EXPECT_TRUE(hold.expire(JointLimiterHold::kHoldNs + 1));
    EXPECT_EQ(hold.markedJoints(), std::set<std::string>{"knee"});
    EXPECT_EQ(hold.limiters("elbow"), 0);
    EXPECT_TRUE(hold.expire(300000000 + JointLimiterHold::kHoldNs + 1));
    EXPECT_TRUE(hold.markedJoints().empty());
}

} // namespace
} // namespace oru
