/*
 * Measures the robot's leg length and turns it, with the performer's, into the factor the root
 * position is scaled by. robotLegLengthM takes the configured legLength when it is positive and
 * finite. Otherwise it poses the description's bodies at the zero pose and, for each side, takes
 * the distance from the shallowest mapped hip joint to the shallowest mapped ankle joint,
 * averaging the sides found. automaticRootScale divides one leg by the other, and parseRootScale
 * reads a fixed value or "auto". StreamRootScale makes the automatic decision once, from the first
 * stream update that has legs.
 */
#include "retarget/RootScale.h"

#include "retarget/LengthUnit.h"
#include "retarget/SkeletonTables.h"
#include "engine/src/core/Log.h"
#include "robot/UrdfForwardKinematics.h"
#include "robot/UrdfReader.h"

#include <glm/geometric.hpp>

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <vector>

namespace oru {
namespace {

// The raw hip and ankle joints of one side. The robot joints mapped from them bound the measured
// leg.
struct LegRawJoints {
    std::initializer_list<int> hip;
    std::initializer_list<int> ankle;
};

// The mapped robot joint nearest the root among those fed by `rawJoints`, at the zero pose.
std::optional<glm::dvec3> nearestRootJoint(const RetargetConfig& config, const UrdfModel& model,
                                           const std::vector<UrdfBodyPose>& zeroPose,
                                           std::initializer_list<int> rawJoints) {
    // The smallest urdfBodyDepth wins. Only a strictly smaller depth replaces the best, so on a
    // tie the earlier mapping in configuration order is kept.
    std::optional<glm::dvec3> best;
    int bestDepth = 0;
    for (const JointMapping& mapping : config.retargetJoints) {
        bool fed = false;
        for (const int raw : rawJoints)
            fed = fed || mapping.rawJoint == raw;
        // A mapping fed by none of rawJoints is skipped, and so is one whose joint urdfBodyOfJoint
        // resolves to a negative body.
        const int body = fed ? urdfBodyOfJoint(model, mapping.retargetJoint) : -1;
        if (body < 0)
            continue;
        const int depth = urdfBodyDepth(model, body);
        if (!best || depth < bestDepth) {
            best = zeroPose[std::size_t(body)].positionM;
            bestDepth = depth;
        }
    }
    return best;
}

} // namespace

double robotLegLengthM(const RetargetConfig& config, std::string_view urdfText, std::string& error) {
    if (config.legLength > 0.0f && std::isfinite(config.legLength))
        return config.legLength;
    UrdfModel model;
    // The reader's own message is kept, with the prefix added in front.
    if (!readUrdfText(urdfText, "robot description", model, error)) {
        error = "the robot description cannot be read: " + error;
        return 0.0;
    }
    return robotLegLengthM(config, model, error);
}

// The legLength check is repeated because this overload is also called directly on a description
// already read.
double robotLegLengthM(const RetargetConfig& config, const UrdfModel& model, std::string& error) {
    if (config.legLength > 0.0f && std::isfinite(config.legLength))
        return config.legLength;
    const std::vector<UrdfBodyPose> zeroPose = urdfBodyPoses(model);
    // Each hip axis and each ankle axis counts, so whichever of them is mapped nearest the root
    // marks that end of the leg.
    const LegRawJoints legs[] = {
        {{raw::JointLeftHip_Yaw, raw::JointLeftHip_Pitch, raw::JointLeftHip_Roll},
         {raw::JointLeftAnkle_Pitch, raw::JointLeftAnkle_Roll}},
        {{raw::JointRightHip_Yaw, raw::JointRightHip_Pitch, raw::JointRightHip_Roll},
         {raw::JointRightAnkle_Pitch, raw::JointRightAnkle_Roll}},
    };
    double sum = 0.0;
    int found = 0;
    for (const LegRawJoints& leg : legs) {
        const auto hip = nearestRootJoint(config, model, zeroPose, leg.hip);
        const auto ankle = nearestRootJoint(config, model, zeroPose, leg.ankle);
        // A side lacking a mapped hip or a mapped ankle is skipped, and the mean covers only the
        // sides found. Example: left 0.40 m and right 0.42 m give 0.41 m; with only the left side
        // mapped, the result is 0.40 m.
        if (!hip || !ankle)
            continue;
        sum += glm::length(*ankle - *hip);
        ++found;
    }
    // The negated test also fails on NaN, and on a total of 0 where the hip and ankle joints sit
    // at one point.
    if (found == 0 || !(sum > 0.0)) {
        error = "no robot joint mapped from a hip and an ankle raw joint is in the description; "
                "set \"legLength\" in retarget.json";
        return 0.0;
    }
    return sum / found;
}

double automaticRootScale(double robotLegM, double performerLegM) {
    // The comparisons are negated so that NaN fails them as well.
    if (!(robotLegM > 0.0) || !(performerLegM > 0.0) || !std::isfinite(robotLegM) || !std::isfinite(performerLegM))
        return 0.0;
    return robotLegM / performerLegM;
}

bool parseRootScale(std::string_view text, double& scale, bool& automatic) {
    // "auto" leaves `scale` untouched, so whatever the caller held before stands.
    if (text == "auto") {
        automatic = true;
        return true;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number. "1.5x" fails the end check, "0" and negatives fail the >
    // 0 test, "inf" fails the finite test, and values above 100 are refused. Nothing is written on
    // failure.
    if (ec != std::errc() || end != text.data() + text.size() || !(value > 0.0) || !std::isfinite(value) ||
        value > 100.0)
        return false;
    scale = value;
    automatic = false;
    return true;
}

std::optional<float> StreamRootScale::decide(const AvatarFrameRecord& frameCm) {
    // Once the scale is decided, or when there is no robot leg, every later call returns nothing.
    if (decided_ || !(robotLegM_ > 0.0))
        return std::nullopt;
    // restLegLength works in the frame's centimetres, and 0.01 converts to metres. Example: a 90
    // cm performer leg and a 0.6 m robot leg give 0.6 / 0.9, about 0.667.
    const double performerLegM = restLegLength(frameCm) * 0.01;
    const double scale = automaticRootScale(robotLegM_, performerLegM);
    if (!(scale > 0.0))
        return std::nullopt; // no legs in this update: the next one may have them
    // Set only after a usable scale, so every later update returns nothing and the scale cannot
    // change mid-run.
    decided_ = true;
    ILX_INFO("Root scale {:.4f} (auto: the robot's leg {:.4f} m over the performer's {:.4f} m)", scale, robotLegM_,
             performerLegM);
    return static_cast<float>(scale);
}

} // namespace oru
