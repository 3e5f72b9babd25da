// Cost of one retarget step: a whole 59-bone avatar update queued and drained each step, the
// raw joint extraction, the lower-body stages of the default configuration and 30 mappings,
// smoothing off and on. The mapping stage alone is measured as well, so the smoothing filter's
// share per mapped joint can be read directly.
#include "retarget/JointMappingStage.h"
#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <string>

namespace {

constexpr int kMappedJointCount = 30;

oru::RetargetConfig mappedConfig(bool dataSmooth, int lowerBodyMode = 0, bool correction = false) {
    oru::RetargetConfig config;
    config.dataSmooth = dataSmooth;
    config.lowerBodyMode = lowerBodyMode;
    if (correction) {
        // A mid-size humanoid; a non-zero hips height switches the foot-slide correction on.
        config.hipsHeight = 0.75f;
        config.legLength = 0.8f;
        config.ankleHeight = 0.08f;
    }
    for (int i = 0; i < kMappedJointCount; ++i) {
        oru::JointMapping mapping;
        mapping.rawJoint = i;
        mapping.retargetJoint = "joint_" + std::to_string(i) + "_link";
        mapping.offset = 3.7f * float(i) - 50.0f;
        config.urdfJointNames.push_back(mapping.retargetJoint);
        config.retargetJoints.push_back(mapping);
    }
    return config;
}

// A plausible moving pose: every bone turned a little about its own axis, changing with time.
oru::BoneSample boneSample(int tag, float timeS) {
    const float angle = 0.3f * std::sin(1.7f * timeS + 0.37f * float(tag));
    const glm::vec3 axis = glm::normalize(glm::vec3(std::sin(float(tag)), std::cos(float(tag)), 0.5f));
    oru::BoneSample sample;
    sample.localRotation = glm::angleAxis(angle, axis);
    sample.localPosition = glm::vec3(0.02f * float(tag % 7), 0.1f, 0.01f * float(tag % 3));
    sample.globalRotation = glm::angleAxis(0.5f * angle, glm::vec3(0.0f, 0.0f, 1.0f)) * sample.localRotation;
    sample.globalPosition = glm::vec3(0.01f * float(tag), 0.02f * float(tag % 5), 0.9f + 0.01f * float(tag % 11));
    return sample;
}

void queueUpdate(oru::Robot& robot, float timeS) {
    for (int tag = 0; tag < oru::kAvatarBoneCount; ++tag)
        robot.queueSample(tag, boneSample(tag, timeS));
}

// Intake of one avatar update plus one step, as the streaming worker does per datagram.
// Arguments: smoothing (0/1), lower-body mode (0/1), foot-slide correction (0/1).
void BM_RetargetStep(benchmark::State& state) {
    const bool dataSmooth = state.range(0) != 0;
    const int lowerBodyMode = int(state.range(1));
    const bool correction = state.range(2) != 0;
    oru::Robot robot;
    if (!robot.loadConfig(oru::writeRetargetConfig(mappedConfig(dataSmooth, lowerBodyMode, correction)).c_str())) {
        state.SkipWithError("configuration did not load");
        return;
    }
    constexpr float timeStepS = 1.0f / 90.0f;
    float timeS = 0.0f;
    for (auto _ : state) {
        queueUpdate(robot, timeS);
        robot.step(timeStepS);
        timeS += timeStepS;
    }
    benchmark::DoNotOptimize(robot.state().rawPosition);
    state.SetItemsProcessed(state.iterations() * kMappedJointCount);
    state.SetLabel(std::string(dataSmooth ? "smoothing on" : "smoothing off") + ", mode " +
                   std::to_string(lowerBodyMode) + (correction ? ", correction on" : ", correction off"));
}
BENCHMARK(BM_RetargetStep)
    ->ArgNames({"smooth", "mode", "correction"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The mapping stage alone on changing raw joints; the difference between its two arguments
// divided by 30 is the smoothing filter's cost per mapped joint.
void BM_MappingStage(benchmark::State& state) {
    const bool dataSmooth = state.range(0) != 0;
    const oru::RetargetConfig config = mappedConfig(dataSmooth);
    oru::RobotState robotState;
    robotState.timeStepS = 1.0f / 90.0f;
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMappedJointCount; ++i)
            robotState.rawJointValues[i] = 0.5f * std::sin(0.01f * float(frame + i));
        oru::mapRobotJoints(config, robotState);
        ++frame;
    }
    benchmark::DoNotOptimize(robotState.rawPosition);
    // items_per_second counts mapped joints: its inverse is the time per mapped joint.
    state.SetItemsProcessed(state.iterations() * kMappedJointCount);
    state.SetLabel(dataSmooth ? "smoothing on" : "smoothing off");
}
BENCHMARK(BM_MappingStage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
