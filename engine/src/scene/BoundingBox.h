#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace ilx {

// An axis-aligned box. The empty box has its minimum at +3.4028235e38 and its maximum at
// −3.4028235e38 on every axis, so that extending it by a point gives that point.
struct BoundingBox {
    glm::vec3 min{3.4028235e38f};
    glm::vec3 max{-3.4028235e38f};

    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    void extend(const glm::vec3& point);
    // The smallest box holding this box's eight corners moved by `m` (affine). An empty box
    // stays empty.
    BoundingBox transformed(const glm::mat4& m) const;
};

} // namespace ilx
