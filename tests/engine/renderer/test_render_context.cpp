/*
 * Exercises RenderContext against the live GL context from the shared test harness. It covers
 * texture creation and attachment for every pixel format, the framebuffer cache and how destroying
 * a texture prunes it, and leak reports from wrappers that still hold a GL name. It also checks
 * compile and link failures, pipeline and vertex-array caching, anisotropy clamping, buffer
 * uploads, and transient-texture reuse through a frame graph. Each test gets a fresh RenderContext
 * built after the harness setup, and TearDown releases it before the harness teardown runs.
 */
#include "GlTestHarness.h"
#include "LogCapture.h"

#include "engine/src/renderer/FrameGraph.h"
#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/FrameGraphTexture.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/TransientResources.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ilx {
namespace {

class RenderContextTest : public test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // glfwGetProcAddress resolves GL entry points for the GLFW context the harness made, so it
        // is cast to the loader type RenderContext expects.
        context = std::make_unique<RenderContext>(reinterpret_cast<GlProcLoader>(glfwGetProcAddress));
    }
    void TearDown() override {
        // Reset explicitly so the RenderContext destructor runs before GlTest::TearDown; as a
        // plain member it would only be destroyed after the base teardown.
        context.reset();
        GlTest::TearDown();
    }

    std::unique_ptr<RenderContext> context;
};

// Probes names 1 to 511 with glIsShader, so only shader names below 512 are seen; the tests
// compare counts before and after, so any shaders already alive cancel out.
int countLiveShaders() {
    int count = 0;
    for (GLuint name = 1; name < 512; ++name) {
        count += glIsShader(name) ? 1 : 0;
    }
    return count;
}

// For each format, an attachment whose area matches the texture must bind without throwing; depth
// formats go to the depth slot, everything else to colour slot 0.
TEST_F(RenderContextTest, EveryFormatCreatesAndAttaches) {
    const PixelFormat colorFormats[] = {
        PixelFormat::R8_UNorm, PixelFormat::R16F,    PixelFormat::R32F,    PixelFormat::RG16F,
        PixelFormat::RG32UI,   PixelFormat::RGB8_UNorm, PixelFormat::RGBA8_UNorm, PixelFormat::RGB16F,
        PixelFormat::RGBA16F,  PixelFormat::RGB32F,  PixelFormat::RGBA32F, PixelFormat::RGBA32UI,
        PixelFormat::RGBA8_SNorm};
    const PixelFormat depthFormats[] = {PixelFormat::Depth16, PixelFormat::Depth24, PixelFormat::Depth32F};
    for (PixelFormat format : colorFormats) {
        Texture texture = context->createTexture2D({8, 4}, format);
        // The format name is streamed after the expectation so a failure says which format was
        // refused.
        EXPECT_NO_THROW(context->beginRendering({.area = {0, 0, 8, 4},
                                                 .colorAttachments = {{.image = &texture, .clearColor = glm::vec4(0.0f)}}}))
            << pixelFormatName(format);
        context->endRendering();
        context->destroy(texture);
    }
    for (PixelFormat format : depthFormats) {
        Texture texture = context->createTexture2D({8, 4}, format);
        EXPECT_NO_THROW(context->beginRendering(
            {.area = {0, 0, 8, 4}, .depthAttachment = AttachmentInfo{.image = &texture, .clearDepth = 1.0f}}))
            << pixelFormatName(format);
        context->endRendering();
        context->destroy(texture);
    }
    // Layered targets: a cube face and an array layer.
    Texture cube = context->createCubemap(16, PixelFormat::RGBA16F, 0);
    // Passing 0 levels gives the whole chain: a 16-texel cube has levels 16, 8, 4, 2 and 1, which
    // is 5.
    EXPECT_EQ(cube.mipLevels(), 5u);
    // Mip level 1 of the 16-texel cube is 8x8, hence the 8x8 area; layer 3 selects one face.
    context->beginRendering({.area = {0, 0, 8, 8},
                             .colorAttachments = {{.image = &cube, .mipLevel = 1, .layer = 3u, .clearColor = glm::vec4(1.0f)}}});
    context->endRendering();
    // A 32x32 Depth24 array with 1 mip and 4 layers; only layer 2 is attached below.
    Texture shadowMaps = context->createTexture2D({32, 32}, PixelFormat::Depth24, 1, 4);
    context->beginRendering({.area = {0, 0, 32, 32},
                             .depthAttachment = AttachmentInfo{.image = &shadowMaps, .layer = 2u, .clearDepth = 1.0f}});
    context->endRendering();
    context->destroy(cube);
    context->destroy(shadowMaps);
}

TEST_F(RenderContextTest, DestroyingATextureDropsItsFramebuffers) {
    Texture a = context->createTexture2D({4, 4}, PixelFormat::RGBA8_UNorm);
    Texture b = context->createTexture2D({4, 4}, PixelFormat::RGBA8_UNorm);
    Texture depth = context->createTexture2D({4, 4}, PixelFormat::Depth24);
    // The three begin calls use only two distinct attachment sets, and the third repeats the
    // first, so it must reuse that cached framebuffer.
    context->beginRendering({.area = {0, 0, 4, 4}, .colorAttachments = {{.image = &a}}, .depthAttachment = AttachmentInfo{.image = &depth}});
    context->beginRendering({.area = {0, 0, 4, 4}, .colorAttachments = {{.image = &b}}});
    context->beginRendering({.area = {0, 0, 4, 4}, .colorAttachments = {{.image = &a}}, .depthAttachment = AttachmentInfo{.image = &depth}});
    context->endRendering();
    // Two entries: {a, depth} and {b}.
    EXPECT_EQ(context->cachedFramebufferCount(), 2u);
    context->destroy(depth);
    // Destroying depth drops only the framebuffer that referenced it; {b} is untouched.
    EXPECT_EQ(context->cachedFramebufferCount(), 1u);
    // A new texture may reuse the name; it gets a framebuffer of its own.
    Texture c = context->createTexture2D({4, 4}, PixelFormat::Depth24);
    context->beginRendering({.area = {0, 0, 4, 4}, .colorAttachments = {{.image = &a}}, .depthAttachment = AttachmentInfo{.image = &c}});
    context->endRendering();
    // Because the stale {a, depth} entry was removed at destroy time, {a, c} is created fresh even
    // if c received depth's old GL name.
    EXPECT_EQ(context->cachedFramebufferCount(), 2u);
    for (Texture* t : {&a, &b, &c}) {
        context->destroy(*t);
    }
    // Once every attached texture is destroyed, no framebuffer remains cached.
    EXPECT_EQ(context->cachedFramebufferCount(), 0u);
}

// Three wrappers leave scope without context->destroy and each must log "<Type> leak: <name>". The
// fourth was destroyed first, so exactly three lines contain "leak".
TEST_F(RenderContextTest, WrappersStillHoldingANameReportALeak) {
    test::LogCapture log;
    GLuint textureName = 0, programName = 0, bufferName = 0;
    {
        Texture texture = context->createTexture2D({2, 2}, PixelFormat::RGBA8_UNorm);
        // Names are copied out before the scope ends so the log lines can be matched and the GL
        // objects deleted afterwards.
        textureName = texture.id();
        Buffer buffer = context->createBuffer(64);
        bufferName = buffer.id();
        ShaderProgram program = context->createComputeProgram("#version 450\nlayout(local_size_x = 1) in;\nvoid main() {}\n");
        programName = program.id();
        Texture released = context->createTexture2D({2, 2}, PixelFormat::R8_UNorm);
        context->destroy(released);
    }
    EXPECT_TRUE(log.contains("Texture leak: " + std::to_string(textureName)));
    EXPECT_TRUE(log.contains("ShaderProgram leak: " + std::to_string(programName)));
    EXPECT_TRUE(log.contains("Buffer leak: " + std::to_string(bufferName)));
    EXPECT_EQ(log.count("leak"), 3u);
    // The leaked objects are deleted directly through GL so they do not outlive this test.
    glDeleteTextures(1, &textureName);
    glDeleteBuffers(1, &bufferName);
    glDeleteProgram(programName);
}

// A compile error must surface the driver's info log, shown by the undefined identifier appearing
// in the message. Neither a compile nor a link failure may leave its shader objects alive.
TEST_F(RenderContextTest, FailedProgramThrowsTheLogAndDeletesItsShaders) {
    // Baseline taken first, since the harness may already hold shaders.
    const int shadersBefore = countLiveShaders();
    try {
        context->createGraphicsProgram("#version 450\nvoid main() { gl_Position = vec4(0.0); }\n",
                                       "#version 450\nout vec4 c;\nvoid main() { c = undefinedThing; }\n");
        // Reached only if no exception was thrown.
        FAIL() << "compiled";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("undefinedThing"), std::string::npos) << error.what();
    }
    // A link failure (the fragment stage reads an input nothing writes is fine; a missing
    // main is not).
    EXPECT_THROW(context->createGraphicsProgram("#version 450\nvoid main() { gl_Position = vec4(0.0); }\n",
                                                "#version 450\nout vec4 c;\nvoid notMain() { c = vec4(1.0); }\n"),
                 std::runtime_error);
    // An equal count means every shader made for both failed attempts was deleted on the error
    // path.
    EXPECT_EQ(countLiveShaders(), shadersBefore);
}

TEST_F(RenderContextTest, PipelinesAndVertexArraysAreCachedByWholeKey) {
    test::LogCapture log;
    ShaderProgram program = context->createGraphicsProgram(
        "#version 450\nlayout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n",
        "#version 450\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    VertexFormat format;
    format.addAttribute(locationPosition, VertexAttributeType::Float3).addAttribute(locationNormal, VertexAttributeType::Float3);
    GraphicsPipeline description;
    description.program = program.id();
    description.vertexFormat = format;
    // getPipeline returns a reference into the cache, so the same description must yield the same
    // address.
    const GraphicsPipeline& first = context->getPipeline(description);
    const GraphicsPipeline& again = context->getPipeline(description);
    EXPECT_EQ(&first, &again);
    // Changing only blend state makes a new pipeline key, but the vertex format is unchanged, so
    // the vertex array is shared: 2 pipelines, 1 VAO.
    description.blend[0].enabled = true;
    const GraphicsPipeline& blended = context->getPipeline(description);
    EXPECT_NE(&first, &blended);
    EXPECT_EQ(first.vertexArray, blended.vertexArray);
    EXPECT_EQ(context->cachedPipelineCount(), 2u);
    EXPECT_EQ(context->cachedVertexArrayCount(), 1u);
    // The creation log counts confirm that the repeated lookup created nothing.
    EXPECT_EQ(log.count("Created VAO: "), 1u);
    EXPECT_EQ(log.count("Created pipeline: "), 2u);

    // Same attributes in another order of addition: other offsets, another vertex array.
    VertexFormat swapped;
    swapped.addAttribute(locationNormal, VertexAttributeType::Float3).addAttribute(locationPosition, VertexAttributeType::Float3);
    // Two Float3 attributes are 12 bytes each, so position sits at offset 0 then 12 in the two
    // orders; the format key includes that, so a second vertex array results.
    EXPECT_NE(context->getVertexArray(swapped), first.vertexArray);
    context->destroy(program);
    // Destroying a program evicts every pipeline built from it, here both.
    EXPECT_EQ(context->cachedPipelineCount(), 0u);
}

// A request of 1000 must be clamped to the context's reported maximum. Without either anisotropy
// extension, GL reports the default of 1.0.
TEST_F(RenderContextTest, AnisotropyIsClampedToTheDriverMaximum) {
    Texture texture = context->createTexture2D({4, 4}, PixelFormat::RGBA8_UNorm, 0);
    SamplerInfo sampler;
    sampler.maxAnisotropy = 1000.0f;
    context->setupSampler(texture, sampler);
    GLfloat applied = 0.0f;
    // Read straight from GL to see what setupSampler actually applied.
    glGetTextureParameterfv(texture.id(), GL_TEXTURE_MAX_ANISOTROPY, &applied);
    if (GLAD_GL_ARB_texture_filter_anisotropic || GLAD_GL_EXT_texture_filter_anisotropic) {
        EXPECT_EQ(applied, context->maxAnisotropy());
        EXPECT_GE(context->maxAnisotropy(), 1.0f);
    } else {
        EXPECT_EQ(applied, 1.0f);
    }
    context->destroy(texture);
}

TEST_F(RenderContextTest, BufferUploadsReadBack) {
    const float values[4] = {1.5f, -2.0f, 3.25f, 0.0f};
    Buffer buffer = context->createBuffer(sizeof(values));
    // Offset 4 and size 8 write values[1] and values[2] into floats 1 and 2 of the buffer; floats
    // 0 and 3 are not checked.
    context->upload(buffer, 4, 8, &values[1]);
    float readBack[4] = {};
    glGetNamedBufferSubData(buffer.id(), 0, sizeof(readBack), readBack);
    EXPECT_EQ(readBack[1], -2.0f);
    EXPECT_EQ(readBack[2], 3.25f);
    // Past the end: ignored rather than a GL error.
    context->upload(buffer, 12, 8, values);
    // An index size of 2 bytes selects GL_UNSIGNED_SHORT, and 6 is the index count.
    IndexBuffer indices = context->createIndexBuffer(2, 6);
    EXPECT_EQ(indices.indexType(), static_cast<std::uint32_t>(GL_UNSIGNED_SHORT));
    EXPECT_EQ(indices.indexCount(), 6u);
    context->destroy(buffer);
    context->destroy(indices);
}

// A frame graph with one transient target, run as the renderer runs it every frame.
void runFrame(FrameGraph& graph, TransientResources& pool, RenderContext& context, Extent2D extent) {
    // Per-pass data that the setup lambda fills and the execute lambda reads.
    struct Data {
        FrameGraphResource target;
    };
    graph.addCallbackPass<Data>(
        "Clear",
        [&](FrameGraph::Builder& builder, Data& data) {
            // The transient texture's descriptor is only the extent and RGBA8, so frames of the
            // same extent ask the pool for the same key.
            data.target = builder.create<FrameGraphTexture>("Target", {.extent = extent, .format = PixelFormat::RGBA8_UNorm});
            // write returns the handle to use from then on, so data.target is overwritten with it.
            data.target = builder.write(data.target, attachmentFlags);
            // Nothing reads the target, so without a side effect the compiler could cull the pass
            // and no texture would be acquired.
            builder.setSideEffect();
        },
        [](const Data& data, FrameGraphPassResources& resources, void* ctx) {
            // execute below passes &context as the opaque pointer, so it is cast back here.
            auto& rc = *static_cast<RenderContext*>(ctx);
            Texture& target = *resources.get<FrameGraphTexture>(data.target).texture;
            rc.beginRendering({.area = {0, 0, target.extent().width, target.extent().height},
                               .colorAttachments = {{.image = &target, .clearColor = glm::vec4(0.5f)}}});
            rc.endRendering();
        });
    graph.compile();
    // The pool is handed to execute so the graph takes its transient textures from it.
    graph.execute(&context, &pool);
}

// Three 64x64 frames at 0.1 s each create one texture in total. Switching to 128x64 needs a second
// texture, and the idle 64x64 one is released after about 1 s.
TEST_F(RenderContextTest, SameSizeFramesReuseTransientsAndAResizeFreesTheOldOnesASecondLater) {
    TransientResources pool(*context);
    for (int frame = 0; frame < 3; ++frame) {
        FrameGraph graph;
        runFrame(graph, pool, *context, {64, 64});
        pool.update(0.1f);
    }
    EXPECT_EQ(pool.texturesCreated(), 1u);
    float idleS = 0.0f;
    // Stops at the first release, or at 2 s if none happens.
    for (; idleS < 2.0f && pool.texturesReleased() == 0; idleS += 0.1f) {
        FrameGraph graph;
        runFrame(graph, pool, *context, {128, 64});
        pool.update(0.1f);
    }
    EXPECT_EQ(pool.texturesCreated(), 2u);
    EXPECT_EQ(pool.texturesReleased(), 1u);
    EXPECT_NEAR(idleS, 1.0f, 0.15f);
    // Only the 128x64 texture is left, idle in the pool between frames.
    EXPECT_EQ(pool.freeTextureCount(), 1u);
}

} // namespace
} // namespace ilx
