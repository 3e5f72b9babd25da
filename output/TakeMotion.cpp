#include "output/TakeMotion.h"

#include "output/TakeFileSet.h"
#include "retarget/AxisConvention.h"
#include "retarget/RetargetConfig.h"
#include "retarget/Robot.h"
#include "retarget/RobotState.h"
#include "retarget/SkeletonTables.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <set>

namespace oru {
namespace {

constexpr float kNull = std::numeric_limits<float>::quiet_NaN();
constexpr int64_t kNanosecondsPerSecond = 1000000000;

// Copies one of the Robot's joint values (RobotJointValue) into one row of joint columns: the
// value of each column's joint where the joint holds it, NaN otherwise. Each column's index in the Robot's joint table
// is worked out once; the table only grows by appending (RobotJointTable::add), so the indices
// are looked up again only when its size changes, never per frame.
class JointColumns {
public:
    explicit JointColumns(const std::vector<std::string>& names) : names_(names) {}

    void copy(const RobotJointTable& joints, RobotJointValue which, float* row) {
        if (tableSize_ != joints.size()) {
            tableSize_ = joints.size();
            indices_.clear();
            for (const std::string& name : names_)
                indices_.push_back(joints.indexOf(name));
        }
        for (std::size_t column = 0; column < indices_.size(); ++column) {
            const int index = indices_[column];
            row[column] = index >= 0 && joints.holds(which, std::size_t(index))
                              ? joints.value(which, std::size_t(index))
                              : kNull;
        }
    }

private:
    const std::vector<std::string>& names_;
    std::size_t tableSize_ = 0;
    std::vector<int> indices_; // robot joint index of each column, -1 for none
};

// Appends `count` values to `values` and returns where they go.
template <typename T>
T* appendRow(std::vector<T>& values, std::size_t count) {
    const std::size_t at = values.size();
    values.resize(at + count);
    return values.data() + at;
}

void appendQuaternion(float* out, const glm::quat& q) {
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

// Takes the records' values from the Robot after each step that gives a record.
class MotionCollector {
public:
    explicit MotionCollector(TakeMotion& motion) : motion_(motion), columns_(motion_.jointNames) {}

    void add(const Robot& robot, int64_t frameIndex, double takeTimeS) {
        const RobotState& state = robot.state();
        const std::size_t jointCount = motion_.jointNames.size();
        motion_.frameIndex.push_back(frameIndex);
        motion_.timeS.push_back(takeTimeS);

        columns_.copy(state.joints, robot.activeJointValue(), appendRow(motion_.jointPositionRad, jointCount));
        float* speed = appendRow(motion_.jointSpeedRadS, jointCount);
        float* rawPosition = appendRow(motion_.jointPositionRawRad, jointCount);
        float* rawSpeed = appendRow(motion_.jointSpeedRawRadS, jointCount);
        if (motion_.smoothed) {
            columns_.copy(state.joints, RobotJointValue::SmoothedSpeed, speed);
            columns_.copy(state.joints, RobotJointValue::RawPosition, rawPosition);
            columns_.copy(state.joints, RobotJointValue::RawSpeed, rawSpeed);
        } else {
            // The record carries neither speeds nor a second position map.
            std::fill(speed, speed + jointCount, kNull);
            std::fill(rawPosition, rawPosition + jointCount, kNull);
            std::fill(rawSpeed, rawSpeed + jointCount, kNull);
        }

        float* root = appendRow(motion_.rootPositionM, 3);
        root[0] = state.rootPosition.x;
        root[1] = state.rootPosition.y;
        root[2] = state.rootPosition.z;
        appendQuaternion(appendRow(motion_.rootRotation, 4), recordRotationFromRobot(state.rootRotation));

        float* linkPosition = appendRow(motion_.linkPositionM, std::size_t{3} * kAvatarBoneCount);
        float* linkRotation = appendRow(motion_.linkRotation, std::size_t{4} * kAvatarBoneCount);
        for (int bone = 0; bone < kAvatarBoneCount; ++bone) {
            const glm::vec3& position = state.localPosition[bone];
            linkPosition[3 * bone + 0] = position.x;
            linkPosition[3 * bone + 1] = position.y;
            linkPosition[3 * bone + 2] = position.z;
            appendQuaternion(linkRotation + 4 * bone, recordRotationFromRobot(state.localRotation[bone]));
        }
    }

private:
    TakeMotion& motion_;
    JointColumns columns_;
};

bool sizeIs(std::string& error, const char* what, std::size_t size, std::size_t expected) {
    if (size == expected)
        return true;
    error = fmt::format("the motion's {} holds {} values, {} expected", what, size, expected);
    return false;
}

// The arrays of a motion must fit together before one byte is written.
bool checkMotion(const TakeMotion& motion, std::string& error) {
    const std::size_t n = motion.frameCount();
    const std::size_t j = motion.jointNames.size();
    if (!(motion.frameTimeS >= kMinTakeFrameTimeS && motion.frameTimeS <= kMaxTakeFrameTimeS)) {
        error = fmt::format("the motion's frame time {} s lies outside {} to {} s", motion.frameTimeS,
                            kMinTakeFrameTimeS, kMaxTakeFrameTimeS);
        return false;
    }
    if (motion.reportedJointCount > j) {
        error = fmt::format("the motion reports {} joints but names {}", motion.reportedJointCount, j);
        return false;
    }
    if (std::set<std::string>(motion.jointNames.begin(), motion.jointNames.end()).size() != j) {
        error = "the motion names a joint twice";
        return false;
    }
    for (const int64_t frame : motion.frameIndex) {
        if (frame < 0 || takeTimeNsOfFrame(frame, motion.frameTimeS) > kLargestTakeTimeNs) {
            error = fmt::format("the motion's frame index {} is negative or beyond 2^31 seconds", frame);
            return false;
        }
    }
    return sizeIs(error, "joint positions", motion.jointPositionRad.size(), n * j) &&
           sizeIs(error, "joint speeds", motion.jointSpeedRadS.size(), n * j) &&
           sizeIs(error, "raw joint positions", motion.jointPositionRawRad.size(), n * j) &&
           sizeIs(error, "raw joint speeds", motion.jointSpeedRawRadS.size(), n * j) &&
           sizeIs(error, "root positions", motion.rootPositionM.size(), n * 3) &&
           sizeIs(error, "root rotations", motion.rootRotation.size(), n * 4) &&
           sizeIs(error, "link positions", motion.linkPositionM.size(), n * 3 * kAvatarBoneCount) &&
           sizeIs(error, "link rotations", motion.linkRotation.size(), n * 4 * kAvatarBoneCount);
}

// Copies one frame's row of joint columns into one of the table's arrays: column i is robot
// joint i (writeTakeMotionFiles adds the joints in column order).
void fillJoints(std::vector<float>& values, const float* row) {
    std::copy(row, row + values.size(), values.begin());
}

glm::quat robotRotationFromRecord(const float* q) {
    // The record convention negates x and z of the Robot's; negating them again is exact.
    return recordRotationFromRobot(glm::quat(q[3], q[0], q[1], q[2]));
}

} // namespace

std::vector<std::string> motionJointNames(const RetargetConfig& config, std::size_t& reportedCount) {
    std::set<std::string> mapped;
    for (const JointMapping& mapping : config.retargetJoints)
        mapped.insert(mapping.retargetJoint);
    std::vector<std::string> names;
    std::set<std::string> reported;
    for (const std::string& name : config.urdfJointNames)
        if (mapped.count(name) != 0 && reported.insert(name).second)
            names.push_back(name);
    reportedCount = names.size();
    for (const std::string& name : mapped)
        if (reported.count(name) == 0)
            names.push_back(name);
    return names;
}

OfflineTakeResult retargetBvhTextToMotion(std::string_view bvhText, const std::string& retargetConfigText,
                                          const TakeFrameRange& range, TakeMotion& motion) {
    motion = TakeMotion{};
    RetargetConfig config;
    std::string error;
    if (readRetargetConfig(retargetConfigText, config, error)) {
        motion.jointNames = motionJointNames(config, motion.reportedJointCount);
        motion.smoothed = config.dataSmooth;
    }
    // A configuration that does not read fails the take in retargetBvhText with its message.
    MotionCollector collector(motion);
    const OfflineRecordSink sink = [&collector](const Robot& robot, int64_t frameIndex, double takeTimeS,
                                                std::string&) {
        collector.add(robot, frameIndex, takeTimeS);
        return true;
    };
    OfflineTakeResult result = retargetBvhText(bvhText, retargetConfigText, range, sink);
    motion.frameTimeS = result.frameTimeS;
    return result;
}

bool writeTakeMotionFiles(const TakeMotion& motion, const std::filesystem::path& outputStem,
                          const std::vector<MotionFileFormat>& formats, std::vector<std::filesystem::path>& written,
                          std::string& error) {
    written.clear();
    if (!checkMotion(motion, error))
        return false;
    try {
        // One RobotState and configuration carry each frame's values to the writers, as the
        // Robot's do when the take is solved.
        RetargetConfig config;
        config.dataSmooth = motion.smoothed;
        config.urdfJointNames.assign(motion.jointNames.begin(),
                                     motion.jointNames.begin() + static_cast<std::ptrdiff_t>(motion.reportedJointCount));
        RobotState state;
        state.timeStepS = static_cast<float>(motion.frameTimeS);
        // The table gets one joint per column, in column order (the names are distinct,
        // checkMotion), and the description's list resolved as loadConfig resolves it. The
        // mapping writes every mapped joint at every step, so every joint holds the raw values
        // and, with smoothing, the smoothed ones too, as in the solved take; a NaN in the
        // motion is written as the writers write a non-finite value.
        for (const std::string& name : motion.jointNames)
            state.joints.add(name);
        state.joints.urdfJoint.resize(config.urdfJointNames.size());
        for (std::size_t u = 0; u < config.urdfJointNames.size(); ++u)
            state.joints.urdfJoint[u] = static_cast<int>(u);
        std::fill(state.joints.hasRaw.begin(), state.joints.hasRaw.end(), std::uint8_t{1});
        std::fill(state.joints.hasSmoothed.begin(), state.joints.hasSmoothed.end(),
                  static_cast<std::uint8_t>(motion.smoothed ? 1 : 0));

        TakeFileSet files(outputStem, formats);
        if (!files.open(error))
            return false;
        const std::size_t j = motion.jointNames.size();
        for (std::size_t frame = 0; frame < motion.frameCount(); ++frame) {
            const int64_t takeTimeNs = takeTimeNsOfFrame(motion.frameIndex[frame], motion.frameTimeS);
            state.timestampSeconds = static_cast<int32_t>(takeTimeNs / kNanosecondsPerSecond);
            state.timestampNanoseconds = static_cast<int32_t>(takeTimeNs % kNanosecondsPerSecond);
            RobotJointTable& joints = state.joints;
            fillJoints(motion.smoothed ? joints.smoothedPosition : joints.rawPosition,
                       motion.jointPositionRad.data() + frame * j);
            if (motion.smoothed) {
                fillJoints(joints.smoothedSpeed, motion.jointSpeedRadS.data() + frame * j);
                fillJoints(joints.rawPosition, motion.jointPositionRawRad.data() + frame * j);
                fillJoints(joints.rawSpeed, motion.jointSpeedRawRadS.data() + frame * j);
            }
            const float* root = motion.rootPositionM.data() + frame * 3;
            state.rootPosition = glm::vec3(root[0], root[1], root[2]);
            state.rootRotation = robotRotationFromRecord(motion.rootRotation.data() + frame * 4);
            const float* linkPosition = motion.linkPositionM.data() + frame * 3 * kAvatarBoneCount;
            const float* linkRotation = motion.linkRotation.data() + frame * 4 * kAvatarBoneCount;
            for (int bone = 0; bone < kAvatarBoneCount; ++bone) {
                state.localPosition[bone] =
                    glm::vec3(linkPosition[3 * bone], linkPosition[3 * bone + 1], linkPosition[3 * bone + 2]);
                state.localRotation[bone] = robotRotationFromRecord(linkRotation + 4 * bone);
            }
            if (!files.add(state, config, static_cast<double>(takeTimeNs) * 1e-9, error)) {
                files.abandon();
                return false;
            }
        }
        return files.commit(written, error);
    } catch (const std::exception& e) {
        // Only memory can run out here; the set's writers remove their temporary files.
        error = fmt::format("out of resources: {}", e.what());
        written.clear();
        return false;
    }
}

} // namespace oru
