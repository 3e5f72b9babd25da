// Expanding a 30 KB shader with ten includes, defines and a replacement.
#include "engine/src/core/FileUtil.h"
#include "engine/src/resources/ShaderCodeBuilder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Appends numbered GLSL functions until the text is at least the given size, so it can run past it
// by one line. The tag and index keep the function names distinct across files.
std::string filler(std::size_t bytes, const std::string& tag) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i) {
        text += "float " + tag + "_" + std::to_string(i) + "(vec3 p) { return dot(p, vec3(0.2126, 0.7152, 0.0722)); }\n";
    }
    return text;
}

void BM_Build30KbShaderWithTenIncludes(benchmark::State& state) {
    // The files are written once before the loop and removed after it, so only build is timed.
    const fs::path root = fs::temp_directory_path() / "ilx_bench_shader_source";
    fs::create_directories(root / "lib");
    std::string top = "#version 450 core\n";
    for (int i = 0; i < 10; ++i) {
        const std::string name = "Include" + std::to_string(i) + ".glsl";
        ilx::writeTextFile(root / "lib" / name, filler(2000, "inc" + std::to_string(i)));
        top += "#include \"lib/" + name + "\"\n";
    }
    top += filler(10000, "main") + "#pragma USER_CODE\nvoid main() {}\n";
    ilx::writeTextFile(root / "Big.frag", top);
    // Names are resolved under root, so "Big.frag" and the "lib/" includes are found.
    ilx::setShaderDirectories({root});
    ilx::ShaderCodeBuilder builder;
    builder.setDefines({"TILE_SIZE 16", "SHADING_MODEL 1", "BLEND_MODE 0"}).replace("#pragma USER_CODE", "// user");
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = builder.build("Big.frag");
        // Only the size of the last build is kept for the bytes counter.
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    fs::remove_all(root);
}
BENCHMARK(BM_Build30KbShaderWithTenIncludes)->Unit(benchmark::kMicrosecond);

} // namespace
