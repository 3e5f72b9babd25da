#pragma once

#include "retarget/RobotState.h"

#include <map>
#include <string>

namespace oru::test {

// A state's robot joint values by name (RobotJointTable::byName), for checks that read them
// the way a user of the record does.
inline std::map<std::string, float> rawPositionOf(const RobotState& s) { return s.joints.byName(RobotJointValue::RawPosition); }
inline std::map<std::string, float> rawSpeedOf(const RobotState& s) { return s.joints.byName(RobotJointValue::RawSpeed); }
inline std::map<std::string, float> previousRawPositionOf(const RobotState& s) {
    return s.joints.byName(RobotJointValue::PreviousRawPosition);
}
inline std::map<std::string, float> smoothedPositionOf(const RobotState& s) {
    return s.joints.byName(RobotJointValue::SmoothedPosition);
}
inline std::map<std::string, float> smoothedSpeedOf(const RobotState& s) { return s.joints.byName(RobotJointValue::SmoothedSpeed); }
inline std::map<std::string, float> previousSmoothedPositionOf(const RobotState& s) {
    return s.joints.byName(RobotJointValue::PreviousSmoothedPosition);
}
// The smoothing windows of the joints that were smoothed.
inline std::map<std::string, SmoothingWindow> smoothingWindowOf(const RobotState& s) {
    std::map<std::string, SmoothingWindow> windows;
    for (std::size_t i = 0; i < s.joints.size(); ++i)
        if (s.joints.hasSmoothed[i])
            windows.emplace(s.joints.names[i], s.joints.smoothingWindow[i]);
    return windows;
}

// Writes one value of robot joint `name`, giving the joint its index when new; `which` tells
// which group of values (raw or smoothed) the joint then holds.
inline void setJointValue(RobotState& s, RobotJointValue which, const std::string& name, float value) {
    const std::size_t i = std::size_t(s.joints.add(name));
    switch (which) {
    case RobotJointValue::RawPosition: s.joints.rawPosition[i] = value; s.joints.hasRaw[i] = 1; break;
    case RobotJointValue::RawSpeed: s.joints.rawSpeed[i] = value; s.joints.hasRaw[i] = 1; break;
    case RobotJointValue::PreviousRawPosition: s.joints.previousRawPosition[i] = value; s.joints.hasRaw[i] = 1; break;
    case RobotJointValue::SmoothedPosition: s.joints.smoothedPosition[i] = value; s.joints.hasSmoothed[i] = 1; break;
    case RobotJointValue::SmoothedSpeed: s.joints.smoothedSpeed[i] = value; s.joints.hasSmoothed[i] = 1; break;
    case RobotJointValue::PreviousSmoothedPosition:
        s.joints.previousSmoothedPosition[i] = value;
        s.joints.hasSmoothed[i] = 1;
        break;
    }
}

} // namespace oru::test
