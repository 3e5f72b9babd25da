#pragma once

#include "retarget/RobotState.h"

#include <glm/vec3.hpp>

namespace oru {

// Where the performer's feet point and stand, on the floor plane (Robot axis convention).
struct FeetFrame {
    // Unit horizontal heading (z = 0): the mean of the two feet's horizontal X axes. The
    // world X axis until a first defined heading is seen.
    glm::vec3 forward{1.0f, 0.0f, 0.0f};
    // Metres, capture world: midpoint of the two feet's positions with z = 0.
    glm::vec3 midpointM{0.0f};
};

// Updates `feet` from the current pose. The midpoint always follows the feet. The heading
// keeps its previous value when it is undefined: a foot whose X axis points (nearly) straight
// up or down has no horizontal heading, and two feet pointing exactly apart have no mean one.
void updateFeetFrame(const RobotState& state, FeetFrame& feet);

} // namespace oru
