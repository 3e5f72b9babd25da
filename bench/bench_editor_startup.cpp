// vornix-editor's start-up as a user meets it, under Xvfb with the software renderer: from the
// process's start to its first frame showing the sample robot (the project named in
// "settings.json" reopens at start), with Mesa's on-disk shader cache cold (an empty cache
// folder each run) and warm (one filled by an earlier run). The program logs its start-up
// timeline at that frame; its milestones are the breakdown.
// The program runs from a copy laid out as the repository is (see ProgramProcess.h), so the
// build's own "settings.json" is left alone.

#include "engine/src/core/FileUtil.h"
#include "tests/gui/ProgramProcess.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using vornix::guitest::ProgramProcess;
using Clock = std::chrono::steady_clock;

const char* const kTimelineMark = "Start-up (ms since the process started):";
// Starts measured per cache state; CI's brief run (VORNIX_BENCH_QUICK) makes one.
const int kStarts = std::getenv("VORNIX_BENCH_QUICK") != nullptr ? 1 : 3;

// A folder of its own, removed with everything in it (the links, not what they lead to).
struct TemporaryFolder {
    fs::path path_ = fs::temp_directory_path() / ("vornix-startup-bench-" + std::to_string(::getpid()));
    TemporaryFolder() {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
};

struct Layout {
    TemporaryFolder folder;
    fs::path program;

    Layout() {
        program = vornix::guitest::makeProgramLayout(folder.path(), VORNIX_BENCH_EDITOR_EXE, VORNIX_BENCH_SOURCE_DIR, true);
        const fs::path project = folder.path() / "projects" / "demo";
        fs::create_directories(project.parent_path());
        fs::copy(VORNIX_BENCH_DEMO_PROJECT, project, fs::copy_options::recursive);
        ilx::writeTextFile(program.parent_path() / "settings.json", "{\"lastProjectPath\": \"" + project.string() + "\"}");
        fs::create_directories(folder.path() / "work");
    }
};

// The milestones of a timeline line: "name ms, name ms, ...".
void milestoneCounters(benchmark::State& state, const std::string& line) {
    std::string rest = line.substr(line.find(kTimelineMark) + std::string(kTimelineMark).size());
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t end = rest.find(',', at);
        if (end == std::string::npos) end = rest.size();
        const std::string item = rest.substr(at, end - at);
        const std::size_t space = item.find_last_of(' ');
        if (space != std::string::npos) {
            double ms = 0.0;
            const std::string number = item.substr(space + 1);
            if (std::from_chars(number.data(), number.data() + number.size(), ms).ec == std::errc()) {
                std::string name = item.substr(0, space);
                name.erase(0, name.find_first_not_of(' '));
                for (char& c : name) c = c == ' ' ? '_' : c;
                state.counters["at_" + name + "_ms"] = ms;
            }
        }
        at = end + 1;
    }
}

// One start: the time from the fork to the timeline line, or a negative value on failure.
double startOnce(benchmark::State& state, Layout& layout, const fs::path& shaderCache) {
    ProgramProcess editor(layout.program, {}, layout.folder.path() / "work",
                          {{"MESA_SHADER_CACHE_DIR", shaderCache.string()}, {"MESA_SHADER_CACHE_DISABLE", "false"}});
    if (!editor.started()) {
        state.SkipWithError(editor.error().c_str());
        return -1.0;
    }
    const auto [line, arrived] = editor.waitForLine(kTimelineMark, Clock::now() + std::chrono::seconds(90));
    if (line.empty() || line.find("first frame with the robot") == std::string::npos) {
        state.SkipWithError(("no first frame with the robot: " + editor.output().substr(0, 2000)).c_str());
        return -1.0;
    }
    milestoneCounters(state, line);
    return std::chrono::duration<double>(arrived - editor.startedAt()).count();
}

void BM_StartToFirstFrameWithRobotColdShaderCache(benchmark::State& state) {
    Layout layout;
    int run = 0;
    for (auto _ : state) {
        const fs::path cache = layout.folder.path() / ("cold-cache-" + std::to_string(run++));
        const double seconds = startOnce(state, layout, cache);
        if (seconds < 0.0) return;
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StartToFirstFrameWithRobotColdShaderCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kStarts);

void BM_StartToFirstFrameWithRobotWarmShaderCache(benchmark::State& state) {
    Layout layout;
    const fs::path cache = layout.folder.path() / "warm-cache";
    if (startOnce(state, layout, cache) < 0.0) return;  // fills the cache
    for (auto _ : state) {
        const double seconds = startOnce(state, layout, cache);
        if (seconds < 0.0) return;
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StartToFirstFrameWithRobotWarmShaderCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kStarts);

} // namespace
