// Cost of one output frame record: 59 link poses and 30 robot joints, compact (the streaming
// worker, up to 90 per second) and indented (the recorder), smoothing off and on. For scale,
// the same record built as a json object and dumped by the library.
#include "output/FrameRecord.h"

#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Count of robot joints; each gets one name in both "urdfJointNames" and "retargetJoints".
constexpr int kJointCount = 30;

// A Robot after a few steps of a whole avatar pose, with 30 mapped joints at distinct
// positions.
std::unique_ptr<oru::Robot> solvedRobot(bool dataSmooth) {
    // The configuration is built as json and handed to loadConfig as dumped text.
    nlohmann::json config;
    config["dataSmooth"] = dataSmooth;
    config["useAngleLimit"] = false;
    config["useSpeedLimit"] = false;
    config["urdfJointNames"] = nlohmann::json::array();
    config["retargetJoints"] = nlohmann::json::array();
    for (int i = 0; i < kJointCount; ++i) {
        const std::string name = "joint_" + std::to_string(i) + "_link";
        config["urdfJointNames"].push_back(name);
        // Offsets spread over the joints: joint 0 gets -50, joint 29 gets 57.3.
        config["retargetJoints"].push_back(
            {{"rawJoint", oru::kNoRawJoint}, {"retargetJoint", name}, {"offset", 3.7f * float(i) - 50.0f}});
    }
    auto robot = std::make_unique<oru::Robot>();
    // On a refused configuration the caller gets null and its benchmark skips.
    if (!robot->loadConfig(config.dump().c_str()))
        return nullptr;
    // Three frames are each queued and then stepped at 1/90 s, so the state has been through
    // several steps, with smoothing on or off.
    for (int frame = 0; frame < 3; ++frame) {
        oru::AvatarFrameRecord avatar;
        for (int tag = 0; tag < oru::kAvatarBoneCount; ++tag) {
            // t differs per bone and frame, e.g. bone 0 in frame 0 gives 0.37 and bone 1 in frame
            // 2 gives 0.94.
            const float t = 0.37f * float(tag + 1) + 0.1f * float(frame);
            // glm::quat takes w first, so w is cos t; the vector part is scaled unevenly, hence
            // the normalize.
            const glm::quat rotation =
                glm::normalize(glm::quat(std::cos(t), 0.3f * std::sin(t), -0.5f * std::sin(t), 0.8f * std::sin(t)));
            oru::AvatarJointRecord& joint = avatar.joints[tag];
            joint.localRotation = {rotation.x, rotation.y, rotation.z, rotation.w};
            joint.localPositionCm = {1.0f * float(tag), -13.7f * t, 5.0f + 0.1f * t};
            // Every bone is marked present.
            avatar.present[tag] = true;
        }
        robot->queueAvatarFrame(avatar);
        robot->step(1.0f / 90.0f);
    }
    return robot;
}

void BM_SerializeFrame(benchmark::State& state) {
    // range(0) picks compact output and range(1) smoothing; the four combinations are registered
    // below.
    const bool compact = state.range(0) != 0;
    const bool dataSmooth = state.range(1) != 0;
    const std::unique_ptr<oru::Robot> robot = solvedRobot(dataSmooth);
    if (!robot) {
        state.SkipWithError("configuration not loaded");
        return;
    }
    // The same string is handed back on each iteration; its size after the last one is reported as
    // "bytes".
    std::string text;
    for (auto _ : state) {
        oru::serializeFrame(*robot, text, compact);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SerializeFrame)
    ->ArgNames({"compact", "smooth"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

// The library route the direct writer replaces: insertion-ordered object, then dump.
void BM_SerializeFrameThroughJsonObject(benchmark::State& state) {
    const bool compact = state.range(0) != 0;
    const std::unique_ptr<oru::Robot> robot = solvedRobot(false);
    if (!robot) {
        state.SkipWithError("configuration not loaded");
        return;
    }
    const oru::RobotState& s = robot->state();
    std::string text;
    for (auto _ : state) {
        // ordered_json keeps keys in insertion order, so the dump lists them in the order set
        // here.
        nlohmann::ordered_json record;
        record["sn"] = "xxxx";
        record["timestamp"] = {s.timestampSeconds, s.timestampNanoseconds};
        record["delta_time"] = s.timeStepS;
        record["root_pos_x"] = s.rootPosition.x;
        record["root_pos_y"] = s.rootPosition.y;
        record["root_pos_z"] = s.rootPosition.z;
        // The x and z rotation components are negated, as they are for the link poses below.
        record["root_rot_x"] = -s.rootRotation.x;
        record["root_rot_y"] = s.rootRotation.y;
        record["root_rot_z"] = -s.rootRotation.z;
        record["root_rot_w"] = s.rootRotation.w;
        // Starts as null; the first joint assigned turns it into an object, and it stays null if
        // no joint has a raw value.
        record["joint_positions"] = nullptr;
        for (const std::string& name : robot->config().urdfJointNames)
            if (const int index = s.joints.indexOf(name); index >= 0 && s.joints.hasRaw[std::size_t(index)])
                record["joint_positions"][name] = s.joints.rawPosition[std::size_t(index)];
        nlohmann::ordered_json& poses = record["link_poses"];
        for (int bone = 0; bone < oru::kAvatarBoneCount; ++bone) {
            const glm::vec3& p = s.localPosition[bone];
            const glm::quat& q = s.localRotation[bone];
            poses[std::string(oru::kAvatarBoneNames[bone])] = {p.x, p.y, p.z, -q.x, q.y, -q.z, q.w};
        }
        // Indent -1 dumps on one line and 4 indents; ensure_ascii is off and invalid UTF-8 is
        // replaced rather than thrown on.
        text = record.dump(compact ? -1 : 4, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_SerializeFrameThroughJsonObject)->ArgName("compact")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
