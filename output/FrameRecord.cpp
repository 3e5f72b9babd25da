#include "output/FrameRecord.h"

#include "output/JsonTextWriter.h"
#include "retarget/AxisConvention.h"
#include "retarget/RetargetConfig.h"
#include "retarget/Robot.h"
#include "retarget/RobotState.h"
#include "retarget/SkeletonTables.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace oru {
namespace {

// A joint written to "joint_positions": its index in the Robot's joint table.
using WrittenJoints = std::vector<std::size_t>;

// The robot description joints that hold an active position, in list order, each once at its
// first place. The table's resolved list is used while it matches the configuration (the step
// keeps it so); otherwise the names are looked up here.
WrittenJoints writtenJoints(const RetargetConfig& config, const RobotJointTable& joints, RobotJointValue active) {
    WrittenJoints written;
    written.reserve(config.urdfJointNames.size());
    bool resolved = joints.urdfJoint.size() == config.urdfJointNames.size();
    for (std::size_t u = 0; resolved && u < config.urdfJointNames.size(); ++u) {
        const int index = joints.urdfJoint[u];
        resolved = index < 0 || joints.names[std::size_t(index)] == config.urdfJointNames[u];
    }
    if (resolved) {
        for (const int index : joints.urdfJoint)
            if (index >= 0 && joints.holds(active, std::size_t(index)))
                written.push_back(std::size_t(index));
        return written;
    }
    for (const std::string& name : config.urdfJointNames) {
        const int index = joints.indexOf(name);
        if (index >= 0 && joints.holds(active, std::size_t(index)) &&
            std::find(written.begin(), written.end(), std::size_t(index)) == written.end())
            written.push_back(std::size_t(index));
    }
    return written;
}

// One joint member: the joint's name and its value, null when the joint does not hold it.
void writeJointMap(JsonTextWriter& writer, std::string_view member, const WrittenJoints& written,
                   const RobotJointTable& joints, RobotJointValue which) {
    writer.key(member);
    if (written.empty()) {
        writer.null();
        return;
    }
    writer.beginObject();
    for (const std::size_t index : written) {
        writer.key(joints.names[index]);
        if (joints.holds(which, index))
            writer.value(joints.value(which, index));
        else
            writer.null();
    }
    writer.endObject();
}

} // namespace

void serializeFrame(const RobotState& state, const RetargetConfig& config, std::string& out, bool compact) {
    // Written into a buffer of this thread that keeps its capacity from frame to frame (it
    // takes over `out`'s old text at the swap), so a stream of records allocates nothing;
    // `out` changes only once the record is whole.
    thread_local std::string text;
    // The numbers of this thread's last record by place: most come back unchanged.
    thread_local NumberTextCache numberTexts;
    text.clear();
    text.reserve(compact ? 8 * 1024 : 24 * 1024);
    JsonTextWriter writer(text, compact, &numberTexts);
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

    const RobotJointValue active =
        config.dataSmooth ? RobotJointValue::SmoothedPosition : RobotJointValue::RawPosition;
    const WrittenJoints written = writtenJoints(config, state.joints, active);
    writeJointMap(writer, "joint_positions", written, state.joints, active);
    if (config.dataSmooth) {
        writeJointMap(writer, "joint_positions_raw", written, state.joints, RobotJointValue::RawPosition);
        writeJointMap(writer, "joint_speed", written, state.joints, RobotJointValue::SmoothedSpeed);
        writeJointMap(writer, "joint_speed_raw", written, state.joints, RobotJointValue::RawSpeed);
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
    writer.finish();
    out.swap(text);
}

void serializeFrame(const Robot& robot, std::string& out, bool compact) {
    serializeFrame(robot.state(), robot.config(), out, compact);
}

} // namespace oru
