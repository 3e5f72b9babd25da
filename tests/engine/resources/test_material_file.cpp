/*
 * Checks the material side of resource loading: parsing material JSON into a MaterialFile, the
 * Material hash, how imported texture kinds and alpha-mode strings map to engine names and blend
 * modes, mip-chain counts, and image decoding through decodeImage. The image tests use
 * stb_image_write to write real PNG and Radiance files into a per-test temporary folder, then
 * decode them back. The last test calls buildImportedMaterial with a stub loader that records
 * every path it is asked for. That lets it check both how paths are resolved and which textures
 * are kept when one fails to load.
 */
#include "engine/src/resources/ImageDecoder.h"
#include "engine/src/resources/ImportedMaterial.h"
#include "engine/src/resources/Material.h"
#include "engine/src/resources/MaterialFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include <filesystem>
#include <fstream>

namespace ilx {
namespace {

// Keys missing from the JSON fall back to defaults: Unlit shading, Back culling, no samplers and
// no shaders. An unrecognised enum string does not throw; it yields None, Opaque or Unlit for the
// three enums.
TEST(MaterialFile, KeysTakeTheirDefaultsAndUnknownStringsTheFirstValue) {
    const MaterialFile masked = parseMaterialFile(R"({"blendMode": "Masked"})");
    EXPECT_EQ(masked.blendMode, BlendMode::Masked);
    EXPECT_EQ(masked.shadingModel, ShadingModel::Unlit);
    EXPECT_EQ(masked.cullMode, CullMode::Back);
    EXPECT_TRUE(masked.samplers.empty());
    EXPECT_TRUE(masked.fragmentShader.empty());

    const MaterialFile odd = parseMaterialFile(R"({"cullMode": "Sideways", "blendMode": "Foggy", "shadingModel": "Toon"})");
    EXPECT_EQ(odd.cullMode, CullMode::None);
    EXPECT_EQ(odd.blendMode, BlendMode::Opaque);
    EXPECT_EQ(odd.shadingModel, ShadingModel::Unlit);
    // Pins the raw integer behind CullMode::Front, so renumbering the enum breaks this check.
    EXPECT_EQ(static_cast<std::uint32_t>(parseMaterialFile(R"({"cullMode": "Front"})").cullMode), 1028u);

    // A complete file, in which each sampler entry carries both a string path and a string name.
    const MaterialFile full = parseMaterialFile(R"({"shadingModel": "DefaultLit", "blendMode": "Transparent",
        "samplers": [{"path": "t.png", "name": "t_Albedo"}], "vertexShader": "a.vert", "fragmentShader": "a.frag"})");
    EXPECT_EQ(full.shadingModel, ShadingModel::DefaultLit);
    EXPECT_EQ(full.blendMode, BlendMode::Transparent);
    ASSERT_EQ(full.samplers.size(), 1u);
    EXPECT_EQ(full.samplers[0].path, "t.png");
    EXPECT_EQ(full.samplers[0].name, "t_Albedo");
    EXPECT_EQ(full.fragmentShader, "a.frag");
}

TEST(MaterialFile, WrongTypesAndBrokenTextThrow) {
    // Each case must raise nlohmann::json::exception: a number where a string is expected, a
    // sampler given as a bare string, a non-string path, a sampler without a name, an explicit
    // null shader, truncated JSON and empty input. The streamed text labels whichever case fails.
    for (const char* text : {R"({"blendMode": 1})", R"({"samplers": ["t.png"]})", R"({"samplers": [{"path": 3, "name": "x"}]})",
                             R"({"samplers": [{"path": "t.png"}]})", R"({"fragmentShader": null})", "{not json", ""}) {
        EXPECT_THROW(parseMaterialFile(text), nlohmann::json::exception) << text;
    }
}

// The hash ignores the material's name but changes with blend mode and with fragment code, so two
// descriptions that differ only in name hash alike.
TEST(MaterialHash, FollowsWhatBuildsTheProgram) {
    Material::Description d;
    d.fragmentCode = "a";
    const Material a(d);
    d.name = "other/name.material";
    EXPECT_EQ(Material(d).hash(), a.hash());
    d.blendMode = BlendMode::Masked;
    EXPECT_NE(Material(d).hash(), a.hash());
    // Blend mode is restored first, so the last check isolates the change of fragment code.
    d.blendMode = BlendMode::Opaque;
    d.fragmentCode = "b";
    EXPECT_NE(Material(d).hash(), a.hash());
}

TEST(ImportedMaterial, KindsAlphaModesAndDefines) {
    // Diffuse and BaseColor share one name. The test also pins the less obvious mappings: Lightmap
    // to AmbientOcclusion, Unknown to MetallicRoughness and Sheen to Unknown.
    EXPECT_EQ(textureKindName(ImportedTextureType::Diffuse), "BaseColor");
    EXPECT_EQ(textureKindName(ImportedTextureType::BaseColor), "BaseColor");
    EXPECT_EQ(textureKindName(ImportedTextureType::EmissionColor), "Emissive");
    EXPECT_EQ(textureKindName(ImportedTextureType::Lightmap), "AmbientOcclusion");
    EXPECT_EQ(textureKindName(ImportedTextureType::Unknown), "MetallicRoughness");
    EXPECT_EQ(textureKindName(ImportedTextureType::DiffuseRoughness), "Roughness");
    EXPECT_EQ(textureKindName(ImportedTextureType::Sheen), "Unknown");
    EXPECT_EQ(blendModeFromAlphaMode("MASK"), BlendMode::Masked);
    EXPECT_EQ(blendModeFromAlphaMode("BLEND"), BlendMode::Transparent);
    // Matching is case-sensitive: lower-case "blend" and the empty string both fall back to
    // Opaque.
    EXPECT_EQ(blendModeFromAlphaMode("blend"), BlendMode::Opaque);
    EXPECT_EQ(blendModeFromAlphaMode(""), BlendMode::Opaque);

    // The slots are base colour, normal and metal-roughness, in the order the next test binds
    // them. The empty middle path leaves HAS_NORMAL_MAP out, and rfind at position 0 checks that
    // the code starts with exactly the two remaining defines, in that order.
    const std::string code = importedMaterialFragmentCode({"c.png", "", "mr.png"});
    EXPECT_EQ(code.rfind("#define HAS_BASE_COLOR\n#define HAS_METAL_ROUGH_AO_MAP\n", 0), 0u);
    EXPECT_EQ(code.find("#define HAS_NORMAL_MAP"), std::string::npos);
}

TEST(TextureMips, OnlyPowerOfTwoSidesGetAChain) {
    // The count is one level per halving of the longer side, plus the base: 512 halves 9 times,
    // giving 10, and 4096 gives 13. Any side that is not a power of two, and a zero side, gives a
    // single level.
    EXPECT_EQ(textureMipLevels(512, 256), 10u);
    EXPECT_EQ(textureMipLevels(500, 256), 1u);
    EXPECT_EQ(textureMipLevels(256, 500), 1u);
    EXPECT_EQ(textureMipLevels(1, 1), 1u);
    EXPECT_EQ(textureMipLevels(0, 256), 1u);
    EXPECT_EQ(textureMipLevels(4096, 4096), 13u);
}

class ImageDecoderTest : public ::testing::Test {
protected:
    // Each test gets a folder named after itself, so tests never share files; TearDown removes it.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("ilx_image_decoder_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(ImageDecoderTest, GreyAlphaBecomesRgbaFlippedAndOversizeOrGarbageIsRefused) {
    // 2 x 2 grey-alpha, top row first in the file.
    const unsigned char pixels[] = {10, 200, 20, 201, 30, 202, 40, 203};
    const auto png = (dir / "ga.png").string();
    // The row stride is 4 bytes: 2 pixels of 2 channels each.
    ASSERT_TRUE(stbi_write_png(png.c_str(), 2, 2, 2, pixels, 4));
    // 16384 is the width limit passed in; the 1 used below makes this 2-pixel-wide image exceed
    // it.
    const auto image = decodeImage(png, 16384);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->channels, 4u);
    EXPECT_FALSE(image->hdr);
    // Bottom row first: the file's second row (30, 40) comes first.
    const std::vector<std::uint8_t> expected = {30, 30, 30, 202, 40, 40, 40, 203, 10, 10, 10, 200, 20, 20, 20, 201};
    // Grey is copied into R, G and B and alpha is kept, so the pixel (30, 202) becomes 30, 30, 30,
    // 202.
    EXPECT_EQ(image->pixels, expected);

    EXPECT_FALSE(decodeImage(png, 1)) << "wider than the limit";
    // Unreadable content and a missing path both give an empty result rather than an exception.
    std::ofstream(dir / "garbage.png") << "not an image";
    EXPECT_FALSE(decodeImage(dir / "garbage.png", 16384));
    EXPECT_FALSE(decodeImage(dir / "missing.png", 16384));
}

TEST_F(ImageDecoderTest, RadianceFilesDecodeToFloats) {
    const float rgb[] = {1.0f, 0.5f, 0.25f, 2.0f, 1.0f, 0.5f};
    const auto hdr = (dir / "sky.hdr").string();
    // A single row, so row flipping cannot reorder the data. Three float channels, so the decoded
    // bytes can be compared with the input array byte for byte.
    ASSERT_TRUE(stbi_write_hdr(hdr.c_str(), 2, 1, 3, rgb));
    EXPECT_TRUE(hasRadianceSignature(hdr));
    const auto image = decodeImage(hdr, 16384);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->hdr);
    // The size check shows that Radiance images keep three 32-bit float channels instead of being
    // expanded to RGBA like the PNG.
    ASSERT_EQ(image->pixels.size(), sizeof(rgb));
    EXPECT_EQ(0, std::memcmp(image->pixels.data(), rgb, sizeof(rgb)));
}

} // namespace
} // namespace ilx

namespace ilx {
namespace {

TEST(ImportedMaterial, IsLitBindsLoadedTexturesAndDropsFailedOnes) {
    std::vector<std::filesystem::path> asked;
    // Records every requested path and returns null for n.png, so exactly one texture fails.
    auto loader = [&](const std::filesystem::path& path) -> std::shared_ptr<Texture> {
        asked.push_back(path);
        // The normal map fails to load.
        return path.filename() == "n.png" ? nullptr : std::make_shared<Texture>();
    };
    // Relative texture paths are joined to the model folder, and the absolute one is used as
    // given. The normal map, whose load returned null, gets no sampler and no HAS_NORMAL_MAP
    // define. The loaded ones become t_BaseColor and t_MetallicRoughness.
    const auto material = buildImportedMaterial("robot/link.fbx#0", "MASK", {"c.png", "n.png", "/abs/mr.png"},
                                                 "models/robot", loader);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->shadingModel(), ShadingModel::DefaultLit);
    EXPECT_EQ(material->blendMode(), BlendMode::Masked);
    EXPECT_TRUE(material->vertexCode().empty());
    EXPECT_EQ(material->textures().count("t_BaseColor"), 1u);
    EXPECT_EQ(material->textures().count("t_Normals"), 0u);
    EXPECT_EQ(material->textures().count("t_MetallicRoughness"), 1u);
    const std::vector<std::filesystem::path> expectedPaths = {"models/robot/c.png", "models/robot/n.png", "/abs/mr.png"};
    EXPECT_EQ(asked, expectedPaths);
    EXPECT_EQ(material->fragmentCode().find("#define HAS_NORMAL_MAP"), std::string::npos);
    EXPECT_EQ(material->fragmentCode().rfind("#define HAS_BASE_COLOR\n#define HAS_METAL_ROUGH_AO_MAP\n", 0), 0u);

    // With no textures and an empty alpha mode, the material is opaque, binds nothing and has no
    // defines in its fragment code.
    const auto plain = buildImportedMaterial("plain", "", {}, "m", loader);
    EXPECT_EQ(plain->blendMode(), BlendMode::Opaque);
    EXPECT_TRUE(plain->textures().empty());
    EXPECT_EQ(plain->fragmentCode().find("#define"), std::string::npos);
}

} // namespace
} // namespace ilx
