#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/ext/vector_double3.hpp>

namespace oru {

// Three axis conventions meet in the solver:
//  - the mocap SDK's: rotations (x, y, z, w), positions in centimetres;
//  - the Robot's: an SDK rotation (x, y, z, w) is held as (-z, x, -y, w), an SDK position
//    (x, y, z) as (z, x, y) times 0.01 (metres);
//  - the output record's: the Robot's rotations with x and z negated, positions unchanged.

inline glm::quat robotRotationFromSdk(float x, float y, float z, float w) {
    return glm::quat(w, -z, x, -y);
}

// The 0.01 is applied in double precision and the product rounded to float: a float product
// with 0.01f (itself not 0.01) can land one float step away from the metres.
inline glm::vec3 robotPositionFromSdkCm(float x, float y, float z) {
    return glm::vec3(glm::dvec3(z, x, y) * 0.01);
}

// The record's rotation components (x, y, z, w) of a rotation held in the Robot's convention.
inline glm::quat recordRotationFromRobot(const glm::quat& q) {
    return glm::quat(q.w, -q.x, q.y, -q.z);
}

} // namespace oru
