#pragma once

#include "engine/src/renderer/Texture.h"
#include "engine/src/scene/RenderAssets.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ilx {

enum class ShadingModel : std::uint32_t { Unlit = 0, DefaultLit = 1 };
enum class BlendMode : std::uint32_t { Opaque = 0, Masked = 1, Transparent = 2 };
// The OpenGL face constants; None draws both faces.
enum class CullMode : std::uint32_t { None = 0, Front = 1028, Back = 1029 };

// How a surface is shaded: its shading model, blend and cull modes, textures by sampler name
// and the user code the geometry passes splice into their shaders.
class Material : public MaterialAsset {
public:
    struct Description {
        std::string name; // the path it was loaded by
        ShadingModel shadingModel = ShadingModel::Unlit;
        BlendMode blendMode = BlendMode::Opaque;
        CullMode cullMode = CullMode::Back;
        std::map<std::string, std::shared_ptr<Texture>> textures; // by sampler name
        std::string vertexCode;
        std::string fragmentCode;
    };

    explicit Material(Description description);

    const std::string& name() const { return d_.name; }
    ShadingModel shadingModel() const { return d_.shadingModel; }
    BlendMode blendMode() const { return d_.blendMode; }
    CullMode cullMode() const { return d_.cullMode; }
    const std::map<std::string, std::shared_ptr<Texture>>& textures() const { return d_.textures; }
    const std::string& vertexCode() const { return d_.vertexCode; }
    const std::string& fragmentCode() const { return d_.fragmentCode; }
    // FNV-1a over the shading model, blend and cull modes, the sampler names and the code
    // texts: materials that would build the same program share one hash.
    std::uint64_t hash() const { return hash_; }

private:
    Description d_;
    std::uint64_t hash_;
};

} // namespace ilx
