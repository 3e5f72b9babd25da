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
#include <map>
#include <set>
#include <unordered_map>

namespace oru {
namespace {

constexpr float kNull = std::numeric_limits<float>::quiet_NaN();
constexpr int64_t kNanosecondsPerSecond = 1000000000;

using JointMap = std::map<std::string, float>;

// Copies a robot joint map into one row of joint columns. A map never loses a name between
// steps and walks its names in key order, so the column of each entry is worked out once and
// reused while the map's size stays the same: no name is looked up per frame.
class JointColumns {
public:
    explicit JointColumns(const std::unordered_map<std::string, int>& columnOfName) : columnOfName_(columnOfName) {}

    // Fills `row` (J values): the map's value for each joint it holds, NaN for the others.
    void copy(const JointMap& values, float* row, std::size_t jointCount) {
        std::fill(row, row + jointCount, kNull);
        if (columns_.size() != values.size()) {
            columns_.clear();
            for (const auto& entry : values) {
                const auto found = columnOfName_.find(entry.first);
                columns_.push_back(found == columnOfName_.end() ? -1 : found->second);
            }
        }
        auto column = columns_.begin();
        for (const auto& entry : values) {
            if (*column >= 0)
                row[*column] = entry.second;
            ++column;
        }
    }

private:
    const std::unordered_map<std::string, int>& columnOfName_;
    std::vector<int> columns_; // column of each map entry in key order, -1 for none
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
    explicit MotionCollector(TakeMotion& motion) : motion_(motion) {
        for (std::size_t i = 0; i < motion_.jointNames.size(); ++i)
            columnOfName_.emplace(motion_.jointNames[i], static_cast<int>(i));
    }

    void add(const Robot& robot, int64_t frameIndex, double takeTimeS) {
        const RobotState& state = robot.state();
        const std::size_t jointCount = motion_.jointNames.size();
        motion_.frameIndex.push_back(frameIndex);
        motion_.timeS.push_back(takeTimeS);

        active_.copy(robot.activeJointPositions(), appendRow(motion_.jointPositionRad, jointCount), jointCount);
        float* speed = appendRow(motion_.jointSpeedRadS, jointCount);
        float* rawPosition = appendRow(motion_.jointPositionRawRad, jointCount);
        float* rawSpeed = appendRow(motion_.jointSpeedRawRadS, jointCount);
        if (motion_.smoothed) {
            speed_.copy(state.smoothedSpeed, speed, jointCount);
            rawPosition_.copy(state.rawPosition, rawPosition, jointCount);
            rawSpeed_.copy(state.rawSpeed, rawSpeed, jointCount);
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
    std::unordered_map<std::string, int> columnOfName_;
    JointColumns active_{columnOfName_};
    JointColumns speed_{columnOfName_};
    JointColumns rawPosition_{columnOfName_};
    JointColumns rawSpeed_{columnOfName_};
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

// The entries of `map` for the motion's joints, in joint order, ready to take a frame's values.
std::vector<float*> jointSlots(JointMap& map, const std::vector<std::string>& names) {
    std::vector<float*> slots;
    slots.reserve(names.size());
    for (const std::string& name : names)
        slots.push_back(&map[name]);
    return slots;
}

void fillSlots(const std::vector<float*>& slots, const float* row) {
    for (std::size_t i = 0; i < slots.size(); ++i)
        *slots[i] = row[i];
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
        const std::vector<float*> active =
            jointSlots(motion.smoothed ? state.smoothedPosition : state.rawPosition, motion.jointNames);
        std::vector<float*> speed;
        std::vector<float*> rawPosition;
        std::vector<float*> rawSpeed;
        if (motion.smoothed) {
            speed = jointSlots(state.smoothedSpeed, motion.jointNames);
            rawPosition = jointSlots(state.rawPosition, motion.jointNames);
            rawSpeed = jointSlots(state.rawSpeed, motion.jointNames);
        }

        TakeFileSet files(outputStem, formats);
        if (!files.open(error))
            return false;
        const std::size_t j = motion.jointNames.size();
        for (std::size_t frame = 0; frame < motion.frameCount(); ++frame) {
            const int64_t takeTimeNs = takeTimeNsOfFrame(motion.frameIndex[frame], motion.frameTimeS);
            state.timestampSeconds = static_cast<int32_t>(takeTimeNs / kNanosecondsPerSecond);
            state.timestampNanoseconds = static_cast<int32_t>(takeTimeNs % kNanosecondsPerSecond);
            fillSlots(active, motion.jointPositionRad.data() + frame * j);
            if (motion.smoothed) {
                fillSlots(speed, motion.jointSpeedRadS.data() + frame * j);
                fillSlots(rawPosition, motion.jointPositionRawRad.data() + frame * j);
                fillSlots(rawSpeed, motion.jointSpeedRawRadS.data() + frame * j);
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
