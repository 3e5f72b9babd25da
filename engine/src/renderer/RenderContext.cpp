/*
 * Wraps the GL's direct-state-access calls for buffers, textures, programs, vertex arrays,
 * framebuffers and draws behind one object that also caches what it created and what it last set.
 * Pipelines are interned in a set, vertex arrays are keyed by vertex format and framebuffers by
 * their attachments' texture ids, mip levels and layers, so getPipeline and beginRendering reuse
 * GL objects across frames. Program, vertex array, viewport, depth, rasterizer and per-attachment
 * blend state go through state_, and each apply issues GL calls only for fields that differ.
 * Destroying a texture or program evicts the cached framebuffers or pipelines that name it.
 */
#include "engine/src/renderer/RenderContext.h"

#include "engine/src/core/Log.h"
#include "engine/src/renderer/Fnv1a.h"

#include <glad/gl.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace ilx {

namespace {

// Int4 maps to GL_INT and UByte4 to unsigned bytes; every other type is read as float.
GLenum attributeComponentType(VertexAttributeType type) {
    switch (type) {
    case VertexAttributeType::Int4: return GL_INT;
    case VertexAttributeType::UByte4: return GL_UNSIGNED_BYTE;
    default: return GL_FLOAT;
    }
}

// Float, Float2 and Float3 give 1, 2 and 3 components; every other type gives 4.
GLint attributeComponentCount(VertexAttributeType type) {
    switch (type) {
    case VertexAttributeType::Float: return 1;
    case VertexAttributeType::Float2: return 2;
    case VertexAttributeType::Float3: return 3;
    default: return 4;
    }
}

std::string shaderInfoLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The buffer holds at least one byte so data() is writable when GL reports length 0. The
    // resize then cuts at the first NUL, so an empty log becomes an empty string, which
    // buildProgram replaces with its generic message.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(std::char_traits<char>::length(log.c_str()));
    return log;
}

std::string programInfoLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    // Same sizing and trimming as shaderInfoLog, for a program's link log.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::char_traits<char>::length(log.c_str()));
    return log;
}

// Compiles and links the stages; on any failure deletes everything made so far and throws the
// GL log.
GLuint buildProgram(const std::vector<std::pair<GLenum, const std::string*>>& stages) {
    std::vector<GLuint> shaders;
    auto deleteShaders = [&shaders] {
        for (GLuint shader : shaders) {
            glDeleteShader(shader);
        }
    };
    for (const auto& [stage, source] : stages) {
        const GLuint shader = glCreateShader(stage);
        // The shader is recorded before compiling so a failing shader is also deleted by
        // deleteShaders.
        shaders.push_back(shader);
        const char* text = source->c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint status = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        if (status != GL_TRUE) {
            // The log is read before deleteShaders, since it lives on the shader object.
            std::string log = shaderInfoLog(shader);
            deleteShaders();
            throw std::runtime_error(log.empty() ? "shader compilation failed" : log);
        }
    }
    const GLuint program = glCreateProgram();
    for (GLuint shader : shaders) {
        glAttachShader(program, shader);
    }
    glLinkProgram(program);
    // After linking, the shaders are detached and deleted whether or not the link succeeded; the
    // program keeps its linked code and the shader objects are not needed again.
    for (GLuint shader : shaders) {
        glDetachShader(program, shader);
    }
    deleteShaders();
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        std::string log = programInfoLog(program);
        // On link failure only the program remains to delete, since the shaders are already gone.
        glDeleteProgram(program);
        throw std::runtime_error(log.empty() ? "program link failed" : log);
    }
    return program;
}

} // namespace

std::size_t RenderContext::FramebufferKeyHash::operator()(const FramebufferKey& key) const {
    Fnv1a h;
    for (const auto& a : key.colors) {
        // Colour attachments are hashed in order, matching FramebufferKey equality, which compares
        // the vectors element by element; the count and the depth key follow.
        h.add(a.texture).add(a.mipLevel).add(a.layer);
    }
    h.add(key.colors.size()).add(key.depth.texture).add(key.depth.mipLevel).add(key.depth.layer);
    return h.value();
}

RenderContext::RenderContext(GlProcLoader loader) {
    // A null loader or a failed GLAD load throws before any GL call is made.
    if (!loader || gladLoadGL(reinterpret_cast<GLADloadfunc>(loader)) == 0) {
        throw std::runtime_error("Failed to initialize GLAD");
    }
    glFrontFace(GL_CCW);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Attributeless draws need some vertex array bound in a core profile, so one empty array is
    // made up front and shared by every format without attributes.
    glCreateVertexArrays(1, &emptyVertexArray_);

    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Anisotropic filtering is core only from 4.6; on 4.5 it needs one of the extensions.
    anisotropySupported_ = (major > 4 || (major == 4 && minor >= 6)) || GLAD_GL_ARB_texture_filter_anisotropic ||
                           GLAD_GL_EXT_texture_filter_anisotropic;
    if (anisotropySupported_) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAnisotropy_);
        // The reported maximum is raised to at least 1 so the clamp in setupSampler always has a
        // valid range.
        maxAnisotropy_ = std::max(maxAnisotropy_, 1.0f);
    }
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString may return null; that is treated as an empty name, so softwareRasterizer_ stays
    // false.
    const std::string_view rendererName = renderer != nullptr ? renderer : "";
    softwareRasterizer_ = rendererName.find("llvmpipe") != std::string_view::npos ||
                          rendererName.find("softpipe") != std::string_view::npos;
}

RenderContext::~RenderContext() {
    // Only the objects this context created for its caches are deleted here. Buffers, textures and
    // programs are released through destroy by their holders.
    for (auto& [key, framebuffer] : framebuffers_) {
        glDeleteFramebuffers(1, &framebuffer);
    }
    for (auto& [format, vertexArray] : vertexArrays_) {
        glDeleteVertexArrays(1, &vertexArray);
    }
    glDeleteVertexArrays(1, &emptyVertexArray_);
}

// --- buffers ---

Buffer RenderContext::createBuffer(std::uint64_t sizeBytes, const void* data) {
    GLuint id = 0;
    glCreateBuffers(1, &id);
    // With initial data the storage gets no flags and its contents are fixed at creation. Without
    // data, GL_DYNAMIC_STORAGE_BIT allows upload's glNamedBufferSubData and GL_MAP_WRITE_BIT
    // allows write mapping.
    const GLbitfield flags = data ? 0 : (GL_DYNAMIC_STORAGE_BIT | GL_MAP_WRITE_BIT);
    // GL storage is at least 1 byte, but the Buffer records the requested size. A 0-byte buffer
    // therefore reports size 0, and upload on it always returns early.
    glNamedBufferStorage(id, static_cast<GLsizeiptr>(std::max<std::uint64_t>(sizeBytes, 1)), data, flags);
    return Buffer(id, sizeBytes);
}

VertexBuffer RenderContext::createVertexBuffer(std::uint32_t strideBytes, std::uint64_t vertexCount, const void* data) {
    // The stride is widened before multiplying, so 48 bytes × 100,000,000 vertices gives
    // 4,800,000,000 without wrapping at 32 bits.
    return VertexBuffer(createBuffer(std::uint64_t{strideBytes} * vertexCount, data), strideBytes);
}

IndexBuffer RenderContext::createIndexBuffer(std::uint32_t indexSizeBytes, std::uint64_t indexCount, const void* data) {
    return IndexBuffer(createBuffer(std::uint64_t{indexSizeBytes} * indexCount, data), indexSizeBytes);
}

void RenderContext::upload(Buffer& buffer, std::uint64_t offsetBytes, std::uint64_t sizeBytes, const void* data) {
    // Invalid requests are dropped silently: a null buffer, zero size, or a range past the end.
    // For a 256-byte buffer, offset 200 with size 64 ends at 264, so nothing is written.
    if (!buffer || sizeBytes == 0 || offsetBytes + sizeBytes > buffer.sizeBytes()) {
        return;
    }
    glNamedBufferSubData(buffer.id_, static_cast<GLintptr>(offsetBytes), static_cast<GLsizeiptr>(sizeBytes), data);
}

void RenderContext::destroy(Buffer& buffer) {
    // Zero ids are skipped and the buffer is reset afterwards, so destroying twice is harmless.
    if (buffer.id_ != 0) {
        glDeleteBuffers(1, &buffer.id_);
        buffer.id_ = 0;
        buffer.sizeBytes_ = 0;
    }
}

// --- textures ---

Texture RenderContext::createTexture2D(Extent2D extent, PixelFormat format, std::uint32_t mipLevels,
                                       std::uint32_t numLayers) {
    Texture texture;
    texture.type_ = numLayers > 0 ? TextureType::Texture2DArray : TextureType::Texture2D;
    texture.extent_ = extent;
    texture.depth_ = 0;
    // 0 levels asks fullMipChainLevels for the whole chain of the extent; any other value is used
    // as given.
    texture.mipLevels_ = mipLevels == 0 ? fullMipChainLevels(extent) : mipLevels;
    texture.layers_ = numLayers;
    texture.format_ = format;
    glCreateTextures(static_cast<GLenum>(texture.type_), 1, &texture.id_);
    if (numLayers > 0) {
        // For arrays the layer count is passed as the third storage dimension.
        glTextureStorage3D(texture.id_, static_cast<GLsizei>(texture.mipLevels_), static_cast<GLenum>(format),
                           static_cast<GLsizei>(extent.width), static_cast<GLsizei>(extent.height),
                           static_cast<GLsizei>(numLayers));
    } else {
        glTextureStorage2D(texture.id_, static_cast<GLsizei>(texture.mipLevels_), static_cast<GLenum>(format),
                           static_cast<GLsizei>(extent.width), static_cast<GLsizei>(extent.height));
    }
    // The default SamplerInfo is applied at once so every new texture starts with known filter,
    // wrap and compare state.
    setupSampler(texture, {});
    return texture;
}

Texture RenderContext::createTexture3D(Extent2D extent, std::uint32_t depth, PixelFormat format) {
    Texture texture;
    texture.type_ = TextureType::Texture3D;
    texture.extent_ = extent;
    texture.depth_ = depth;
    texture.mipLevels_ = 1;
    texture.format_ = format;
    glCreateTextures(GL_TEXTURE_3D, 1, &texture.id_);
    glTextureStorage3D(texture.id_, 1, static_cast<GLenum>(format), static_cast<GLsizei>(extent.width),
                       static_cast<GLsizei>(extent.height), static_cast<GLsizei>(depth));
    setupSampler(texture, {});
    return texture;
}

Texture RenderContext::createCubemap(std::uint32_t size, PixelFormat format, std::uint32_t mipLevels,
                                     std::uint32_t numLayers) {
    Texture texture;
    texture.type_ = numLayers > 0 ? TextureType::CubeMapArray : TextureType::CubeMap;
    texture.extent_ = {size, size};
    texture.mipLevels_ = mipLevels == 0 ? fullMipChainLevels(texture.extent_) : mipLevels;
    texture.layers_ = numLayers;
    texture.format_ = format;
    glCreateTextures(static_cast<GLenum>(texture.type_), 1, &texture.id_);
    if (numLayers > 0) {
        // A cubemap array stores six faces per cube, so 4 cubes allocate 24 layer-faces.
        glTextureStorage3D(texture.id_, static_cast<GLsizei>(texture.mipLevels_), static_cast<GLenum>(format),
                           static_cast<GLsizei>(size), static_cast<GLsizei>(size), static_cast<GLsizei>(numLayers * 6));
    } else {
        glTextureStorage2D(texture.id_, static_cast<GLsizei>(texture.mipLevels_), static_cast<GLenum>(format),
                           static_cast<GLsizei>(size), static_cast<GLsizei>(size));
    }
    setupSampler(texture, {});
    return texture;
}

void RenderContext::upload(Texture& texture, std::uint32_t mipLevel, Extent2D extent, std::uint32_t dataFormat,
                           std::uint32_t dataType, const void* pixels, std::optional<std::uint32_t> layer) {
    if (!texture || !pixels) {
        return;
    }
    // Rows are tightly packed (an RGB row of odd width is not a multiple of 4 bytes).
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // With a layer, the layer becomes the z offset of a one-deep 3D upload; without it the whole
    // 2D level is written.
    if (layer) {
        glTextureSubImage3D(texture.id_, static_cast<GLint>(mipLevel), 0, 0, static_cast<GLint>(*layer),
                            static_cast<GLsizei>(extent.width), static_cast<GLsizei>(extent.height), 1, dataFormat,
                            dataType, pixels);
    } else {
        glTextureSubImage2D(texture.id_, static_cast<GLint>(mipLevel), 0, 0, static_cast<GLsizei>(extent.width),
                            static_cast<GLsizei>(extent.height), dataFormat, dataType, pixels);
    }
    // Alignment goes back to 4, the GL default, so other unpack calls see default behaviour.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void RenderContext::generateMipmaps(Texture& texture) {
    // Single-level textures have no chain to fill, so the call is skipped.
    if (texture && texture.mipLevels_ > 1) {
        glGenerateTextureMipmap(texture.id_);
    }
}

void RenderContext::setupSampler(Texture& texture, const SamplerInfo& sampler) {
    if (!texture) {
        return;
    }
    const GLuint id = texture.id_;
    GLenum minFilter = sampler.minFilter;
    // mipmapMode 0 leaves minFilter as given. Otherwise the two are combined: GL_LINEAR with
    // mipmapMode GL_NEAREST gives GL_LINEAR_MIPMAP_NEAREST, and any minFilter other than GL_LINEAR
    // counts as nearest.
    if (sampler.mipmapMode != 0) {
        const bool linearMin = sampler.minFilter == GL_LINEAR;
        const bool linearMip = sampler.mipmapMode == GL_LINEAR;
        minFilter = linearMin ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                              : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    }
    // Integer textures cannot be filtered.
    if (isIntegerFormat(texture.format_)) {
        minFilter = GL_NEAREST;
    }
    glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    // Integer formats also force nearest magnification, for the same reason as the minification
    // filter.
    glTextureParameteri(id, GL_TEXTURE_MAG_FILTER,
                        static_cast<GLint>(isIntegerFormat(texture.format_) ? GL_NEAREST : sampler.magFilter));
    glTextureParameteri(id, GL_TEXTURE_WRAP_S, static_cast<GLint>(sampler.wrapS));
    glTextureParameteri(id, GL_TEXTURE_WRAP_T, static_cast<GLint>(sampler.wrapT));
    glTextureParameteri(id, GL_TEXTURE_WRAP_R, static_cast<GLint>(sampler.wrapR));
    glTextureParameterfv(id, GL_TEXTURE_BORDER_COLOR, &sampler.borderColor[0]);
    if (isDepthFormat(texture.format_)) {
        // Comparison state is set only on depth formats, with LEQUAL as the fixed comparison.
        glTextureParameteri(id, GL_TEXTURE_COMPARE_MODE,
                            sampler.compareRefToTexture ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
        glTextureParameteri(id, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    if (anisotropySupported_) {
        // The requested anisotropy is clamped to [1, maxAnisotropy_]; without driver support the
        // parameter is never set.
        glTextureParameterf(id, GL_TEXTURE_MAX_ANISOTROPY, std::clamp(sampler.maxAnisotropy, 1.0f, maxAnisotropy_));
    }
    // The sampler is stored as passed, not with the adjusted filters, so it can be re-applied
    // unchanged.
    texture.sampler_ = sampler;
}

void RenderContext::destroy(Texture& texture) {
    if (texture.id_ == 0) {
        return;
    }
    // A framebuffer left holding the texture would keep its storage alive, or, once the name
    // is reused, draw into an unrelated texture.
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        const FramebufferKey& key = it->first;
        const bool uses = key.depth.texture == texture.id_ ||
                          std::any_of(key.colors.begin(), key.colors.end(),
                                      [&](const FramebufferAttachmentKey& a) { return a.texture == texture.id_; });
        if (uses) {
            // If the evicted framebuffer is the bound one, the default framebuffer is bound first
            // so currentFramebuffer_ never names a deleted object.
            if (currentFramebuffer_ == it->second) {
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                currentFramebuffer_ = 0;
            }
            glDeleteFramebuffers(1, &it->second);
            // erase returns the next element, so the loop neither skips nor revisits entries while
            // removing.
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
    glDeleteTextures(1, &texture.id_);
    texture.id_ = 0;
}

// --- programs and pipelines ---

ShaderProgram RenderContext::createGraphicsProgram(const std::string& vertexSource, const std::string& fragmentSource,
                                                   const std::string& geometrySource) {
    // Stages go in vertex, optional geometry, fragment order; an empty geometry source means no
    // geometry stage.
    std::vector<std::pair<GLenum, const std::string*>> stages{{GL_VERTEX_SHADER, &vertexSource}};
    if (!geometrySource.empty()) {
        stages.emplace_back(GL_GEOMETRY_SHADER, &geometrySource);
    }
    stages.emplace_back(GL_FRAGMENT_SHADER, &fragmentSource);
    return ShaderProgram(buildProgram(stages));
}

ShaderProgram RenderContext::createComputeProgram(const std::string& computeSource) {
    return ShaderProgram(buildProgram({{GL_COMPUTE_SHADER, &computeSource}}));
}

void RenderContext::destroy(ShaderProgram& program) {
    if (program.id_ == 0) {
        return;
    }
    // A pipeline naming a deleted program would bind whatever program reuses the name.
    std::erase_if(pipelines_, [&](const GraphicsPipeline& p) { return p.program == program.id_; });
    // The program cache is cleared if it points at this program, so a later bind of a reused name
    // is not skipped.
    if (state_.program == program.id_) {
        glUseProgram(0);
        state_.program = 0u;
    }
    glDeleteProgram(program.id_);
    program.id_ = 0;
}

std::uint32_t RenderContext::getVertexArray(const VertexFormat& format) {
    if (format.attributes().empty()) {
        // Formats without attributes share emptyVertexArray_ and are never added to vertexArrays_,
        // so cachedVertexArrayCount excludes them.
        return emptyVertexArray_;
    }
    auto it = vertexArrays_.find(format);
    if (it != vertexArrays_.end()) {
        return it->second;
    }
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    for (const auto& [location, attribute] : format.attributes()) {
        glEnableVertexArrayAttrib(vertexArray, location);
        if (attribute.type == VertexAttributeType::Int4) {
            // Int4 uses the integer format call so values reach the shader as integers. Other
            // types use the float path, with UByte4 normalized, so a byte of 255 reads as 1.0.
            glVertexArrayAttribIFormat(vertexArray, location, 4, GL_INT, attribute.offset);
        } else {
            glVertexArrayAttribFormat(vertexArray, location, attributeComponentCount(attribute.type),
                                      attributeComponentType(attribute.type),
                                      attribute.type == VertexAttributeType::UByte4, attribute.offset);
        }
        // Every attribute uses binding 0, the one binding draw attaches the vertex buffer to with
        // its stride. Attribute offsets are relative to the start of a vertex.
        glVertexArrayAttribBinding(vertexArray, location, 0);
    }
    vertexArrays_.emplace(format, vertexArray);
    ILX_INFO("Created VAO: {}", vertexArray);
    return vertexArray;
}

const GraphicsPipeline& RenderContext::getPipeline(GraphicsPipeline description) {
    // The vertex array is filled before insertion so the cached element carries it and
    // bindPipeline can bind it.
    description.vertexArray = getVertexArray(description.vertexFormat);
    // If an equal pipeline is already cached, insert keeps it and this description is dropped. The
    // returned reference stays valid across rehashing because set elements never move, until
    // destroy(ShaderProgram) erases that pipeline.
    auto [it, inserted] = pipelines_.insert(std::move(description));
    if (inserted) {
        ILX_INFO("Created pipeline: {}", it->hash());
    }
    return *it;
}

// --- rendering ---

std::uint32_t RenderContext::getFramebuffer(const RenderingInfo& info) {
    FramebufferKey key;
    auto keyOf = [](const AttachmentInfo& a) {
        // A missing image gives id 0 and a missing layer gives -1, so layer 0 of a texture and the
        // whole texture get different keys.
        return FramebufferAttachmentKey{a.image ? a.image->id() : 0u, a.mipLevel,
                                        a.layer ? static_cast<std::int64_t>(*a.layer) : -1};
    };
    for (const AttachmentInfo& a : info.colorAttachments) {
        key.colors.push_back(keyOf(a));
    }
    if (info.depthAttachment) {
        // Without a depth attachment, the key's depth entry keeps its defaults of texture 0 and
        // layer -1.
        key.depth = keyOf(*info.depthAttachment);
    }
    if (auto it = framebuffers_.find(key); it != framebuffers_.end()) {
        return it->second;
    }
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    auto attach = [framebuffer](GLenum point, const AttachmentInfo& a) {
        if (a.layer) {
            glNamedFramebufferTextureLayer(framebuffer, point, a.image->id(), static_cast<GLint>(a.mipLevel),
                                           static_cast<GLint>(*a.layer));
        } else {
            glNamedFramebufferTexture(framebuffer, point, a.image->id(), static_cast<GLint>(a.mipLevel));
        }
    };
    std::vector<GLenum> drawBuffers;
    // Colour attachment i goes to GL_COLOR_ATTACHMENT0 + i and to draw buffer i, so fragment
    // output i lands in attachment i.
    for (std::size_t i = 0; i < info.colorAttachments.size(); ++i) {
        attach(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), info.colorAttachments[i]);
        drawBuffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    }
    if (drawBuffers.empty()) {
        // A depth-only target sets its draw buffer to GL_NONE, so no colour writes are attempted.
        glNamedFramebufferDrawBuffer(framebuffer, GL_NONE);
    } else {
        glNamedFramebufferDrawBuffers(framebuffer, static_cast<GLsizei>(drawBuffers.size()), drawBuffers.data());
    }
    if (info.depthAttachment) {
        attach(GL_DEPTH_ATTACHMENT, *info.depthAttachment);
    }
    const GLenum status = glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER);
    // An incomplete framebuffer is deleted and nothing is cached, so each later call with the same
    // attachments builds it again and throws again.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &framebuffer);
        throw std::runtime_error("RenderContext::beginRendering(): incomplete framebuffer, status " +
                                 std::to_string(status));
    }
    framebuffers_.emplace(std::move(key), framebuffer);
    return framebuffer;
}

void RenderContext::beginRendering(const RenderingInfo& info) {
    // No colour and no depth attachment selects framebuffer 0, and only the defaultClear fields
    // apply. For example, a shadow pass with just a depth attachment still gets an FBO.
    const bool defaultFramebuffer = info.colorAttachments.empty() && !info.depthAttachment;
    const std::uint32_t framebuffer = defaultFramebuffer ? 0 : getFramebuffer(info);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The bound framebuffer is tracked so destroy(Texture) can unbind it before deleting it.
    currentFramebuffer_ = framebuffer;
    setViewport(info.area);
    // Clears must reach the whole attachment and be written whatever the last pipeline left.
    RasterizerState rasterizer = state_.rasterizer.value_or(RasterizerState{});
    rasterizer.scissorTest = false;
    applyRasterizer(rasterizer);
    if (defaultFramebuffer) {
        GLbitfield mask = 0;
        if (info.defaultClearColor) {
            applyBlend(0, state_.blend[0].value_or(BlendState{}));
            // The colour mask is set directly and is not part of state_, so every channel is
            // cleared whatever an earlier call left.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            const glm::vec4& c = *info.defaultClearColor;
            glClearColor(c.r, c.g, c.b, c.a);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (info.defaultClearDepth) {
            DepthStencilState depth = state_.depthStencil.value_or(DepthStencilState{});
            // Depth writes are forced on because clears honour the depth mask; the forced value is
            // cached, so the next pipeline bind restores its own setting.
            depth.depthWrite = true;
            applyDepthStencil(depth);
            glClearDepth(*info.defaultClearDepth);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if (mask) {
            glClear(mask);
        }
        // The default framebuffer path ends here, so any per-attachment clear values are ignored
        // for it.
        return;
    }
    for (std::size_t i = 0; i < info.colorAttachments.size(); ++i) {
        const AttachmentInfo& a = info.colorAttachments[i];
        // Attachments without clearColor keep their contents, as when addColor blends onto
        // existing HDR colour.
        if (!a.clearColor) {
            continue;
        }
        glColorMaski(static_cast<GLuint>(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (isIntegerFormat(a.image->pixelFormat())) {
            // Integer targets are cleared with unsigned values converted from the float colour, so
            // a component of 3.7 clears to 3.
            const GLuint values[4] = {static_cast<GLuint>(a.clearColor->r), static_cast<GLuint>(a.clearColor->g),
                                      static_cast<GLuint>(a.clearColor->b), static_cast<GLuint>(a.clearColor->a)};
            glClearNamedFramebufferuiv(framebuffer, GL_COLOR, static_cast<GLint>(i), values);
        } else {
            glClearNamedFramebufferfv(framebuffer, GL_COLOR, static_cast<GLint>(i), &(*a.clearColor)[0]);
        }
    }
    // Only the depth attachment's own clearDepth clears it here; defaultClearDepth is for the
    // default framebuffer.
    if (info.depthAttachment && info.depthAttachment->clearDepth) {
        DepthStencilState depth = state_.depthStencil.value_or(DepthStencilState{});
        depth.depthWrite = true;
        applyDepthStencil(depth);
        glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &*info.depthAttachment->clearDepth);
    }
}

void RenderContext::endRendering() {
    // Rendering ends on the default framebuffer; viewport and pipeline state stay as cached.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    currentFramebuffer_ = 0;
}

void RenderContext::setViewport(const Rect2D& rect) {
    // An empty cache compares unequal to every rectangle, so the first call after construction or
    // invalidateStateCache always reaches GL.
    if (state_.viewport != rect) {
        glViewport(rect.x, rect.y, static_cast<GLsizei>(rect.width), static_cast<GLsizei>(rect.height));
        state_.viewport = rect;
    }
}

void RenderContext::applyDepthStencil(const DepthStencilState& s) {
    const auto& old = state_.depthStencil;
    // Each field is pushed when nothing is cached or it differs from the cached value, so after
    // invalidation every field is set once.
    if (!old || old->depthTest != s.depthTest) {
        s.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    }
    if (!old || old->depthWrite != s.depthWrite) {
        glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
    }
    if (!old || old->depthCompareOp != s.depthCompareOp) {
        glDepthFunc(s.depthCompareOp);
    }
    state_.depthStencil = s;
}

void RenderContext::applyRasterizer(const RasterizerState& s) {
    const auto& old = state_.rasterizer;
    if (!old || old->polygonMode != s.polygonMode) {
        glPolygonMode(GL_FRONT_AND_BACK, s.polygonMode);
    }
    if (!old || old->cullMode != s.cullMode) {
        // cullMode 0 disables culling; any other value enables it and is passed as the face to
        // cull.
        if (s.cullMode == 0) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(s.cullMode);
        }
    }
    if (!old || old->frontFace != s.frontFace) {
        glFrontFace(s.frontFace);
    }
    if (!old || old->depthClamp != s.depthClamp) {
        s.depthClamp ? glEnable(GL_DEPTH_CLAMP) : glDisable(GL_DEPTH_CLAMP);
    }
    if (!old || old->scissorTest != s.scissorTest) {
        s.scissorTest ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    }
    state_.rasterizer = s;
}

void RenderContext::applyBlend(std::uint32_t i, const BlendState& s) {
    auto& old = state_.blend[i];
    // An identical cached state skips the attachment entirely.
    if (old && *old == s) {
        return;
    }
    if (!old || old->enabled != s.enabled) {
        s.enabled ? glEnablei(GL_BLEND, i) : glDisablei(GL_BLEND, i);
    }
    // Factors and equations are sent only while blending is enabled. A disabled attachment can
    // keep older factors in GL, but re-enabling it always sends them, since the states then
    // compare unequal.
    if (s.enabled) {
        glBlendFuncSeparatei(i, s.srcColor, s.dstColor, s.srcAlpha, s.dstAlpha);
        glBlendEquationSeparatei(i, s.colorOp, s.alphaOp);
    }
    old = s;
}

void RenderContext::bindVertexArray(std::uint32_t vertexArray) {
    if (state_.vertexArray != vertexArray) {
        glBindVertexArray(vertexArray);
        state_.vertexArray = vertexArray;
    }
}

void RenderContext::bindPipeline(const GraphicsPipeline& pipeline) {
    if (state_.program != pipeline.program) {
        glUseProgram(pipeline.program);
        state_.program = pipeline.program;
    }
    // A pipeline whose vertex array is 0 binds the shared empty one, so draw never runs with no
    // vertex array.
    bindVertexArray(pipeline.vertexArray ? pipeline.vertexArray : emptyVertexArray_);
    // Topology is not GL state; it is kept here for draw to use.
    currentTopology_ = pipeline.topology;
    applyDepthStencil(pipeline.depthStencil);
    applyRasterizer(pipeline.rasterizer);
    // Every blend slot is applied on each bind, so a pipeline's unset slots overwrite what the
    // previous pipeline enabled.
    for (std::uint32_t i = 0; i < maxColorAttachments; ++i) {
        applyBlend(i, pipeline.blend[i]);
    }
}

void RenderContext::bindTexture(std::uint32_t unit, const Texture& texture) {
    glBindTextureUnit(unit, texture.id());
}

void RenderContext::bindImage(std::uint32_t unit, const Texture& texture, std::uint32_t mipLevel, std::uint32_t access) {
    // Any texture type other than Texture2D is bound layered starting at layer 0, so every layer
    // or face is accessible. The image format is the texture's own pixel format.
    const bool layered = texture.type() != TextureType::Texture2D;
    glBindImageTexture(unit, texture.id(), static_cast<GLint>(mipLevel), layered ? GL_TRUE : GL_FALSE, 0, access,
                       static_cast<GLenum>(texture.pixelFormat()));
}

void RenderContext::bindUniformBuffer(std::uint32_t index, const Buffer& buffer) {
    glBindBufferBase(GL_UNIFORM_BUFFER, index, buffer.id());
}

void RenderContext::bindStorageBuffer(std::uint32_t index, const Buffer& buffer) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, index, buffer.id());
}

void RenderContext::draw(const VertexBuffer* vertexBuffer, const IndexBuffer* indexBuffer, std::uint32_t offset,
                         std::uint32_t count, std::uint32_t instanceCount, std::int32_t baseVertex) {
    // The vertex array comes from the cache; an empty cache falls back to the empty array.
    const GLuint vertexArray = state_.vertexArray.value_or(emptyVertexArray_);
    // The vertex buffer is attached to binding 0 of the bound array at draw time, at offset 0 with
    // its stride. This is never done for the shared empty array.
    if (vertexBuffer && vertexArray != emptyVertexArray_) {
        glVertexArrayVertexBuffer(vertexArray, 0, vertexBuffer->id(), 0, static_cast<GLsizei>(vertexBuffer->strideBytes()));
    }
    const GLenum topology = currentTopology_;
    // Indexed drawing needs both an index buffer and a real vertex array; otherwise the call falls
    // through to an array draw.
    if (indexBuffer && vertexArray != emptyVertexArray_) {
        glVertexArrayElementBuffer(vertexArray, indexBuffer->id());
        // offset counts indices, not bytes, so offset 6 with 2-byte indices starts at byte 12.
        const auto byteOffset = static_cast<std::uintptr_t>(offset) * indexBuffer->indexSizeBytes();
        glDrawElementsInstancedBaseVertex(topology, static_cast<GLsizei>(count), indexBuffer->indexType(),
                                          reinterpret_cast<const void*>(byteOffset),
                                          static_cast<GLsizei>(instanceCount), baseVertex);
    } else {
        // Here offset is the first vertex and baseVertex is not used.
        glDrawArraysInstanced(topology, static_cast<GLint>(offset), static_cast<GLsizei>(count),
                              static_cast<GLsizei>(instanceCount));
    }
}

void RenderContext::bindComputeProgram(const ShaderProgram& program) {
    // The compute path shares state_.program with bindPipeline, so switching between graphics and
    // compute issues glUseProgram only when the id changes.
    if (state_.program != program.id()) {
        glUseProgram(program.id());
        state_.program = program.id();
    }
}

void RenderContext::dispatch(std::uint32_t groupsX, std::uint32_t groupsY, std::uint32_t groupsZ) {
    glDispatchCompute(groupsX, groupsY, groupsZ);
}

void RenderContext::memoryBarrier(std::uint32_t barrierBits) {
    // barrierBits takes GL_*_BARRIER_BIT flags and is passed through unchanged.
    glMemoryBarrier(barrierBits);
}

void RenderContext::invalidateStateCache() {
    // All cached values become empty, so the next apply, bind and viewport calls reach GL in full.
    // currentFramebuffer_, currentTopology_ and the object caches are left as they are.
    state_ = CachedState{};
}

} // namespace ilx
