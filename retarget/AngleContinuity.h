#pragma once

#include <array>
#include <cstddef>

#include <glm/vec3.hpp>

namespace oru {

// Continuity of the raw joint extraction's three-angle groups.
//
// A rotation has two angle triples in a three-axis decomposition: for three distinct axes
// (θ1, θ2, θ3) and (θ1 + π, π - θ2, θ3 + π), for a first axis repeated last (θ1, θ2, θ3) and
// (θ1 + π, -θ2, θ3 + π). The decomposition picks one by a fixed rule (θ1 within [0, π] after
// a centring turn chosen from the pose), and near the pose where that rule changes its mind
// (for the shoulders, the arm held out sideways, where the pitch and yaw axes line up) it
// jumps from one triple to the other: two joints swing by half a turn while the limb barely
// moves. Each group therefore keeps the values it wrote at its last step and, of the two
// triples, writes the one nearer to them as the robot's joints see them (values within
// [-π, π], no wrapping: a joint cannot pass from π to -π without turning round). Away from such a jump the rule's own triple is the
// nearer one, so the values are those of the rule.

// The decomposition groups that keep their last values, one entry each in the solver state.
enum class AngleGroup : std::size_t {
    Spine,
    Head,
    LeftHip,
    RightHip,
    LeftShoulder,
    RightShoulder,
    LeftWrist,
    RightWrist,
    Count
};
inline constexpr std::size_t kAngleGroupCount = std::size_t(AngleGroup::Count);

// The three values (radians, as written to the raw joints) a group wrote at its last step.
struct GroupAngles {
    std::array<float, 3> valuesRad{};
    bool set = false; // false until the first step after a solver reset
};

// Brings any angle into [-π, π] (whole turns removed, in double precision).
float wrapAngle(double angleRad);

// The other triple of the same rotation, for the axis order (axis1, axis2, axis3): see above;
// not wrapped (θ1 + π lies within [π, 2π] for the decomposition's θ1). A degenerate order (an axis repeated back to back) has none and gives `theta` itself.
glm::vec3 equivalentAngles(const glm::vec3& theta, int axis1, int axis2, int axis3);

// Sum of the three differences of the values as a robot's joints take them (each value wrapped
// into [-π, π], the differences not: a joint going from π to -π turns a whole turn), radians.
// `shiftRad` is added to both first: a group whose written value is turned further before it
// reaches a joint (the shoulder yaw, which the elbow row shifts by ∓π/2) is measured there.
float jointDistance(const std::array<float, 3>& a, const std::array<float, 3>& b,
                    const std::array<float, 3>& shiftRad = {});

// Of two triples of written values that stand for the same rotation, the one to write: the
// rule's own (`literal`) unless there is a previous step and `alternative` is nearer to its
// values by more than a quarter turn (summed over the three).
const std::array<float, 3>& nearerTriple(const std::array<float, 3>& literal,
                                         const std::array<float, 3>& alternative,
                                         const GroupAngles& previous,
                                         const std::array<float, 3>& shiftRad = {});

} // namespace oru
