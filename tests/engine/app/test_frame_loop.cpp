#include "engine/src/app/FlyCamera.h"
#include "engine/src/app/FrameTiming.h"
#include "engine/src/app/Input.h"
#include "engine/src/scene/Entity.h"
#include "engine/src/scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ilx {
namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(InputRecord, ButtonsBeyondThreeAndKeysOutsideTheTableLeaveTheRecordAlone) {
    Input input;
    for (int button = 0; button < 8; ++button) applyMouseButton(input, button, kActionPress);
    EXPECT_EQ(input.mouseButtons, (std::array<bool, 3>{true, true, true}));
    applyMouseButton(input, 1, kActionRelease);
    EXPECT_FALSE(input.button(1));
    EXPECT_FALSE(input.button(7));
    for (int key : {-1, 512, 665}) applyKey(input, key, kActionPress);
    for (bool down : input.keys) EXPECT_FALSE(down);
    applyKey(input, 87, kActionPress);
    applyKey(input, 87, kActionRepeat);
    EXPECT_TRUE(input.key(87));
    applyKey(input, 87, kActionRelease);
    EXPECT_FALSE(input.key(87));
    EXPECT_FALSE(input.key(-1));
}

TEST(FrameTiming, LimiterSkipsFramesCloserThanTheIntervalUnlessVsync) {
    FrameTiming limited(0.011111f, 0.02f, false);
    EXPECT_TRUE(limited.frameDue(0));
    limited.beginFrame(0, 0);
    EXPECT_FALSE(limited.frameDue(11 * kMs));
    EXPECT_TRUE(limited.frameDue(11'111'000));
    FrameTiming vsync(0.011111f, 0.02f, true);
    vsync.beginFrame(0, 0);
    EXPECT_TRUE(vsync.frameDue(1));
}

TEST(FrameTiming, DtIsClampedAndAZeroIntervalCapsItAtATenthOfASecond) {
    struct Case { float intervalS; std::int64_t gapNs; float expectedDtS; };
    for (const Case& c : {Case{0.011111f, 0, 0.001f}, Case{0.011111f, 5 * kMs, 0.005f}, Case{0.011111f, 3000 * kMs, 0.022222f},
                          Case{0.0f, 3000 * kMs, 0.1f}, Case{0.0f, 0, 0.001f}, Case{0.0f, 40 * kMs, 0.04f}}) {
        FrameTiming timing(c.intervalS, 0.02f, true);
        timing.beginFrame(0, 1000 * kMs);
        EXPECT_FLOAT_EQ(timing.beginFrame(0, 1000 * kMs + c.gapNs), c.expectedDtS) << c.intervalS << " " << c.gapNs;
    }
    // The first frame after start has a dt inside the bounds too.
    FrameTiming first(0.0f, 0.02f, true);
    const float dt = first.beginFrame(0, 123456789);
    EXPECT_GE(dt, 0.001f);
    EXPECT_LE(dt, 0.1f);
}

TEST(FrameTiming, FixedStepRunsAtMostOncePerCallAndCarriesAtMostOneStep) {
    FrameTiming timing(0.0f, 0.02f, true);
    EXPECT_FALSE(timing.takeFixedStep(100 * kMs)); // starts the clock
    EXPECT_FALSE(timing.takeFixedStep(119 * kMs));
    EXPECT_TRUE(timing.takeFixedStep(125 * kMs)); // 5 ms carried
    EXPECT_FALSE(timing.takeFixedStep(139 * kMs));
    EXPECT_TRUE(timing.takeFixedStep(140 * kMs)); // 15 ms since, 5 carried: due, carry 0
    // A one-second stall: one step, and the carry is capped at one step, so the next call
    // is due at once but the one after waits again.
    EXPECT_TRUE(timing.takeFixedStep(1140 * kMs));
    EXPECT_TRUE(timing.takeFixedStep(1140 * kMs));
    EXPECT_FALSE(timing.takeFixedStep(1141 * kMs));
    // Steps over a long even run average the step length.
    FrameTiming even(0.0f, 0.02f, true);
    int steps = 0;
    for (std::int64_t t = 0; t <= 10'000 * kMs; t += 7 * kMs) steps += even.takeFixedStep(t);
    EXPECT_NEAR(steps, 500, 2);
}

// A host sleeps until nextDueNs: at that time a frame or a fixed step must be due, and one
// nanosecond earlier neither.
TEST(FrameTiming, NextDueTimeIsTheFirstInstantAFrameOrAFixedStepIsDue) {
    struct Case { float intervalS; float fixedStepS; std::int64_t lastFrameNs; std::int64_t lastStepNs; std::int64_t nowNs; };
    for (const Case& c : {Case{0.011111f, 0.03f, 100 * kMs, 100 * kMs, 101 * kMs},   // frame first
                          Case{0.011111f, 0.005f, 100 * kMs, 100 * kMs, 101 * kMs},  // fixed step first
                          Case{0.011111f, 0.03f, 100 * kMs, 95 * kMs, 110 * kMs},
                          Case{0.5f, 0.03f, 100 * kMs, 125 * kMs, 126 * kMs}}) {
        FrameTiming timing(c.intervalS, c.fixedStepS, false);
        // One step before, so nothing is carried over.
        timing.takeFixedStep(c.lastStepNs - std::llround(static_cast<double>(c.fixedStepS) * 1e9));
        ASSERT_TRUE(timing.takeFixedStep(c.lastStepNs));
        timing.beginFrame(c.lastFrameNs, c.lastFrameNs);
        const std::int64_t dueNs = timing.nextDueNs(c.nowNs);
        ASSERT_GT(dueNs, c.nowNs) << c.intervalS << " " << c.fixedStepS;
        FrameTiming early = timing;
        EXPECT_FALSE(early.frameDue(dueNs - 1) || early.takeFixedStep(dueNs - 1)) << c.intervalS << " " << c.fixedStepS;
        FrameTiming onTime = timing;
        EXPECT_TRUE(onTime.frameDue(dueNs) || onTime.takeFixedStep(dueNs)) << c.intervalS << " " << c.fixedStepS;
    }
    // Something already due, vsync, or nothing run yet: due now, never in the past.
    FrameTiming fresh(0.011111f, 0.03f, false);
    EXPECT_EQ(fresh.nextDueNs(7 * kMs), 7 * kMs);
    FrameTiming late(0.011111f, 0.03f, false);
    late.takeFixedStep(0);
    late.beginFrame(0, 0);
    EXPECT_EQ(late.nextDueNs(900 * kMs), 900 * kMs);
    FrameTiming vsync(0.011111f, 0.03f, true);
    vsync.takeFixedStep(0);
    vsync.beginFrame(0, 0);
    EXPECT_EQ(vsync.nextDueNs(1), 1);
}

TEST(FrameTiming, FramesPerSecondCountsTheFramesOfTheLastSecond) {
    FrameTiming timing(0.0f, 0.02f, true);
    std::int64_t t = 0;
    timing.beginFrame(0, t);
    for (int i = 0; i < 100; ++i) timing.beginFrame(0, t += 20 * kMs);
    EXPECT_GE(timing.framesPerSecond(), 49);
    EXPECT_LE(timing.framesPerSecond(), 51);
}

TEST(FrameTiming, WhatTheUserIsShownIsTheMeasuredTimeEvenWhenDtIsClamped) {
    // A renderer taking 250 ms a frame at a 90 Hz frame interval: the simulation's dt is held
    // at two intervals, the shown frame time and rate are the real ones.
    FrameTiming timing(1.0f / 90.0f, 0.02f, true);
    std::int64_t t = 5000 * kMs;
    timing.beginFrame(0, t);
    EXPECT_EQ(timing.measuredFrameS(), 0.0f);
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(timing.beginFrame(0, t += 250 * kMs), 2.0f / 90.0f);
    EXPECT_FLOAT_EQ(timing.measuredFrameS(), 0.25f);
    EXPECT_EQ(timing.framesPerSecond(), 4);
}

class FlyCameraTest : public ::testing::Test {
protected:
    Scene scene;
    Entity camera = scene.createEntity("MainCamera");
    Transform& transform = *camera.getComponent<Transform>();
    Input input;
    FlyCameraSpeeds speeds;
};

TEST_F(FlyCameraTest, KeysMoveAlongTheCameraAxes) {
    transform.setEulerAngles({0.0f, 90.0f, 0.0f});
    const glm::vec3 start = transform.getPosition();
    const glm::vec3 forward = transform.getForward();
    input.keys[kKeyW] = true;
    updateFlyCamera(0.5f, input, transform, speeds);
    const glm::vec3 moved = transform.getPosition() - start;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(moved[k], forward[k] * 1.5f, 1e-5);
    input.keys[kKeyW] = false;
    input.keys[kKeyE] = true;
    input.keys[kKeyQ] = true; // opposite keys cancel
    const glm::vec3 before = transform.getPosition();
    updateFlyCamera(0.5f, input, transform, speeds);
    EXPECT_NEAR(glm::length(transform.getPosition() - before), 0.0f, 1e-5);
}

TEST_F(FlyCameraTest, RightButtonTurnsWithPitchClampedAndMiddleButtonPans) {
    input.mouseButtons[kMouseButtonRight] = true;
    input.mouseDelta = {2.0f, 1000.0f};
    updateFlyCamera(0.1f, input, transform, speeds);
    const glm::vec3 euler = transform.getEulerAngles();
    EXPECT_NEAR(euler.x, 89.0f, 1e-3);
    EXPECT_NEAR(euler.y, -2.0f, 1e-3);
    EXPECT_NEAR(euler.z, 0.0f, 1e-4);
    input.mouseButtons[kMouseButtonRight] = false;
    input.mouseButtons[kMouseButtonMiddle] = true;
    transform.setEulerAngles({0.0f, 0.0f, 0.0f});
    input.mouseDelta = {10.0f, 0.0f};
    const glm::vec3 start = transform.getPosition();
    const glm::vec3 right = transform.getRight();
    updateFlyCamera(0.1f, input, transform, speeds);
    const glm::vec3 moved = transform.getPosition() - start;
    // 50 × 10 × 0.1² = 5 along the X axis.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(moved[k], right[k] * 5.0f, 1e-4);
}

} // namespace
} // namespace ilx
