#include "retarget/RawJointExtraction.h"

#include "retarget/AngleContinuity.h"
#include "retarget/SkeletonTables.h"
#include "robot/RotationMath.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace oru {
namespace {

// Degrees to radians, single precision, as every configured or fixed angle in degrees is
// converted.
constexpr float kRadPerDeg = 0.017453292f;

// Each subtraction keeps the precision its joint has always had (the left leg, shoulders and
// spine subtract π/2 and π/6 in double precision, the right leg 1.5707964 and 0.5235988 in
// single precision), so raw values stay identical to the last bit with existing recordings.
constexpr double kHalfPiD = 1.5707963267948966;
constexpr float kPi = 3.14159265f;
constexpr double kSixthPiD = 0.5235987755982988;

// The +-179 degree limit of the elbow and wrist yaws, radians.
constexpr float kLimit179Rad = 3.1241393f;

// Below this elbow bend (1 degree, radians) the elbow gives no direction to the yaws.
constexpr float kStraightElbowRad = 0.017453292f;

// Shoulder roll band (5 degrees, radians) around 90 degrees in which pitch and yaw align.
constexpr float kShoulderHoldBandRad = 0.08726646f;

const glm::vec3 kAxisX(1.0f, 0.0f, 0.0f);
const glm::vec3 kAxisY(0.0f, 1.0f, 0.0f);
const glm::vec3 kAxisZ(0.0f, 0.0f, 1.0f);

float radians(float degrees) {
    return degrees * kRadPerDeg;
}

float clamp179(double valueRad) {
    return float(std::clamp(valueRad, double(-kLimit179Rad), double(kLimit179Rad)));
}

// Unit axis of an axis code: 0 X, 1 Y, 2 Z (callers check the code first).
glm::vec3 axisOfCode(int code) {
    return code == 1 ? kAxisY : code == 2 ? kAxisZ : kAxisX;
}

bool isDelivered(const glm::quat& stored) {
    return stored.x != 0.0f || stored.y != 0.0f || stored.z != 0.0f || stored.w != 0.0f;
}

glm::quat local(const RobotState& s, int bone) {
    return poseRotation(s.localRotation[bone]);
}

glm::quat global(const RobotState& s, int bone) {
    return poseRotation(s.globalRotation[bone]);
}

// The centring turn of a group: q turned by angleRad about axis, R(axis, angle)·q.
glm::quat turned(const glm::vec3& axis, float angleRad, const glm::quat& q) {
    return quatMul(axisAngle(axis, angleRad), q);
}

glm::vec3 decompose(const glm::quat& q, const AxisOrder& order) {
    return eulerDecompose(q, order.axis1, order.axis2, order.axis3);
}

using Triple = std::array<float, 3>;

GroupAngles& lastAngles(RobotState& s, AngleGroup group) {
    return s.lastGroupAngles[std::size_t(group)];
}

// The values a group writes: `written(theta)` turns a decomposition into the group's three
// values; of the rule's triple and the equivalent one (retarget/AngleContinuity.h), the one
// nearer the group's last values is returned. The rule's triple comes back exactly as
// `written` gives it; the other is wrapped into [-π, π].
template <class Written>
Triple continuousTriple(const RobotState& s, AngleGroup group, const glm::vec3& theta,
                        const AxisOrder& order, Written written, const Triple& shiftRad = {}) {
    const Triple literal = written(theta);
    const GroupAngles& last = s.lastGroupAngles[std::size_t(group)];
    // The two triples lie half a turn apart in their first and third values, so when the rule's
    // own is less than half a turn from the last values (nearly always) the other is farther,
    // by more than the margin nearerTriple asks for.
    if (!last.set || jointDistance(literal, last.valuesRad, shiftRad) < kPi)
        return literal;
    const Triple other = written(equivalentAngles(theta, order.axis1, order.axis2, order.axis3));
    const Triple alternative{wrapAngle(other[0]), wrapAngle(other[1]), wrapAngle(other[2])};
    return nearerTriple(literal, alternative, last, shiftRad);
}

// Writes three raw joints and keeps the written values as the group's last ones.
void writeGroup(RobotState& s, AngleGroup group, const std::array<int, 3>& joints,
                const Triple& valuesRad) {
    GroupAngles& last = lastAngles(s, group);
    for (std::size_t i = 0; i < 3; ++i) {
        writeRawJoint(s, joints[i], valuesRad[i]);
        last.valuesRad[i] = wrapAngleOnce(valuesRad[i]); // as written
    }
    last.set = true;
}

// Pre-pass -----------------------------------------------------------------------------------

// The up-leg's X axis becomes normalise(shin Y × thigh Z), with the thigh's Z axis as up hint.
void twistThigh(RobotState& s, int upLeg, int leg) {
    if (!isDelivered(s.localRotation[upLeg]))
        return;
    const glm::quat thigh = local(s, upLeg);
    const glm::quat thighAndShin = quatMul(thigh, local(s, leg));
    const glm::vec3 thighZ = rotateVector(thigh, kAxisZ);
    const glm::vec3 shinY = rotateVector(thighAndShin, kAxisY);
    const glm::vec3 forward = normalise(glm::cross(shinY, thighZ));
    // With the shin's Y axis along the thigh's Z axis there is no forward direction; the
    // captured thigh rotation stands.
    if (forward == glm::vec3(0.0f))
        return;
    s.localRotation[upLeg] = lookRotationX(forward, thighZ);
}

// Solves the arm chain again in the upper arm's parent frame and keeps the forearm's
// rotation relative to the solved upper arm.
void reorientForeArm(RobotState& s, int arm, int foreArm, int hand) {
    if (!isDelivered(s.localRotation[foreArm]))
        return;
    TransformRecord root;
    root.rotation = local(s, arm);
    TransformRecord foreArmLocal;
    foreArmLocal.position = s.localPosition[foreArm];
    foreArmLocal.rotation = local(s, foreArm);
    TransformRecord handLocal;
    handLocal.position = s.localPosition[hand];
    handLocal.rotation = local(s, hand);
    TransformRecord middle = compose(root, foreArmLocal);
    TransformRecord end = compose(middle, handLocal);

    TransformRecord hintLocal = foreArmLocal;
    hintLocal.position += glm::vec3(0.1f, 0.0f, 0.0f);
    const glm::vec3 hint = compose(root, hintLocal).position;
    const glm::vec3 target = end.position;

    // Stretch on with a largest stretch of 1: the bones never lengthen.
    solveTwoBone(root, middle, end, hint, target, true, 0.98f, 1.0f);
    s.localRotation[foreArm] = relative(middle, root).rotation;
}

// Main pass: spine and head ------------------------------------------------------------------

void extractSpine(RobotState& s, const RetargetConfig& config) {
    const AxisOrder& order = config.spineOrder;
    // Which raw joint takes θ1 - π/2, θ2 and θ3, for the three orders served.
    struct SpineRow {
        AxisOrder order;
        int first, second, third;
    };
    static const SpineRow kRows[] = {
        {{2, 0, 1}, raw::JointSpine_Yaw, raw::JointSpine_Roll, raw::JointSpine_Pitch},
        {{1, 0, 2}, raw::JointSpine_Pitch, raw::JointSpine_Roll, raw::JointSpine_Yaw},
        {{0, 2, 1}, raw::JointSpine_Roll, raw::JointSpine_Yaw, raw::JointSpine_Pitch},
    };
    const auto row = std::find_if(std::begin(kRows), std::end(kRows),
                                  [&](const SpineRow& r) { return r.order == order; });
    if (row == std::end(kRows))
        return;

    const glm::quat spine =
        quatMul(quatMul(local(s, bone::Spine), local(s, bone::Spine1)), local(s, bone::Spine2));
    const glm::vec3 theta =
        decompose(turned(axisOfCode(order.axis1), radians(90.0f), spine), order);
    const Triple values =
        continuousTriple(s, AngleGroup::Spine, theta, order, [](const glm::vec3& t) {
            return Triple{float(double(t[0]) - kHalfPiD), t[1], t[2]};
        });
    writeGroup(s, AngleGroup::Spine, {row->first, row->second, row->third}, values);
}

void extractHead(RobotState& s, const RetargetConfig& config) {
    const AxisOrder& order = config.headOrder;
    if (!isValidAxisOrder(order))
        return;
    const glm::quat head = quatMul(quatInverse(global(s, bone::Spine2)), global(s, bone::Head));
    const float turnRad = radians(m10(head) >= 0.0f ? 30.0f : 150.0f);
    const glm::vec3 theta = decompose(turned(axisOfCode(order.axis1), turnRad, head), order);
    const Triple values =
        continuousTriple(s, AngleGroup::Head, theta, order, [turnRad](const glm::vec3& t) {
            return Triple{turnRad - t[0], t[1], t[2]};
        });
    writeGroup(s, AngleGroup::Head, {raw::JointHead_Yaw, raw::JointHead_Roll, raw::JointHead_Pitch},
               values);
}

// Main pass: legs ----------------------------------------------------------------------------

// A hip's three raw joints and the thigh bone they come from.
struct HipJoints {
    int yaw, pitch, roll;
    int upLeg;
    AngleGroup group;
};

const HipJoints kLeftHip{raw::JointLeftHip_Yaw, raw::JointLeftHip_Pitch, raw::JointLeftHip_Roll,
                         bone::LeftUpLeg, AngleGroup::LeftHip};
const HipJoints kRightHip{raw::JointRightHip_Yaw, raw::JointRightHip_Pitch,
                          raw::JointRightHip_Roll, bone::RightUpLeg, AngleGroup::RightHip};

// One served hip order: the test that picks the centring angle, the two angles, and which hip
// joint (0 yaw, 1 pitch, 2 roll) takes θ1 - t, θ2 and θ3.
struct HipRow {
    AxisOrder order;
    bool testsM10;         // true: m10(Q) > 0 picks turnWhenDeg; false: m20(Q) >= 0 does
    float turnWhenDeg;
    float turnOtherwiseDeg;
    int first, second, third;
};

constexpr int kYaw = 0, kPitch = 1, kRoll = 2;

// The right hip serves (1, 0, 2) like the left one, with its (0, 2, 1) row, so both legs
// behave alike under that order.
const HipRow kLeftHipRows[] = {
    {{2, 1, 0}, true, 90.0f, 175.0f, kYaw, kPitch, kRoll},
    {{2, 0, 1}, true, 90.0f, 175.0f, kYaw, kRoll, kPitch},
    {{1, 2, 0}, false, 175.0f, 90.0f, kPitch, kYaw, kRoll},
    {{0, 2, 1}, false, 150.0f, 90.0f, kPitch, kYaw, kRoll},
    {{1, 0, 2}, false, 150.0f, 90.0f, kPitch, kYaw, kRoll},
};
const HipRow kRightHipRows[] = {
    {{2, 1, 0}, true, 5.0f, 90.0f, kYaw, kPitch, kRoll},
    {{2, 0, 1}, true, 5.0f, 90.0f, kYaw, kRoll, kPitch},
    {{1, 2, 0}, false, 175.0f, 90.0f, kPitch, kYaw, kRoll},
    {{0, 2, 1}, false, 150.0f, 90.0f, kPitch, kYaw, kRoll},
    {{1, 0, 2}, false, 150.0f, 90.0f, kPitch, kYaw, kRoll},
};

template <size_t N>
void extractHip(RobotState& s, const RetargetConfig& config, const HipJoints& hip,
                const HipRow (&rows)[N]) {
    const AxisOrder& order = config.hipOrder;
    const auto row = std::find_if(std::begin(rows), std::end(rows),
                                  [&](const HipRow& r) { return r.order == order; });
    if (row == std::end(rows))
        return;
    const glm::quat thigh = local(s, hip.upLeg);
    const bool when = row->testsM10 ? m10(thigh) > 0.0f : m20(thigh) >= 0.0f;
    const float turnRad = radians(when ? row->turnWhenDeg : row->turnOtherwiseDeg);
    const glm::vec3 theta = decompose(turned(axisOfCode(order.axis1), turnRad, thigh), order);
    const Triple values =
        continuousTriple(s, hip.group, theta, order, [turnRad](const glm::vec3& t) {
            return Triple{t[0] - turnRad, t[1], t[2]};
        });
    const int hipJoint[3] = {hip.yaw, hip.pitch, hip.roll};
    writeGroup(s, hip.group, {hipJoint[row->first], hipJoint[row->second], hipJoint[row->third]},
               values);
}

// θ1 of the shin turned by 30 degrees about Y, in the order (1, 0, 2).
float kneeFirstAngle(const RobotState& s, int legBone) {
    return decompose(turned(kAxisY, radians(30.0f), local(s, legBone)), AxisOrder{1, 0, 2})[0];
}

// θ1 and θ2 of the foot turned by 90 degrees about the order's first axis; false when the
// configured order cannot be decomposed.
bool ankleAngles(const RobotState& s, const RetargetConfig& config, int footBone,
                 glm::vec3& theta) {
    const AxisOrder& order = config.ankelOrder;
    if (!isValidAxisOrder(order))
        return false;
    theta = decompose(turned(axisOfCode(order.axis1), radians(90.0f), local(s, footBone)), order);
    return true;
}

void extractLeftKneeAndAnkle(RobotState& s, const RetargetConfig& config) {
    writeRawJoint(s, raw::JointLeftKnee,
                  float(kSixthPiD - double(kneeFirstAngle(s, bone::LeftLeg))));
    glm::vec3 theta;
    if (ankleAngles(s, config, bone::LeftFoot, theta)) {
        writeRawJoint(s, raw::JointLeftAnkle_Pitch, float(double(theta[0]) - kHalfPiD));
        writeRawJoint(s, raw::JointLeftAnkle_Roll, theta[1]);
    }
}

void extractRightKneeAndAnkle(RobotState& s, const RetargetConfig& config) {
    // The right leg's constants are single precision.
    writeRawJoint(s, raw::JointRightKnee, 0.5235988f - kneeFirstAngle(s, bone::RightLeg));
    glm::vec3 theta;
    if (ankleAngles(s, config, bone::RightFoot, theta)) {
        writeRawJoint(s, raw::JointRightAnkle_Pitch, theta[0] - 1.5707964f);
        writeRawJoint(s, raw::JointRightAnkle_Roll, theta[1]);
    }
}

// Main pass: arms ----------------------------------------------------------------------------

// The shoulder angles before the hold rule: pitch θ1 - t (right side t - θ1), and the roll and
// yaw of the decomposition (1, 0, 1) after the mounting turn about X.
struct ShoulderAngles {
    float pitch;
    float roll;
    float yaw;
};

// The shoulder's decomposition: about Y, X, Y.
const AxisOrder kShoulderOrder{1, 0, 1};

void extractLeftArm(RobotState& s, const RetargetConfig& config) {
    // Shoulder.
    const float shoulderDeg = s.shoulderAngleDeg;
    const glm::quat arm =
        quatMul(quatInverse(global(s, bone::Spine2)), global(s, bone::LeftArm));
    const glm::quat mounted = turned(kAxisX, radians(shoulderDeg), arm);
    const glm::vec3 down = rotateVector(arm, glm::vec3(0.0f, -1.0f, 0.0f));
    const float turnRad = radians(down.x > 0.0f ? 175.0f : 90.0f);
    const glm::vec3 theta = decompose(turned(kAxisY, turnRad, mounted), kShoulderOrder);
    const double rollAtRestRad = double(radians(shoulderDeg + 90.0f));
    const Triple values = continuousTriple(
        s, AngleGroup::LeftShoulder, theta, kShoulderOrder, [&](const glm::vec3& t) {
            return Triple{t[0] - turnRad, float(rollAtRestRad - double(t[1])),
                          float(double(t[2]) + kHalfPiD)};
        },
        // Measured as the joints take it: the elbow row takes π/2 off the yaw.
        Triple{0.0f, 0.0f, -float(kHalfPiD)});
    const ShoulderAngles shoulder{values[0], values[1], values[2]};
    Triple written = values;
    if (shoulderDeg <= 0.0f) {
        // Near 90 degrees of roll the pitch and yaw axes line up: the pitch is frozen at its
        // last clear value and the difference goes to the yaw.
        float& hold = s.leftShoulderHoldRad;
        const double rollFrom90 = double(wrapAngleOnce(shoulder.roll)) - kHalfPiD;
        if (std::abs(rollFrom90) < kShoulderHoldBandRad && hold != 0.0f) {
            written[0] = hold;
            written[2] = shoulder.pitch - hold + shoulder.yaw;
        } else {
            hold = shoulder.pitch;
        }
    }
    writeGroup(s, AngleGroup::LeftShoulder,
               {raw::JointLeftShoulder_Pitch, raw::JointLeftShoulder_Roll, raw::JointLeftShoulder_Yaw},
               written);

    // Elbow: bend, then its direction adjusts the shoulder yaw and seeds the wrist yaw.
    const glm::vec3 elbow =
        decompose(turned(kAxisY, radians(100.0f), local(s, bone::LeftForeArm)), AxisOrder{1, 2, 1});
    writeRawJoint(s, raw::JointLeftElbow, elbow[1]);
    const float shoulderYaw = readRawJoint(s, raw::JointLeftShoulder_Yaw);
    float wristYawSeed = 0.0f;
    if (std::abs(elbow[1]) < kStraightElbowRad) {
        writeRawJoint(s, raw::JointLeftShoulder_Yaw, clamp179(double(shoulderYaw) - kHalfPiD));
    } else {
        const float yaw = elbow[0] - 1.7453293f + shoulderYaw;
        writeRawJoint(s, raw::JointLeftShoulder_Yaw, clamp179(double(yaw) - kHalfPiD));
        wristYawSeed = elbow[2];
    }

    // Wrist. Its yaw is the elbow's seed plus the hand's own yaw; a wrist order that cannot be
    // decomposed leaves all three wrist joints, the seed included, at their previous values.
    const AxisOrder& order = config.wristOrder;
    if (!isValidAxisOrder(order))
        return;
    writeRawJoint(s, raw::JointLeftWrist_Yaw, wristYawSeed);
    const float seed = readRawJoint(s, raw::JointLeftWrist_Yaw);
    const glm::quat hand = local(s, bone::LeftHand);
    const float wristTurnRad = radians(m20(hand) > 0.0f ? 170.0f : 90.0f);
    const glm::vec3 wrist = decompose(turned(axisOfCode(order.axis1), wristTurnRad, hand), order);
    const Triple wristValues =
        continuousTriple(s, AngleGroup::LeftWrist, wrist, order, [&](const glm::vec3& t) {
            return Triple{clamp179(t[0] - wristTurnRad + seed), -t[1], t[2]};
        });
    writeGroup(s, AngleGroup::LeftWrist,
               {raw::JointLeftWrist_Yaw, raw::JointLeftWrist_Roll, raw::JointLeftWrist_Pitch},
               wristValues);
}

void extractRightArm(RobotState& s, const RetargetConfig& config) {
    // Shoulder: the mirror of the left one.
    const float shoulderDeg = s.shoulderAngleDeg;
    const glm::quat arm =
        quatMul(quatInverse(global(s, bone::Spine2)), global(s, bone::RightArm));
    const glm::quat mounted = turned(kAxisX, -radians(shoulderDeg), arm);
    const glm::vec3 up = rotateVector(arm, glm::vec3(0.0f, 1.0f, 0.0f));
    const float turnRad = radians(up.x > 0.0f ? 175.0f : 90.0f);
    const glm::vec3 theta = decompose(turned(kAxisY, turnRad, mounted), kShoulderOrder);
    const double rollAtRestRad = double(radians(shoulderDeg + 90.0f));
    const Triple values = continuousTriple(
        s, AngleGroup::RightShoulder, theta, kShoulderOrder, [&](const glm::vec3& t) {
            return Triple{turnRad - t[0], float(double(-t[1]) - rollAtRestRad),
                          float(double(-t[2]) - kHalfPiD)};
        },
        Triple{0.0f, 0.0f, float(kHalfPiD)});
    const ShoulderAngles shoulder{values[0], values[1], values[2]};
    Triple written = values;
    if (shoulderDeg <= 0.0f) {
        // Near 90 degrees of roll the pitch and yaw axes line up: the pitch is frozen at its
        // last clear value and the difference goes to the yaw.
        float& hold = s.rightShoulderHoldRad;
        const double rollFrom90 = double(wrapAngleOnce(shoulder.roll)) + kHalfPiD;
        if (std::abs(rollFrom90) < kShoulderHoldBandRad && hold != 0.0f) {
            written[0] = hold;
            written[2] = shoulder.pitch - hold + shoulder.yaw;
        } else {
            hold = shoulder.pitch;
        }
    }
    writeGroup(s, AngleGroup::RightShoulder,
               {raw::JointRightShoulder_Pitch, raw::JointRightShoulder_Roll, raw::JointRightShoulder_Yaw},
               written);

    const glm::vec3 elbow =
        decompose(turned(kAxisY, radians(80.0f), local(s, bone::RightForeArm)), AxisOrder{1, 2, 1});
    writeRawJoint(s, raw::JointRightElbow, -elbow[1]);
    const float shoulderYaw = readRawJoint(s, raw::JointRightShoulder_Yaw);
    float wristYawSeed = 0.0f;
    if (std::abs(elbow[1]) < kStraightElbowRad) {
        writeRawJoint(s, raw::JointRightShoulder_Yaw, clamp179(double(shoulderYaw) + kHalfPiD));
    } else {
        const float yaw = 1.3962634f - elbow[0] + shoulderYaw;
        writeRawJoint(s, raw::JointRightShoulder_Yaw, clamp179(double(yaw) + kHalfPiD));
        wristYawSeed = -elbow[2];
    }

    const AxisOrder& order = config.wristOrder;
    if (!isValidAxisOrder(order))
        return;
    writeRawJoint(s, raw::JointRightWrist_Yaw, wristYawSeed);
    const float seed = readRawJoint(s, raw::JointRightWrist_Yaw);
    const glm::quat hand = local(s, bone::RightHand);
    const float wristTurnRad = radians(m20(hand) > 0.0f ? 170.0f : 90.0f);
    const glm::vec3 wrist = decompose(turned(axisOfCode(order.axis1), wristTurnRad, hand), order);
    const Triple wristValues =
        continuousTriple(s, AngleGroup::RightWrist, wrist, order, [&](const glm::vec3& t) {
            return Triple{clamp179(wristTurnRad - t[0] + seed), -t[1], t[2]};
        });
    writeGroup(s, AngleGroup::RightWrist,
               {raw::JointRightWrist_Yaw, raw::JointRightWrist_Roll, raw::JointRightWrist_Pitch},
               wristValues);
}

} // namespace

glm::quat poseRotation(const glm::quat& stored) {
    return isDelivered(stored) ? stored : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

float readRawJoint(const RobotState& state, int index) {
    return state.rawJointValues.value(index);
}

void writeRawJoint(RobotState& state, int index, float valueRad) {
    state.rawJointValues[index] = wrapAngleOnce(valueRad);
}

void RawJointExtraction::prePass(RobotState& state, const RetargetConfig& /*config*/) {
    twistThigh(state, bone::LeftUpLeg, bone::LeftLeg);
    twistThigh(state, bone::RightUpLeg, bone::RightLeg);
    reorientForeArm(state, bone::LeftArm, bone::LeftForeArm, bone::LeftHand);
    reorientForeArm(state, bone::RightArm, bone::RightForeArm, bone::RightHand);
}

void RawJointExtraction::mainPass(RobotState& state, const RetargetConfig& config) {
    extractSpine(state, config);
    extractHead(state, config);
    extractHip(state, config, kLeftHip, kLeftHipRows);
    extractLeftKneeAndAnkle(state, config);
    extractLeftArm(state, config);
    extractHip(state, config, kRightHip, kRightHipRows);
    extractRightKneeAndAnkle(state, config);
    extractRightArm(state, config);
    extractThumbsAndFingers(state, config);
}

} // namespace oru
