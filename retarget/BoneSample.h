#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace oru {

// One sample of one avatar joint, in the Robot's axis convention (see AxisConvention.h).
// glm::quat stores (x, y, z, w); its constructor takes (w, x, y, z).
struct BoneSample {
    glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};  // relative to the parent bone
    glm::vec3 localPosition{0.0f};                     // metres, relative to the parent bone
    glm::quat globalRotation{1.0f, 0.0f, 0.0f, 0.0f}; // in the capture's world
    glm::vec3 globalPosition{0.0f};                    // metres, in the capture's world
};

} // namespace oru
