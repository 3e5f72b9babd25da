// Cost of one retarget step: a whole 59-bone avatar update queued and drained each step, the
// raw joint extraction, the lower-body stages of the default configuration and 30 mappings,
// smoothing off and on. The mapping stage alone is measured as well, so the smoothing filter's
// share per mapped joint can be read directly.
#include "retarget/JointMappingStage.h"
#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <time.h>
#include <vector>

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

// A plausible moving pose, in the SDK's convention as the mocap link hands it out: every bone
// turned a little about its own axis, changing with time.
oru::AvatarJointRecord avatarJoint(int tag, float timeS) {
    const float angle = 0.3f * std::sin(1.7f * timeS + 0.37f * float(tag));
    const glm::vec3 axis = glm::normalize(glm::vec3(std::sin(float(tag)), std::cos(float(tag)), 0.5f));
    const glm::quat local = glm::angleAxis(angle, axis);
    const glm::quat global = glm::angleAxis(0.5f * angle, glm::vec3(0.0f, 1.0f, 0.0f)) * local;
    oru::AvatarJointRecord joint;
    joint.localRotation = {local.x, local.y, local.z, local.w};
    joint.localPositionCm = {10.0f, 1.0f * float(tag % 3), 2.0f * float(tag % 7)};
    joint.globalRotation = {global.x, global.y, global.z, global.w};
    joint.globalPositionCm = {2.0f * float(tag % 5), 90.0f + 1.0f * float(tag % 11), 1.0f * float(tag)};
    return joint;
}

// One avatar update read and queued, as the streaming worker does per datagram.
void queueUpdate(oru::Robot& robot, oru::AvatarFrameRecord& frame, float timeS) {
    for (int tag = 0; tag < oru::kAvatarBoneCount; ++tag) {
        frame.joints[tag] = avatarJoint(tag, timeS);
        frame.present[tag] = true;
    }
    robot.queueAvatarFrame(frame);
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
    oru::AvatarFrameRecord frame;
    for (auto _ : state) {
        queueUpdate(robot, frame, timeS);
        robot.step(timeStepS);
        timeS += timeStepS;
    }
    benchmark::DoNotOptimize(robot.state().joints.rawPosition.data());
    state.SetItemsProcessed(state.iterations() * kMappedJointCount);
    state.SetLabel(std::string(dataSmooth ? "smoothing on" : "smoothing off") + ", mode " +
                   std::to_string(lowerBodyMode) + (correction ? ", correction on" : ", correction off"));
}
BENCHMARK(BM_RetargetStep)
    ->ArgNames({"smooth", "mode", "correction"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// What the limiter notes cost a whole step (intake, default lower body, 30 mappings, smoothing
// off): batches of steps with the notes on and off alternate on one Robot, the order swapped
// every pair, so a busy neighbour weighs on both alike; each batch is timed in this thread's
// CPU time, so time spent descheduled on a shared machine does not count. Counters: the median time per step of
// each (nanoseconds), the median of the pairs' differences with its interquartile range, and
// that median as a share of the step without notes (percent).
double threadCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

void BM_LimiterNotesCost(benchmark::State& state) {
    constexpr int kBatchSteps = 200;
    oru::Robot robot;
    // Every third mapping meets its angle limit, so the noted branches run too.
    oru::RetargetConfig config = mappedConfig(false);
    for (std::size_t m = 0; m < config.retargetJoints.size(); m += 3) config.retargetJoints[m].max = -0.9f;
    if (!robot.loadConfig(oru::writeRetargetConfig(config).c_str())) {
        state.SkipWithError("configuration did not load");
        return;
    }
    constexpr float timeStepS = 1.0f / 90.0f;
    float timeS = 0.0f;
    oru::AvatarFrameRecord frame;
    const auto batchNsPerStep = [&](bool notes) {
        robot.setLimiterNotes(notes);
        const double start = threadCpuNs();
        for (int i = 0; i < kBatchSteps; ++i) {
            queueUpdate(robot, frame, timeS);
            robot.step(timeStepS);
            timeS += timeStepS;
        }
        benchmark::DoNotOptimize(robot.state().joints.rawPosition.data());
        return (threadCpuNs() - start) / kBatchSteps;
    };
    std::vector<double> withNs, withoutNs, differenceNs;
    bool notesFirst = true;
    for (auto _ : state) {
        double with = 0.0, without = 0.0;
        if (notesFirst) {
            with = batchNsPerStep(true);
            without = batchNsPerStep(false);
        } else {
            without = batchNsPerStep(false);
            with = batchNsPerStep(true);
        }
        notesFirst = !notesFirst;
        withNs.push_back(with);
        withoutNs.push_back(without);
        differenceNs.push_back(with - without);
    }
    const auto quantile = [](std::vector<double> values, double fraction) {
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
    };
    if (differenceNs.empty()) return;
    const double withoutMedianNs = quantile(withoutNs, 0.5);
    state.counters["pairs"] = double(differenceNs.size());
    state.counters["step_notes_ns"] = quantile(withNs, 0.5);
    state.counters["step_no_notes_ns"] = withoutMedianNs;
    state.counters["diff_p25_ns"] = quantile(differenceNs, 0.25);
    state.counters["diff_p50_ns"] = quantile(differenceNs, 0.5);
    state.counters["diff_p75_ns"] = quantile(differenceNs, 0.75);
    state.counters["diff_pct"] = 100.0 * quantile(differenceNs, 0.5) / withoutMedianNs;
    // Standard error of that median, from the spread (a normal approximation).
    const double spreadNs = (quantile(differenceNs, 0.75) - quantile(differenceNs, 0.25)) / 1.349;
    state.counters["diff_p50_se_ns"] = 1.2533 * spreadNs / std::sqrt(double(differenceNs.size()));
}
BENCHMARK(BM_LimiterNotesCost)->Unit(benchmark::kMillisecond);

// The mapping stage alone on changing raw joints; the difference between smoothing on and off
// divided by 30 is the smoothing filter's cost per mapped joint, likewise for the limiter notes.
void BM_MappingStage(benchmark::State& state) {
    const bool dataSmooth = state.range(0) != 0;
    const bool noteLimiters = state.range(1) != 0;
    const oru::RetargetConfig config = mappedConfig(dataSmooth);
    oru::RobotState robotState;
    robotState.timeStepS = 1.0f / 90.0f;
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMappedJointCount; ++i)
            robotState.rawJointValues[i] = 0.5f * std::sin(0.01f * float(frame + i));
        oru::mapRobotJoints(config, robotState, noteLimiters);
        ++frame;
    }
    benchmark::DoNotOptimize(robotState.joints.rawPosition.data());
    // items_per_second counts mapped joints: its inverse is the time per mapped joint.
    state.SetItemsProcessed(state.iterations() * kMappedJointCount);
    state.SetLabel(std::string(dataSmooth ? "smoothing on" : "smoothing off") +
                   (noteLimiters ? ", limiter notes" : ", no limiter notes"));
}
BENCHMARK(BM_MappingStage)
    ->ArgNames({"smooth", "notes"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
