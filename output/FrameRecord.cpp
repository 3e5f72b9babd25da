#include "output/FrameRecord.h"

#include "output/JsonTextWriter.h"
#include "retarget/AxisConvention.h"
#include "retarget/RetargetConfig.h"
#include "retarget/Robot.h"
#include "retarget/RobotState.h"
#include "retarget/SkeletonTables.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

namespace oru {
namespace {

using JointMap = std::map<std::string, float>;

// A joint written to "joint_positions": its name (the map's own key) and active position.
struct WrittenJoint {
    const std::string* name;
    float positionRad;
};

// The names of urdfJointNames present in the active map, in list order, each once at its first
// place. Equal names find the same map node, so repeats are found by comparing key addresses.
std::vector<WrittenJoint> writtenJoints(const std::vector<std::string>& urdfJointNames, const JointMap& active) {
    std::vector<WrittenJoint> joints;
    joints.reserve(urdfJointNames.size());
    for (const std::string& name : urdfJointNames) {
        const auto it = active.find(name);
        if (it != active.end())
            joints.push_back({&it->first, it->second});
    }
    if (joints.size() < 2)
        return joints;

    std::vector<const std::string*> keys(joints.size());
    std::transform(joints.begin(), joints.end(), keys.begin(), [](const WrittenJoint& j) { return j.name; });
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) == keys.end())
        return joints;

    std::vector<WrittenJoint> unique;
    unique.reserve(joints.size());
    for (const WrittenJoint& joint : joints) {
        const bool seen = std::any_of(unique.begin(), unique.end(),
                                      [&](const WrittenJoint& u) { return u.name == joint.name; });
        if (!seen)
            unique.push_back(joint);
    }
    return unique;
}

void writeActivePositions(JsonTextWriter& writer, const std::vector<WrittenJoint>& joints) {
    writer.key("joint_positions");
    if (joints.empty()) {
        writer.null();
        return;
    }
    writer.beginObject();
    for (const WrittenJoint& joint : joints) {
        writer.key(*joint.name);
        writer.value(joint.positionRad);
    }
    writer.endObject();
}

// One of the maps written beside the smoothed positions, over the same names. The solver
// keeps all maps over the same names; should one lack a name, its value is null rather than
// a failed frame.
void writeCompanionMap(JsonTextWriter& writer, std::string_view member, const std::vector<WrittenJoint>& joints,
                       const JointMap& values) {
    writer.key(member);
    if (joints.empty()) {
        writer.null();
        return;
    }
    writer.beginObject();
    for (const WrittenJoint& joint : joints) {
        writer.key(*joint.name);
        const auto it = values.find(*joint.name);
        if (it == values.end())
            writer.null();
        else
            writer.value(it->second);
    }
    writer.endObject();
}

} // namespace

void serializeFrame(const RobotState& state, const RetargetConfig& config, std::string& out, bool compact) {
    std::string text;
    text.reserve(compact ? 8 * 1024 : 24 * 1024);
    JsonTextWriter writer(text, compact);
    writer.beginObject();

    writer.key("sn");
    writer.value("xxxx");

    writer.key("timestamp");
    writer.beginArray();
    writer.value(std::int64_t{state.timestampSeconds});
    writer.value(std::int64_t{state.timestampNanoseconds});
    writer.endArray();

    writer.key("delta_time");
    writer.value(state.timeStepS);

    // The root as sent: scaled by the configuration's root scale.
    const glm::vec3 rootPosition = scaledRootPosition(state, config.rootScale);
    writer.key("root_pos_x");
    writer.value(rootPosition.x);
    writer.key("root_pos_y");
    writer.value(rootPosition.y);
    writer.key("root_pos_z");
    writer.value(rootPosition.z);

    const glm::quat rootRotation = recordRotationFromRobot(state.rootRotation);
    writer.key("root_rot_x");
    writer.value(rootRotation.x);
    writer.key("root_rot_y");
    writer.value(rootRotation.y);
    writer.key("root_rot_z");
    writer.value(rootRotation.z);
    writer.key("root_rot_w");
    writer.value(rootRotation.w);

    const JointMap& active = config.dataSmooth ? state.smoothedPosition : state.rawPosition;
    const std::vector<WrittenJoint> joints = writtenJoints(config.urdfJointNames, active);
    writeActivePositions(writer, joints);
    if (config.dataSmooth) {
        writeCompanionMap(writer, "joint_positions_raw", joints, state.rawPosition);
        writeCompanionMap(writer, "joint_speed", joints, state.smoothedSpeed);
        writeCompanionMap(writer, "joint_speed_raw", joints, state.rawSpeed);
    }

    writer.key("link_poses");
    writer.beginObject();
    for (int bone = 0; bone < kAvatarBoneCount; ++bone) {
        const glm::vec3& position = state.localPosition[bone];
        const glm::quat rotation = recordRotationFromRobot(state.localRotation[bone]);
        writer.key(kAvatarBoneNames[bone]);
        writer.beginArray();
        writer.value(position.x);
        writer.value(position.y);
        writer.value(position.z);
        writer.value(rotation.x);
        writer.value(rotation.y);
        writer.value(rotation.z);
        writer.value(rotation.w);
        writer.endArray();
    }
    writer.endObject();

    writer.endObject();
    out.swap(text);
}

void serializeFrame(const Robot& robot, std::string& out, bool compact) {
    serializeFrame(robot.state(), robot.config(), out, compact);
}

} // namespace oru
