/*
 * Loads textures, materials and meshes and caches each by the file it was found at. findFile
 * resolves a path against the roots. loadTexture decodes and uploads images through the render
 * context. loadMaterial parses a material file and pulls its textures and shader text from the
 * material's folder. loadMesh imports one mesh file, and preloadMeshes imports STL files in
 * parallel, keeping every render-context call on the calling thread. Cached objects are shared
 * pointers and are released when their last holder lets go.
 */
#include "engine/src/resources/ResourceManager.h"

#include "engine/src/core/FileUtil.h"
#include "engine/src/core/Log.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/resources/ImageDecoder.h"
#include "engine/src/resources/MaterialFile.h"
#include "engine/src/resources/Mesh.h"
#include "engine/src/resources/MeshFile.h"

#include <glad/gl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <system_error>
#include <thread>

namespace ilx {

namespace {

// Absolute paths stand as they are; relative ones are taken from `directory`.
std::filesystem::path relativeTo(const std::filesystem::path& directory, const std::string& path) {
    const std::filesystem::path p(path);
    return p.is_absolute() ? p : directory / p;
}

} // namespace

ResourceManager::ResourceManager(RenderContext& context, std::filesystem::path assetRoot, std::filesystem::path secondRoot)
    : context_(context), assetRoot_(std::move(assetRoot)), secondRoot_(std::move(secondRoot)) {
    if (context_.softwareRasterizer())
        textureAnisotropy = 1.0f;
}

std::optional<std::filesystem::path> ResourceManager::findFile(const std::filesystem::path& path) const {
    std::error_code error;
    for (const std::filesystem::path& candidate :
         {path, secondRoot_.empty() ? std::filesystem::path() : secondRoot_ / path, assetRoot_ / path}) {
        if (!candidate.empty() && std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::shared_ptr<Texture> ResourceManager::loadTexture(const std::string& path, ImageRecord* image) {
    const auto found = findFile(path);
    if (!found) {
        ILX_ERROR("Texture file {} not exists", path);
        return nullptr;
    }
    const std::string key = pathKey(*found);
    auto cached = textures_.find(key);
    // A caller asking for the image record is not served from the cache, because the pixels must
    // be decoded again.
    if (cached != textures_.end() && !image) {
        return cached->second;
    }
    GLint maxSize = 0;
    // The driver's largest texture size is handed to the decoder as its limit.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    std::optional<DecodedImage> decoded = decodeImage(*found, static_cast<std::uint32_t>(maxSize));
    if (!decoded) {
        return nullptr;
    }
    // One channel maps to red, three to RGB, any other count to RGBA, and HDR picks the 16-bit
    // float formats: a three-channel HDR image becomes GL_RGB, RGB16F, GL_FLOAT.
    GLenum format = GL_RGBA;
    PixelFormat internalFormat = decoded->hdr ? PixelFormat::RGBA16F : PixelFormat::RGBA8_UNorm;
    if (decoded->channels == 1) {
        format = GL_RED;
        internalFormat = decoded->hdr ? PixelFormat::R16F : PixelFormat::R8_UNorm;
    } else if (decoded->channels == 3) {
        format = GL_RGB;
        internalFormat = decoded->hdr ? PixelFormat::RGB16F : PixelFormat::RGB8_UNorm;
    }
    const GLenum componentType = decoded->hdr ? GL_FLOAT : GL_UNSIGNED_BYTE;
    const Extent2D extent{decoded->width, decoded->height};

    // A cached texture asked again is decoded only for the image record.
    if (cached == textures_.end()) {
        // The full mip chain is allocated; only level 0 is uploaded, and generateMipmaps below
        // fills the rest, so it must come after the upload.
        const std::uint32_t levels = textureMipLevels(extent.width, extent.height);
        // Immutable storage: a one-level texture sampled with mip filtering is complete.
        Texture texture = context_.createTexture2D(extent, internalFormat, levels);
        context_.upload(texture, 0, extent, format, componentType, decoded->pixels.data());
        SamplerInfo sampler;
        sampler.minFilter = GL_LINEAR;
        sampler.magFilter = GL_LINEAR;
        sampler.mipmapMode = GL_LINEAR;
        sampler.wrapS = sampler.wrapT = sampler.wrapR = GL_REPEAT;
        sampler.maxAnisotropy = textureAnisotropy;
        context_.setupSampler(texture, sampler);
        context_.generateMipmaps(texture);
        RenderContext* context = &context_;
        // The deleter destroys the GL texture through the context when the last user drops it,
        // which is why the context must outlive every handed-out texture.
        auto shared = std::shared_ptr<Texture>(new Texture(std::move(texture)), [context](Texture* t) {
            context->destroy(*t);
            delete t;
        });
        cached = textures_.emplace(key, std::move(shared)).first;
    }
    if (image) {
        image->format = format;
        image->componentType = componentType;
        image->width = extent.width;
        image->height = extent.height;
        image->channels = decoded->channels;
        // The pixels are moved into the record; the decoded copy is not used again.
        image->pixels = std::move(decoded->pixels);
    }
    return cached->second;
}

std::shared_ptr<Material> ResourceManager::loadMaterial(const std::string& path) {
    const auto found = findFile(path);
    if (!found) {
        ILX_ERROR("Material file {} not exists", path);
        return nullptr;
    }
    const std::string key = pathKey(*found);
    if (auto it = materials_.find(key); it != materials_.end()) {
        return it->second;
    }
    try {
        // The file and shader reads below may throw, and the catch then logs. The material is
        // cached only after every step has succeeded, so a failure caches nothing.
        const MaterialFile file = parseMaterialFile(readTextFile(*found));
        const std::filesystem::path directory = found->parent_path();
        Material::Description description;
        description.name = path;
        description.shadingModel = file.shadingModel;
        description.blendMode = file.blendMode;
        description.cullMode = file.cullMode;
        for (const MaterialFile::Sampler& sampler : file.samplers) {
            // Sampler paths are relative to the material's folder. A texture that fails to load is
            // left out of the description; loadTexture has already logged it.
            if (auto texture = loadTexture(relativeTo(directory, sampler.path).string())) {
                description.textures[sampler.name] = std::move(texture);
            }
        }
        if (!file.vertexShader.empty()) {
            description.vertexCode = readTextFile(relativeTo(directory, file.vertexShader));
        }
        if (!file.fragmentShader.empty()) {
            description.fragmentCode = readTextFile(relativeTo(directory, file.fragmentShader));
        }
        auto material = std::make_shared<Material>(std::move(description));
        materials_.emplace(key, material);
        return material;
    } catch (const std::exception& error) {
        ILX_ERROR("Failed to load material {}: {}", path, error.what());
        return nullptr;
    }
}

std::string ResourceManager::meshKey(const std::filesystem::path& found, bool isStatic, bool forceNormals) {
    // '|' after the path: a file name may hold any byte but the key stays unambiguous since the
    // flags are always the last two characters.
    std::string key = pathKey(found);
    key += '|';
    key += isStatic ? 's' : 'a';
    key += forceNormals ? 'n' : 'f';
    return key;
}

std::shared_ptr<Mesh> ResourceManager::loadMesh(const std::string& path, bool isStatic, bool forceNormals) {
    const auto found = findFile(path);
    if (!found) {
        ILX_ERROR("Mesh file {} not exists", path);
        return nullptr;
    }
    // The flags are part of the key, so one file asked for with different flags is imported and
    // cached separately.
    const std::string key = meshKey(*found, isStatic, forceNormals);
    if (auto it = meshes_.find(key); it != meshes_.end()) {
        return it->second;
    }
    const TextureLoadFunction loadModelTexture = [this](const std::filesystem::path& texture) {
        return loadTexture(texture.string());
    };
    std::optional<MeshFileContents> contents = readMeshFile(*found, isStatic, forceNormals, loadModelTexture);
    if (!contents) {
        ILX_ERROR("Failed to load mesh {}", path);
        return nullptr;
    }
    // The mesh is built on this thread with the render context, as preloadMeshes also does.
    auto mesh = std::make_shared<Mesh>(context_, path, std::move(contents->mesh), std::move(contents->skeleton));
    meshes_.emplace(key, mesh);
    return mesh;
}

std::size_t ResourceManager::preloadMeshes(const std::vector<std::string>& paths, bool isStatic, bool forceNormals,
                                           unsigned threads) {
    struct Job {
        std::string path;
        std::filesystem::path found;
        std::string key;
        std::optional<MeshFileContents> contents;
    };
    std::vector<Job> jobs;
    for (const std::string& path : paths) {
        const auto found = findFile(path);
        // Missing files are skipped silently here; loadMesh reports them when they are asked for.
        if (!found)
            continue;
        std::string extension = found->extension().string();
        // Lower-cased so that ".STL" matches as well.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string key = meshKey(*found, isStatic, forceNormals);
        // Two paths that resolve to the same key are queued only once.
        const bool queued = std::any_of(jobs.begin(), jobs.end(), [&](const Job& job) { return job.key == key; });
        // STL files carry no textures, so importing them off this thread changes nothing.
        if (extension == ".stl" && !queued && !meshes_.contains(key))
            jobs.push_back({path, *found, std::move(key), std::nullopt});
    }
    if (jobs.empty())
        return 0;

    // Each thread takes the next file. The calling thread imports too, and between its own
    // files makes the GPU buffers of those finished so far (GL stays on this thread), so that
    // the uploads overlap the other thread's imports instead of following them all.
    std::atomic<std::size_t> next{0};
    // One flag per job, sized once and never resized, since atomics cannot be moved.
    std::vector<std::atomic<bool>> finished(jobs.size());
    const TextureLoadFunction noTextures = [](const std::filesystem::path&) { return std::shared_ptr<Texture>(); };
    // Exceptions are caught here so a failing file cannot end a worker thread. The flag is set
    // even on failure, with `contents` empty. The release store pairs with the acquire load in
    // uploadFinished, so the contents are visible when the flag is seen.
    auto import = [&](std::size_t i) {
        try {
            jobs[i].contents = readMeshFile(jobs[i].found, isStatic, forceNormals, noTextures);
        } catch (const std::exception& error) {
            ILX_ERROR("Failed to load mesh {}: {}", jobs[i].path, error.what());
        }
        finished[i].store(true, std::memory_order_release);
    };
    // Joins every helper on any way out of this function, because destroying a still-joinable
    // std::thread terminates the program.
    struct Joiner {
        std::vector<std::thread> threads;
        ~Joiner() {
            for (std::thread& thread : threads)
                thread.join();
        }
    } workers;
    // Threads are clamped to between 1 and the job count, minus one for the calling thread: 4
    // threads and 2 jobs give 1 helper, and 0 threads give none.
    const auto helpers = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), jobs.size()) - 1);
    // If a thread cannot be started, the helpers already running and the calling thread share all
    // the jobs.
    try {
        for (unsigned h = 0; h < helpers; ++h)
            workers.threads.emplace_back([&] {
                // `next++` is an atomic fetch-and-add, so each index goes to exactly one thread.
                for (std::size_t i = next++; i < jobs.size(); i = next++)
                    import(i);
            });
    } catch (const std::system_error& error) {
        ILX_WARN("Mesh import runs on fewer threads: {}", error.what());
    }

    std::size_t added = 0;
    std::vector<bool> uploaded(jobs.size(), false);
    auto uploadFinished = [&] {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (uploaded[i] || !finished[i].load(std::memory_order_acquire))
                continue;
            uploaded[i] = true;
            Job& job = jobs[i];
            if (!job.contents)
                continue; // loadMesh reports it when it is asked for
            auto mesh = std::make_shared<Mesh>(context_, job.path, std::move(job.contents->mesh),
                                               std::move(job.contents->skeleton));
            // Frees the imported CPU data as soon as the mesh holds it.
            job.contents.reset();
            meshes_.emplace(std::move(job.key), std::move(mesh));
            ++added;
        }
    };
    // The calling thread takes jobs from the same counter and uploads whatever has finished after
    // each of its own imports.
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
        import(i);
        uploadFinished();
    }
    // After the join, the last upload pass picks up files that helpers finished after the calling
    // thread's final check.
    for (std::thread& thread : workers.threads)
        thread.join();
    // Cleared so the Joiner's destructor does not join these threads again, which would throw.
    workers.threads.clear();
    uploadFinished();
    return added;
}

std::size_t ResourceManager::releaseUnusedMeshes() {
    // A use count of 1 means only the cache still holds the mesh.
    return std::erase_if(meshes_, [](const auto& entry) { return entry.second.use_count() == 1; });
}

void ResourceManager::clear() {
    // Dropping the cache entries releases each object only when nothing else holds it.
    meshes_.clear();
    materials_.clear();
    textures_.clear();
}

} // namespace ilx
