// Where the time of an atomic rewrite of a 14 KB "retarget.json" goes, phase by phase, on the
// disk the projects live on (a folder beside this program's working directory): the checks
// before it (access, stat), creating the temporary, writing, setting its mode, syncing its
// data (fsync or fdatasync: first argument 0 or 1), closing, renaming it over the target and
// syncing the folder (which only makes the new name survive a power loss; second argument 1,
// or 0 to leave it out). Counters: median and 99th
// percentile of each phase and of the whole, microseconds. BM_WriteTextFile times
// ilx::writeTextFile itself.
#include "engine/src/core/FileUtil.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A retarget file's worth of JSON text.
std::string text14KB() {
    std::string text = "{\"retargetJoints\": [";
    for (int i = 0; text.size() < 14 * 1024; ++i)
        text += std::string(i ? ", " : "") + "{\"rawJoint\": " + std::to_string(i % 64) +
                ", \"retargetJoint\": \"joint_" + std::to_string(i) + "\", \"offset\": 0.0, \"sign\": 1}";
    return text + "]}";
}

// A fresh folder on the projects' disk, removed at the end.
struct BenchFolder {
    fs::path path = fs::current_path() / ("bench_atomic_write." + std::to_string(::getpid()));
    BenchFolder() { fs::create_directories(path); }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void addPercentiles(benchmark::State& state, const std::string& name, std::vector<double> samplesUs) {
    if (samplesUs.empty()) return;
    std::sort(samplesUs.begin(), samplesUs.end());
    const auto at = [&](double fraction) {
        return samplesUs[std::min(samplesUs.size() - 1, std::size_t(fraction * double(samplesUs.size())))];
    };
    state.counters[name + "_p50_us"] = at(0.5);
    state.counters[name + "_p99_us"] = at(0.99);
}

enum Phase { kChecks, kCreate, kWrite, kMode, kSync, kClose, kRename, kFolderSync, kPhaseCount };
constexpr std::array<const char*, kPhaseCount> kPhaseNames = {"checks", "create", "write", "chmod",
                                                              "sync", "close", "rename", "dirsync"};

void BM_AtomicWritePhases(benchmark::State& state) {
    const bool dataOnly = state.range(0) != 0;
    const bool folderSync = state.range(1) != 0;
    BenchFolder folder;
    const fs::path target = folder.path / "retarget.json";
    const std::string text = text14KB();
    std::array<std::vector<double>, kPhaseCount> phasesUs;
    std::vector<double> totalUs;
    for (auto _ : state) {
        std::array<Clock::time_point, kPhaseCount + 1> at;
        at[0] = Clock::now();
        struct stat previous {};
        const bool refused = ::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0;
        const mode_t mode = ::stat(target.c_str(), &previous) == 0 ? (previous.st_mode & 07777) : 0644;
        at[kCreate] = Clock::now();
        std::string pattern = target.string() + ".tmp-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        at[kWrite] = Clock::now();
        const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        at[kMode] = Clock::now();
        const bool moded = ::fchmod(fd, mode) == 0;
        at[kSync] = Clock::now();
        const bool synced = (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0;
        at[kClose] = Clock::now();
        const bool closed = ::close(fd) == 0;
        at[kRename] = Clock::now();
        const bool renamed = std::rename(pattern.c_str(), target.c_str()) == 0;
        at[kFolderSync] = Clock::now();
        bool folderSynced = true;
        if (folderSync) {
            const int folderFd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            folderSynced = folderFd >= 0 && ::fsync(folderFd) == 0;
            if (folderFd >= 0) ::close(folderFd);
        }
        at[kPhaseCount] = Clock::now();
        if (refused || !written || !moded || !synced || !closed || !renamed || !folderSynced) {
            state.SkipWithError("a phase of the write failed");
            return;
        }
        for (int phase = 0; phase < kPhaseCount; ++phase)
            phasesUs[phase].push_back(std::chrono::duration<double, std::micro>(at[phase + 1] - at[phase]).count());
        totalUs.push_back(std::chrono::duration<double, std::micro>(at[kPhaseCount] - at[0]).count());
    }
    for (int phase = 0; phase < kPhaseCount; ++phase) addPercentiles(state, kPhaseNames[phase], phasesUs[phase]);
    addPercentiles(state, "total", totalUs);
}
BENCHMARK(BM_AtomicWritePhases)
    ->ArgNames({"fdatasync", "dirsync"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_WriteTextFile(benchmark::State& state) {
    BenchFolder folder;
    const fs::path target = folder.path / "retarget.json";
    const std::string text = text14KB();
    std::vector<double> samplesUs;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ilx::writeTextFile(target, text);
        samplesUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    addPercentiles(state, "write", samplesUs);
}
BENCHMARK(BM_WriteTextFile)->Unit(benchmark::kMicrosecond);

} // namespace
