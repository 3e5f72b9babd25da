/*
 * Computes a material's hash once, at construction, from the fields that shape its program; the
 * name and the bound texture objects stay out of it.
 */
#include "engine/src/resources/Material.h"

#include "engine/src/renderer/Fnv1a.h"

namespace ilx {

Material::Material(Description description) : d_(std::move(description)) {
    Fnv1a h;
    h.add(d_.shadingModel).add(d_.blendMode).add(d_.cullMode);
    // std::map walks samplers in name order, so the order textures were inserted in never changes
    // the hash.
    for (const auto& [sampler, texture] : d_.textures) {
        h.add(std::string_view(sampler));
    }
    h.add(std::string_view(d_.vertexCode)).add(std::string_view(d_.fragmentCode));
    hash_ = h.value();
}

} // namespace ilx
