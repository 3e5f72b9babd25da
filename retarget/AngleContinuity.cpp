#include "retarget/AngleContinuity.h"

#include <cmath>

namespace oru {
namespace {

constexpr double kPiD = 3.141592653589793;
constexpr double kTwoPiD = 6.283185307179586;

// The equivalent triple must be nearer than the rule's own by this much (a quarter turn) to be
// taken. Leaving a shoulder's hold band after a pass through the singular pose itself, both can
// be about as near (the held pitch says nothing about the way out); the rule's own triple then
// stands, which keeps the arm on the triple the robot's limits are usually made for. A switch
// of triples by the rule is always far nearer on the other side: about a full turn against
// the motion of one step.
constexpr float kRuleMarginRad = 1.5707964f;

} // namespace

float wrapAngle(double angleRad) {
    // Whole turns off by a floor rather than std::remainder: this runs a dozen times per group
    // and step, and the angles are never more than a few turns.
    return float(angleRad - kTwoPiD * std::floor(angleRad * (1.0 / kTwoPiD) + 0.5));
}

glm::vec3 equivalentAngles(const glm::vec3& theta, int axis1, int axis2, int axis3) {
    if (axis2 == axis1 || axis2 == axis3)
        return theta;
    // Not wrapped: a group subtracts its centring angle from θ1 and may limit the result, so
    // θ1 + π must reach it as it is (the group wraps what it writes).
    const double second = axis1 == axis3 ? -double(theta[1]) : kPiD - double(theta[1]);
    return glm::vec3(float(double(theta[0]) + kPiD), float(second), float(double(theta[2]) + kPiD));
}

float jointDistance(const std::array<float, 3>& a, const std::array<float, 3>& b,
                    const std::array<float, 3>& shiftRad) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < 3; ++i)
        sum += std::abs(wrapAngle(double(a[i]) + shiftRad[i]) - wrapAngle(double(b[i]) + shiftRad[i]));
    return sum;
}

const std::array<float, 3>& nearerTriple(const std::array<float, 3>& literal,
                                         const std::array<float, 3>& alternative,
                                         const GroupAngles& previous,
                                         const std::array<float, 3>& shiftRad) {
    if (!previous.set)
        return literal;
    return jointDistance(alternative, previous.valuesRad, shiftRad) + kRuleMarginRad <
                   jointDistance(literal, previous.valuesRad, shiftRad)
               ? alternative
               : literal;
}

} // namespace oru
