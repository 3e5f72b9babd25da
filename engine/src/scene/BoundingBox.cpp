#include "engine/src/scene/BoundingBox.h"

#include <glm/common.hpp>

namespace ilx {

void BoundingBox::extend(const glm::vec3& point) {
    min = glm::min(min, point);
    max = glm::max(max, point);
}

BoundingBox BoundingBox::transformed(const glm::mat4& m) const {
    if (isEmpty())
        return {}; // the sentinels would turn into infinities and NaNs
    // Per output axis, each input axis adds the smaller / larger of its two products
    // (the corner that is extreme along that axis).
    BoundingBox out;
    out.min = out.max = glm::vec3(m[3]);
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            const float a = m[column][row] * min[column];
            const float b = m[column][row] * max[column];
            out.min[row] += a < b ? a : b;
            out.max[row] += a < b ? b : a;
        }
    }
    return out;
}

} // namespace ilx
