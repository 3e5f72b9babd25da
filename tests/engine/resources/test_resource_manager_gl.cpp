/*
 * Exercises the GL-backed ResourceManager against a real context. Each test writes image or
 * material files into a fresh temporary directory, loads them through the manager, and reads the
 * result back from GL or the load record to compare with the source bytes. The fixture builds the
 * RenderContext before the ResourceManager, because the manager is constructed with a reference to
 * it, and tears them down in reverse before the directory and the GL base. The tests cover the
 * anisotropy default, pixel formats, odd row widths, mip counts, path-based caching, null results
 * on bad input, and material loads whose failures are not cached.
 */
#include "engine/src/core/FileUtil.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/resources/ResourceManager.h"
#include "tests/engine/renderer/GlTestHarness.h"
#include "tests/engine/renderer/LogCapture.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <filesystem>
#include <memory>
#include <vector>

namespace ilx {
namespace {

namespace fs = std::filesystem;

// Gives each test its own RenderContext and ResourceManager rooted at a per-test directory with a
// materials subfolder.
class ResourceManagerTest : public test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // The test name keeps directories of different tests apart, and the remove_all below
        // clears anything a previous run of the same test left behind.
        dir = fs::temp_directory_path() /
              ("ilx_resources_gl_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir / "materials");
        // The base SetUp has already run before this, and the context's functions are loaded
        // through GLFW's proc-address lookup.
        context = std::make_unique<RenderContext>(reinterpret_cast<GlProcLoader>(glfwGetProcAddress));
        manager = std::make_unique<ResourceManager>(*context, dir);
    }
    void TearDown() override {
        // The manager holds a reference to the context, so it must go first. The files are removed
        // only once both are gone.
        manager.reset();
        context.reset();
        fs::remove_all(dir);
        GlTest::TearDown();
    }

    // Reads mip level 0 with the direct-state-access getter into a buffer of exactly bytes. A pack
    // alignment of 1 keeps rows unpadded, so a 5-pixel RGB row is returned as 15 bytes rather than
    // 16. bytes must cover the whole image, or GL rejects the read and the buffer stays zero.
    std::vector<std::uint8_t> readLevel0(const Texture& texture, GLenum format, GLenum type, std::size_t bytes) {
        std::vector<std::uint8_t> out(bytes);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTextureImage(texture.id(), 0, format, type, static_cast<GLsizei>(bytes), out.data());
        return out;
    }

    fs::path dir;
    std::unique_ptr<RenderContext> context;
    std::unique_ptr<ResourceManager> manager;
};

// Anisotropic filtering is nearly free on a GPU and costs a software rasterizer more than the
// rest of the G-buffer pass: loaded textures get 16x on the one and plain trilinear on the other.
TEST_F(ResourceManagerTest, LoadedTexturesAreFilteredAnisotropicallyOnlyOnAGpu) {
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // llvmpipe and softpipe are Mesa's software rasterizers. The context's own detection must
    // agree with this string check.
    const bool software = renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos;
    EXPECT_EQ(context->softwareRasterizer(), software) << renderer;
    // This is the manager's default before any application setting.
    EXPECT_EQ(manager->textureAnisotropy, software ? 1.0f : 16.0f) << renderer;

    const std::uint8_t pixels[4 * 4 * 3] = {};
    // A 4 x 4 RGB image of zeros: a stride of 12 bytes is 4 pixels x 3 channels.
    ASSERT_TRUE(stbi_write_png((dir / "flat.png").c_str(), 4, 4, 3, pixels, 12));
    manager->textureAnisotropy = 8.0f;  // set by the application: taken as it stands
    const auto texture = manager->loadTexture("flat.png");
    ASSERT_NE(texture, nullptr);
    GLfloat applied = 0.0f;
    glGetTextureParameterfv(texture->id(), GL_TEXTURE_MAX_ANISOTROPY, &applied);
    // The stored value is applied, clamped to the device maximum. On a GPU whose limit is 16, 8
    // comes through as 8.
    EXPECT_EQ(applied, std::min(8.0f, context->maxAnisotropy()));
}

TEST_F(ResourceManagerTest, OddWidthRgbReadsBackExactlyAndIsCompleteWithOneLevel) {
    // 5 x 3 RGB: rows of 15 bytes, not a multiple of 4.
    std::vector<std::uint8_t> pixels(5 * 3 * 3);
    // The values run 1, 6, 11 up to 44 * 5 + 1 = 221. All fit in a byte and all differ, so any
    // misplaced byte shows.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 5 + 1);
    ASSERT_TRUE(stbi_write_png((dir / "odd.png").c_str(), 5, 3, 3, pixels.data(), 15));
    ImageRecord record;
    auto texture = manager->loadTexture("odd.png", &record);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->pixelFormat(), PixelFormat::RGB8_UNorm);
    EXPECT_EQ(texture->mipLevels(), 1u);
    EXPECT_EQ(record.width, 5u);
    EXPECT_EQ(record.channels, 3u);
    // The record keeps the GL enum of the upload format, widened to 32 bits.
    EXPECT_EQ(record.format, static_cast<std::uint32_t>(GL_RGB));
    // GL holds the image bottom row first, as the record does.
    std::vector<std::uint8_t> flipped;
    // Builds the expected bottom-first layout by copying rows 2, 1 and 0, 15 bytes each.
    for (int row = 2; row >= 0; --row) flipped.insert(flipped.end(), &pixels[row * 15], &pixels[row * 15] + 15);
    EXPECT_EQ(readLevel0(*texture, GL_RGB, GL_UNSIGNED_BYTE, 45), flipped);
    EXPECT_EQ(record.pixels, flipped);
    GLint immutable = 0;
    // Immutable format is true only for storage allocated with the texture-storage calls, whose
    // level count is fixed at creation.
    glGetTextureParameteriv(texture->id(), GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    EXPECT_EQ(immutable, GL_TRUE);
    // Cached by the found path, whatever relative form reached it.
    EXPECT_EQ(manager->loadTexture("materials/../odd.png"), texture);
    EXPECT_EQ(manager->loadTexture((dir / "odd.png").string()), texture);
    // A cached texture asked with a record still hands its image back.
    ImageRecord again;
    // A cache hit must still fill the record, so callers that need the pixels don't miss them on a
    // second request.
    EXPECT_EQ(manager->loadTexture("odd.png", &again), texture);
    EXPECT_EQ(again.pixels, flipped);
    EXPECT_EQ(again.width, 5u);
    EXPECT_EQ(again.height, 3u);
    EXPECT_EQ(again.format, static_cast<std::uint32_t>(GL_RGB));
    EXPECT_EQ(again.componentType, static_cast<std::uint32_t>(GL_UNSIGNED_BYTE));
}

TEST_F(ResourceManagerTest, GreyAlphaAndHdrReadBackExactly) {
    // A 2 x 2 grey-plus-alpha image with a stride of 4 bytes: 2 pixels x 2 channels.
    const unsigned char greyAlpha[] = {10, 200, 20, 201, 30, 202, 40, 203};
    ASSERT_TRUE(stbi_write_png((dir / "ga.png").c_str(), 2, 2, 2, greyAlpha, 4));
    auto ga = manager->loadTexture("ga.png");
    ASSERT_TRUE(ga);
    // Two-channel input is widened to RGBA8 with the grey copied into R, G and B.
    EXPECT_EQ(ga->pixelFormat(), PixelFormat::RGBA8_UNorm);
    // A 2 x 2 texture has two levels, 2 x 2 and 1 x 1.
    EXPECT_EQ(ga->mipLevels(), 2u);
    // The bottom row (30,202),(40,203) comes first, then the top row (10,200),(20,201), each grey
    // repeated three times before its alpha.
    const std::vector<std::uint8_t> expected = {30, 30, 30, 202, 40, 40, 40, 203, 10, 10, 10, 200, 20, 20, 20, 201};
    EXPECT_EQ(readLevel0(*ga, GL_RGBA, GL_UNSIGNED_BYTE, 16), expected);

    // In each pixel every component is its largest component divided by a power of two, within
    // eight bits. The values therefore survive the shared-exponent .hdr encoding and the
    // half-float storage exactly, which makes a bytewise compare valid.
    const float rgb[] = {1.0f, 0.5f, 0.25f, 2.0f, 1.0f, 0.5f, 0.125f, 0.0625f, 0.03125f};
    ASSERT_TRUE(stbi_write_hdr((dir / "sky.hdr").c_str(), 3, 1, 3, rgb));
    auto hdr = manager->loadTexture("sky.hdr");
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->pixelFormat(), PixelFormat::RGB16F);
    // Reading back as GL_FLOAT converts the half-float texels to 32-bit floats, matching the
    // source array's layout.
    const auto back = readLevel0(*hdr, GL_RGB, GL_FLOAT, sizeof(rgb));
    EXPECT_EQ(0, std::memcmp(back.data(), rgb, sizeof(rgb)));
}

TEST_F(ResourceManagerTest, BadImagesAndMissingFilesGiveNull) {
    test::LogCapture log;
    EXPECT_FALSE(manager->loadTexture("nowhere.png"));
    // The log line names the path exactly as it was passed in.
    EXPECT_TRUE(log.contains("Texture file nowhere.png not exists"));
    // The contents are not a valid PNG image, so decoding fails and the load gives null rather
    // than a texture.
    writeTextFile(dir / "broken.png", "\x89PNG but not really");
    EXPECT_FALSE(manager->loadTexture("broken.png"));
    EXPECT_FALSE(manager->loadMaterial("materials/none.material"));
    EXPECT_TRUE(log.contains("Material file materials/none.material not exists"));
}

// Sampler and fragment-shader paths in a material resolve against the material file's own folder.
// That is why white.png and code.frag sit in materials/.
TEST_F(ResourceManagerTest, MaterialLoadsItsTexturesAndCodeAndFailuresAreNotCached) {
    const unsigned char white[] = {255, 255, 255};
    ASSERT_TRUE(stbi_write_png((dir / "materials" / "white.png").c_str(), 1, 1, 3, white, 3));
    writeTextFile(dir / "materials" / "code.frag", "material.baseColor = vec3(1.0);");
    writeTextFile(dir / "materials" / "robot.material",
                  R"({"shadingModel": "DefaultLit", "samplers": [{"path": "white.png", "name": "t_Albedo"}],
                      "fragmentShader": "code.frag"})");
    auto material = manager->loadMaterial("materials/robot.material");
    ASSERT_TRUE(material);
    EXPECT_EQ(material->shadingModel(), ShadingModel::DefaultLit);
    EXPECT_EQ(material->fragmentCode(), "material.baseColor = vec3(1.0);");
    ASSERT_EQ(material->textures().count("t_Albedo"), 1u);
    // The "./" form resolves to the same file, so it is a cache hit returning the same pointer.
    EXPECT_EQ(manager->loadMaterial("materials/./robot.material"), material);

    test::LogCapture log;
    // A sampler path given as a number instead of a string makes the load fail and log exactly
    // once.
    writeTextFile(dir / "materials" / "bad.material", R"({"samplers": [{"path": 1, "name": "t"}]})");
    EXPECT_FALSE(manager->loadMaterial("materials/bad.material"));
    EXPECT_EQ(log.count("Failed to load material materials/bad.material"), 1u);
    // Rewriting the same file and loading again succeeds, which shows the earlier failure left no
    // cache entry.
    writeTextFile(dir / "materials" / "bad.material", R"({"blendMode": "Transparent"})");
    auto fixed = manager->loadMaterial("materials/bad.material");
    ASSERT_TRUE(fixed) << "a failed load must not be cached";
    EXPECT_EQ(fixed->blendMode(), BlendMode::Transparent);
    // A code file that is missing fails the load the same way.
    writeTextFile(dir / "materials" / "nocode.material", R"({"fragmentShader": "gone.frag"})");
    EXPECT_FALSE(manager->loadMaterial("materials/nocode.material"));
}

} // namespace
} // namespace ilx
