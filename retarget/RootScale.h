#pragma once

#include "retarget/AvatarFrameRecord.h"
#include "retarget/RetargetConfig.h"
#include "robot/UrdfModel.h"

#include <optional>
#include <string>
#include <string_view>

namespace oru {

// Root scaling: a robot whose legs are shorter than the performer's must take shorter steps, or
// its feet slide. The root's position is scaled about the first frame's ground point by the
// robot's leg over the performer's (retarget/Robot.h, scaledRootPosition).

// The robot's leg, hip to ankle at the zero pose, metres: the configuration's legLength when it
// is greater than 0; otherwise measured in the description (`urdfText`) from the robot joint
// nearest the root among those mapped from a raw hip joint to the one nearest the root among
// those mapped from a raw ankle joint, the mean of the two sides. 0, with the reason in
// `error`, when neither is possible.
double robotLegLengthM(const RetargetConfig& config, std::string_view urdfText, std::string& error);
// The same on a description already read.
double robotLegLengthM(const RetargetConfig& config, const UrdfModel& model, std::string& error);

// "auto": robot leg over performer leg (both > 0 and finite), or 0 when either is not.
double automaticRootScale(double robotLegM, double performerLegM);

// A --root-scale value: a number greater than 0, or "auto" (`automatic` set, `scale` left).
bool parseRootScale(std::string_view text, double& scale, bool& automatic);

// "auto" on a live stream: the performer's legs are known only from the stream, so the scale
// is decided on the first update that has legs (hips to feet at rest, restLegLength) and then
// kept for the rest of the run: a new decision after a reconnect would make the root jump.
class StreamRootScale {
public:
    // The robot's leg in metres (robotLegLengthM); 0 or less: off, nothing is ever decided.
    explicit StreamRootScale(double robotLegM = 0.0) : robotLegM_(robotLegM) {}

    // The scale, once: on the first update with legs (positions in centimetres, as the intake
    // reads them), logged. Nothing before it, after it, or when off.
    std::optional<float> decide(const AvatarFrameRecord& frameCm);

private:
    double robotLegM_;
    bool decided_ = false;
};

} // namespace oru
