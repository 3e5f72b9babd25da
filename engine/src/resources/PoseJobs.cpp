/*
 * Turns local joint transforms into a pose. blendLayers mixes the weighted layers joint by joint,
 * falling back on the skeleton's rest pose. localToModel then chains each joint's jointMatrix onto
 * its parent's model matrix. localToModel reads the parent's entry from the same output, so every
 * parent must have a lower index than its children.
 */
#include "engine/src/resources/PoseJobs.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace ilx {

// Translation × rotation × scale: each rotation column is scaled by its axis scale, and the
// translation goes in the last column.
glm::mat4 jointMatrix(const JointTransform& t) {
    glm::mat4 m = glm::mat4_cast(t.rotation);
    m[0] *= t.scale.x;
    m[1] *= t.scale.y;
    m[2] *= t.scale.z;
    m[3] = glm::vec4(t.translation, 1.0f);
    return m;
}

bool blendLayers(const RuntimeSkeleton& skeleton, const std::vector<BlendLayer>& layers, float threshold,
                 std::vector<JointTransform>& out) {
    const std::size_t count = skeleton.jointCount();
    // Every layer is checked before `out` is touched, so a false return leaves `out` as it was.
    for (const BlendLayer& layer : layers)
        if (!layer.transforms || layer.transforms->size() != count || !std::isfinite(layer.weight)) return false;
    // Written as a negation so that a NaN threshold is refused too.
    if (!(threshold > 0.0f)) return false;
    out.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
        glm::vec3 translation(0.0f), scale(0.0f);
        glm::vec4 rotation(0.0f);
        float total = 0.0f;
        const auto accumulate = [&](const JointTransform& t, float weight) {
            translation += t.translation * weight;
            scale += t.scale * weight;
            glm::vec4 q(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w);
            // Same hemisphere as what is summed so far: q and -q are one rotation.
            if (glm::dot(q, rotation) < 0.0f) q = -q;
            rotation += q * weight;
            total += weight;
        };
        for (const BlendLayer& layer : layers)
            if (layer.weight > 0.0f) accumulate((*layer.transforms)[j], layer.weight);
        // With one layer at weight 0.3 and threshold 1, the rest pose is added at 0.7, giving a
        // total of 1. Layers at 0.5 with threshold 0.1 skip the rest pose and divide by 0.5.
        // Either way the total is at least the threshold, which is above zero.
        if (total < threshold) accumulate(skeleton.restPose[j], threshold - total);
        const float inverse = 1.0f / total;
        out[j].translation = translation * inverse;
        out[j].scale = scale * inverse;
        const glm::vec4 r = glm::normalize(rotation);
        // glm::quat takes w first, while the sum was kept as (x, y, z, w).
        out[j].rotation = glm::quat(r.w, r.x, r.y, r.z);
    }
    return true;
}

bool localToModel(const RuntimeSkeleton& skeleton, const std::vector<JointTransform>& locals, std::vector<glm::mat4>& models) {
    const std::size_t count = skeleton.jointCount();
    if (locals.size() != count) return false;
    models.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
        const glm::mat4 local = jointMatrix(locals[j]);
        const int parent = skeleton.jointParents[j];
        // A negative parent marks a root, whose local matrix is already its model matrix.
        models[j] = parent < 0 ? local : models[static_cast<std::size_t>(parent)] * local;
    }
    return true;
}

} // namespace ilx
