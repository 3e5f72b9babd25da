#pragma once

#include "retarget/SmoothingFilter.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace oru {

struct RetargetConfig;

// The values the mapping keeps per robot joint.
enum class RobotJointValue {
    RawPosition,              // radians, after sign, offset, limits
    RawSpeed,                 // radians per second, of RawPosition
    PreviousRawPosition,      // radians, RawPosition of the last step
    SmoothedPosition,         // radians, filter output (lags ~20 steps)
    SmoothedSpeed,            // radians per second, of SmoothedPosition
    PreviousSmoothedPosition, // radians, SmoothedPosition of the last step
};

// Per robot joint values, by robot joint index. A robot joint gets its index when a mapping
// first names it (resolveRobotJoints, run by Robot::loadConfig and again whenever the mappings
// no longer match); every array has one entry per index. A joint holds values from the first
// step that maps it: the raw values then, the smoothed ones from the first step with smoothing
// on. Hot paths read the arrays by index; names are read only at the edges (byName, indexOf).
struct RobotJointTable {
    std::vector<std::string> names;                // robot joint name (as in the robot description)
    std::vector<float> rawPosition;                // radians, after sign, offset, limits
    std::vector<float> rawSpeed;                   // radians per second, of rawPosition
    std::vector<float> previousRawPosition;        // radians, rawPosition of the last step
    std::vector<float> smoothedPosition;           // radians, filter output (lags ~20 steps)
    std::vector<float> smoothedSpeed;              // radians per second, of smoothedPosition
    std::vector<float> previousSmoothedPosition;   // radians, smoothedPosition of the last step
    std::vector<SmoothingWindow> smoothingWindow;  // radians, the last 40 rawPosition values
    std::vector<std::uint8_t> hasRaw;              // 1 once a step wrote the three raw values
    std::vector<std::uint8_t> hasSmoothed;         // 1 once a step wrote the smoothed values

    // Resolved from the configuration (resolveRobotJoints):
    std::vector<int> mappingJoint; // by config.retargetJoints entry: its robot joint index
    std::vector<std::uint8_t> mappingLimiters; // by config.retargetJoints entry: JointLimiter
                                               // bits (JointMappingStage.h) of the last step
    std::vector<int> urdfJoint;    // by config.urdfJointNames entry: its robot joint index, or
                                   // -1 when unmapped or a repeat of an earlier entry

    std::size_t size() const { return names.size(); }
    int indexOf(std::string_view name) const;      // -1 when the name has no index
    int add(const std::string& name);              // its index, appended when new
    void clear();                                  // no joint, nothing resolved

    bool holds(RobotJointValue which, std::size_t index) const;
    float value(RobotJointValue which, std::size_t index) const;
    // The joints holding `which`, by name (the editor's plots, tests, the CSV writer).
    std::map<std::string, float> byName(RobotJointValue which) const;
};

// Gives every mapping and every robot description joint its index, unless they already match
// the configuration: cheap enough to run before every mapping stage, so a configuration edited
// in place (the editor's mapping widgets) is picked up at the next step.
void resolveRobotJoints(const RetargetConfig& config, RobotJointTable& table);

} // namespace oru
