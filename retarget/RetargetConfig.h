#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oru {

// Order of a three-angle decomposition: angles about axis1, then axis2, then axis3.
// Axis codes: 0 X, 1 Y, 2 Z. The file may hold other codes; see isValidAxisOrder.
struct AxisOrder {
    int32_t axis1 = 0;
    int32_t axis2 = 0;
    int32_t axis3 = 0;

    bool operator==(const AxisOrder&) const = default;
};

// True when all three codes are 0, 1 or 2. The decompositions are defined for those codes
// only: a joint group whose order fails this keeps its raw joints unwritten.
bool isValidAxisOrder(const AxisOrder& order);

// One robot joint driven by one raw joint.
struct JointMapping {
    int32_t rawJoint = 0;                // index into the raw joint table; 64 (or any index
                                         // outside 0..63) reads as the raw value 0
    std::string retargetJoint;           // robot joint name, as in the robot description
    float offset = 0.0f;                 // degrees, added after the sign
    int32_t sign = 1;                    // multiplies the raw value; 1 or -1 in practice
    float min = -3.1415927f;             // radians, lower angle limit (single-precision -pi)
    float max = 3.1415927f;              // radians, upper angle limit (single-precision pi)
    float maxSpeed = 31.415928f;         // radians per second (single-precision 10 pi)
    bool useSpeedLimit = true;           // this joint's speed limit switch
    bool useAngleLimit = true;           // this joint's angle limit switch

    bool operator==(const JointMapping&) const = default;
};

// The in-memory record of "retarget.json". Every member but hipShift is stored in the file
// under its own name; a key missing from the file keeps the default below.
struct RetargetConfig {
    float hipsWith = 0.0f;               // metres, robot hips width (correction); 0 takes hipsHeight
    float hipsHeight = 0.0f;             // metres, robot hips height; non-zero switches the
                                         // lower-body correction on
    float legLength = 0.0f;              // metres, robot leg length (correction)
    float ankleHeight = 0.0f;            // metres, robot ankle height (correction)
    float shoulderAngle = 0.0f;          // degrees, mounting angle of the robot's shoulders
    int32_t lowerBodyMode = 0;           // lower-body mode 0..4
    bool useSpeedLimit = true;           // master switch of the per-joint speed limits
    bool useAngleLimit = true;           // master switch of the per-joint angle limits
    float moveSpeed = 1.0f;              // metres per second; mode 1 base follows the feet
    float rotateSpeed = 1.5f;            // radians per second; mode 1 base turn rate
    float bendStartAngle = 20.0f;        // degrees; mode 1 dead zone of the waist bend
    float bendMaxAngle = 10.0f;          // degrees; mode 1 largest waist bend
    float bendScale = 0.3f;              // mode 1 bend per radian of spine tilt
    float hipShift = 0.2f;               // metres; mode 1 hip target travel along x over the
                                         // squat range. Never read from or written to the file.
    float hipMax = 0.9f;                 // fraction of the initial hips height; modes 1, 4
    float hipMin = 0.25f;                // fraction of the initial hips height; modes 1, 4
    float slideThresholdMax = 1.05f;     // ratio to the initial hips height; mode 3
    float slideThresholdMin = 0.86f;     // ratio to the initial hips height; mode 3
    float slideHeightMin = 0.3f;         // mode 3 lowest slide height
    float slideHeightMax = 1.7f;         // mode 3 highest slide height
    float slideHeightInit = 1.55f;       // mode 3 slide height at the first frame
    float slideSpeed = 1.0f;             // slide height per second; mode 3
    float handMode = 0.0f;               // 0: standard finger decomposition; anything else
                                         // (NaN included): the alternative one
    bool dataSmooth = false;             // smooth joint positions and report speeds
    AxisOrder shoulderOrder{1, 0, 2};    // kept in the file, read by nothing
    AxisOrder wristOrder{1, 0, 2};       // both wrists
    AxisOrder hipOrder{2, 1, 0};         // both hips
    AxisOrder ankelOrder{1, 0, 2};       // both ankles
    AxisOrder spineOrder{2, 0, 1};       // spine
    AxisOrder headOrder{2, 0, 1};        // head
    std::vector<std::string> urdfJointNames;   // robot joints the output frame reports, in order
    std::vector<JointMapping> retargetJoints;  // evaluated in list order

    bool operator==(const RetargetConfig&) const = default;
};

// Conversions to JSON values. Floats are widened to double; a non-finite float is written as
// 0 with a warning, so that a written file always loads again.
nlohmann::json toJson(const AxisOrder& order);
nlohmann::json toJson(const JointMapping& mapping);
nlohmann::json toJson(const RetargetConfig& config);

// Conversions from JSON values. `out` starts from whatever the caller put there (normally the
// defaults); a missing key keeps it, except inside an order object, where it reads as 0.
// Returns false with a message naming the offending key when a value has the wrong type or
// does not fit its member; `out` is then partly converted and must be discarded.
bool fromJson(const nlohmann::json& value, AxisOrder& out, std::string& error);
bool fromJson(const nlohmann::json& value, JointMapping& out, std::string& error);
bool fromJson(const nlohmann::json& value, RetargetConfig& out, std::string& error);

// The file text: keys in byte order, four spaces of indentation, non-ASCII text unescaped
// (bytes that are not UTF-8 become U+FFFD), no final line break.
std::string writeRetargetConfig(const RetargetConfig& config);

// Parses a whole file text into a fresh record (defaults for missing keys). The text must be
// one JSON value with nothing but white space after it; comments are refused. Returns false
// with a message in `error` otherwise. Logs one warning when an axis order holds a code
// outside 0..2 (such a file still loads).
bool readRetargetConfig(std::string_view text, RetargetConfig& out, std::string& error);

} // namespace oru
