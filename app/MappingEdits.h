#pragma once

#include "retarget/RetargetConfig.h"

#include <optional>
#include <string>
#include <string_view>

namespace oru {

// The joint mapping edits of the mapping dialog on a retarget configuration, without Qt or a
// scene: the editor (RobotEditor::mapRobotJoint and friends) resolves the robot joint, these
// change the record.

// The first mapping that drives `robotJoint` (every lookup takes the first of duplicates), or
// null.
JointMapping* firstMapping(RetargetConfig& config, std::string_view robotJoint);
const JointMapping* firstMapping(const RetargetConfig& config, std::string_view robotJoint);

// A robot joint is mapped when its first mapping names a raw joint (0..63); a joint without
// a mapping, or whose mapping is "None" (64), is not, and its sign and offset stay put.
bool isMapped(const RetargetConfig& config, std::string_view robotJoint);

// Points `robotJoint` at raw joint `rawJoint` (0..63, or kNoRawJoint to leave it without a
// source): the first mapping of that name gets the new raw joint, or a mapping with the
// defaults is appended. The joint's range (radians) becomes the mapping's `min` and `max`
// when lowerRad < upperRad, both finite; a continuous joint (0, 0), an inverted or an empty
// range keeps the mapping's limits (-pi, pi for a new one), so the joint is never frozen.
// Returns the mapping changed.
JointMapping& mapJoint(RetargetConfig& config, const std::string& robotJoint, int rawJoint, float lowerRad,
                       float upperRad);

// Offsets (degrees) users may type: finite and within ±360.
inline constexpr float kMaxOffsetDeg = 360.0f;

// The offset typed into the mapping dialog, in degrees: a decimal number with "." or "," as
// the decimal mark, surrounding blanks allowed, read independently of the locale. "abc", "",
// "inf", "nan", "1e50" and anything beyond ±360 give no value and `why` says what was wrong.
std::optional<float> parseOffsetDegrees(std::string_view text, std::string& why);

} // namespace oru
