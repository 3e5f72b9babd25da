// The motion recorder on the editor's thread: the work a captured frame costs beyond building
// its record (serializeFrame), with and without the datagram; the heap over a 10-minute take at
// 90 frames per second; and how long Stop holds the caller and how long the save takes on the
// disk thread (the whole take written as fast as it goes). Takes go to a scratch folder under the system's temporary folder (or
// VORNIX_BENCH_TAKE_DIR); the demo robot's configuration with smoothing on.
//
// The take's length is 54000 frames (10 minutes, about 1.2 GB with smoothing on) and the paced
// run 900 frames; VORNIX_BENCH_SHORT_TAKE=1 (CI) makes them 5400 and 90.
#include "output/FrameRecord.h"
#include "output/MotionRecorder.h"
#include "output/TakeRecovery.h"
#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

std::filesystem::path scratchFolder(const std::string& name) {
    const char* root = std::getenv("VORNIX_BENCH_TAKE_DIR");
    std::filesystem::path folder = (root != nullptr ? std::filesystem::path(root) : std::filesystem::temp_directory_path()) /
                                   ("vornix_bench_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The demo robot after a few steps of a whole avatar pose, smoothing on: every joint object of
// the record is written.
std::unique_ptr<oru::Robot> solvedDemoRobot() {
    std::ifstream in(VORNIX_BENCH_CONFIG);
    nlohmann::json config = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    if (config.is_discarded())
        return nullptr;
    config["dataSmooth"] = true;
    auto robot = std::make_unique<oru::Robot>();
    if (!robot->loadConfig(config.dump().c_str()))
        return nullptr;
    for (int frame = 0; frame < 3; ++frame) {
        oru::AvatarFrameRecord avatar;
        for (int tag = 0; tag < oru::kAvatarBoneCount; ++tag) {
            const float t = 0.37f * float(tag + 1) + 0.1f * float(frame);
            const glm::quat rotation =
                glm::normalize(glm::quat(std::cos(t), 0.3f * std::sin(t), -0.5f * std::sin(t), 0.8f * std::sin(t)));
            oru::AvatarJointRecord& joint = avatar.joints[tag];
            joint.localRotation = {rotation.x, rotation.y, rotation.z, rotation.w};
            joint.globalRotation = joint.localRotation;
            joint.localPositionCm = {1.0f * float(tag), -13.7f * t, 5.0f + 0.1f * t};
            avatar.present[tag] = true;
        }
        robot->queueAvatarFrame(avatar);
        robot->step(1.0f / 90.0f);
    }
    return robot;
}

// A UDP port on 127.0.0.1 that takes the datagrams and never reads them (the system drops
// what does not fit), as a robot controller that lags.
class SilentReceiver {
public:
    SilentReceiver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentReceiver() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

double percentileUs(std::vector<double> samplesUs, double fraction) {
    if (samplesUs.empty())
        return 0.0;
    const std::size_t index = std::min(samplesUs.size() - 1, static_cast<std::size_t>(fraction * double(samplesUs.size())));
    std::nth_element(samplesUs.begin(), samplesUs.begin() + static_cast<std::ptrdiff_t>(index), samplesUs.end());
    return samplesUs[index];
}

double microsecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
}

// Per frame, 900 frames: capture() as a whole and serializeFrame alone, timed frame by frame;
// the counters give the recorder's own share ("beyond_record_*": per frame, capture minus a
// warm record of the same frame). Back to back (paced:0) it is the work itself; at the
// editor's pace (paced:1, 90 frames per second) every frame also starts with caches that the
// rest of the machine has had 11 ms to take over.
void BM_RecorderFrame(benchmark::State& state) {
    const bool withDatagram = state.range(0) != 0;
    const bool paced = state.range(1) != 0;
    const std::unique_ptr<oru::Robot> robot = solvedDemoRobot();
    if (!robot) {
        state.SkipWithError("configuration not loaded");
        return;
    }
    const std::filesystem::path folder = scratchFolder("frame");
    SilentReceiver receiver;
    oru::MotionRecorderOptions options;
    options.destinationPort = receiver.port();
    std::vector<double> captureUs;
    std::vector<double> recordUs;
    std::vector<double> beyondUs;  // per frame: capture minus that frame's record
    std::string record;
    std::uint64_t mappedFrames = 0;
    {
        oru::MotionRecorder recorder(options);
        recorder.setSendDatagrams(withDatagram);
        std::string error;
        if (!recorder.start(folder, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        SteadyClock::time_point due = SteadyClock::now();
        for (auto _ : state) {
            if (paced) {
                due += std::chrono::nanoseconds(11111112);
                std::this_thread::sleep_until(due);
            }
            // The record once to warm the caches after the sleep, once timed, as capture()
            // then builds it a third time.
            oru::serializeFrame(*robot, record, false);
            SteadyClock::time_point start = SteadyClock::now();
            oru::serializeFrame(*robot, record, false);
            recordUs.push_back(microsecondsSince(start));
            start = SteadyClock::now();
            recorder.capture(*robot);
            captureUs.push_back(microsecondsSince(start));
            beyondUs.push_back(captureUs.back() - recordUs.back());
            benchmark::DoNotOptimize(record.data());
        }
        mappedFrames = recorder.status().mappedFrames;
        recorder.stop();
    }
    const double recordMedianUs = percentileUs(recordUs, 0.5);
    state.counters["record_median_us"] = recordMedianUs;
    state.counters["capture_median_us"] = percentileUs(captureUs, 0.5);
    state.counters["capture_p99_us"] = percentileUs(captureUs, 0.99);
    state.counters["beyond_record_median_us"] = percentileUs(beyondUs, 0.5);
    state.counters["beyond_record_p99_us"] = percentileUs(beyondUs, 0.99);
    state.counters["record_bytes"] = double(record.size());
    // Frames copied into the JSON part's prepared pages; the others were written.
    state.counters["mapped_frames"] = double(mappedFrames);
    std::filesystem::remove_all(folder);
}
bool shortRun() {
    const char* shortTake = std::getenv("VORNIX_BENCH_SHORT_TAKE");
    return shortTake != nullptr && std::string(shortTake) == "1";
}

BENCHMARK(BM_RecorderFrame)
    ->ArgNames({"datagram", "paced"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(shortRun() ? 90 : 900)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A whole take: the heap in use before the start and after the last frame (growth must stay
// flat, nothing is held per frame), the time stop() holds its caller, the time until the
// take is saved (the last sync and the renames, on the disk thread), and the time recovery
// takes to mend the same take left by a crash.
void BM_RecorderTenMinuteTake(benchmark::State& state) {
    const int frames = state.range(0);
    const std::unique_ptr<oru::Robot> robot = solvedDemoRobot();
    if (!robot) {
        state.SkipWithError("configuration not loaded");
        return;
    }
    for (auto _ : state) {
        const std::filesystem::path folder = scratchFolder("take");
        oru::MotionRecorder recorder;
        recorder.setSendDatagrams(false);
        std::string error;
        if (!recorder.start(folder, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        recorder.capture(*robot);  // the first frame's own allocations (header names, buffers)
        const std::size_t heapBefore = mallinfo2().uordblks;
        std::size_t heapPeak = heapBefore;
        for (int frame = 1; frame < frames; ++frame) {
            recorder.capture(*robot);
            if (frame % 900 == 0)
                heapPeak = std::max(heapPeak, mallinfo2().uordblks);
        }
        const std::size_t heapAfter = mallinfo2().uordblks;
        const std::uint64_t bytes = recorder.status().bytesWritten;
        // What a crash now would leave: copies of the parts (the originals stay locked by
        // the live take), mended below.
        const std::filesystem::path crashed = scratchFolder("crashed");
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::filesystem::copy_file(entry.path(), crashed / entry.path().filename());
            // On the disk, as the disk thread keeps a live part: recovery's own sync then
            // writes only what it changes.
            const int copy = ::open((crashed / entry.path().filename()).c_str(), O_RDONLY | O_CLOEXEC);
            ::fsync(copy);
            ::close(copy);
        }
        const SteadyClock::time_point stopStart = SteadyClock::now();
        recorder.stop();
        const double stopCallUs = microsecondsSince(stopStart);
        recorder.waitForSaves();
        const double savedMs = microsecondsSince(stopStart) / 1000.0;
        const std::vector<oru::SavedTake> saved = recorder.takeSavedTakes();
        if (saved.size() != 1 || !saved[0].error.empty() || saved[0].frameCount != std::uint64_t(frames))
            state.SkipWithError("the take was not saved whole");
        const SteadyClock::time_point recoveryStart = SteadyClock::now();
        const std::vector<oru::RecoveredTake> recovered = oru::recoverTakeParts(crashed);
        const double recoveryMs = microsecondsSince(recoveryStart) / 1000.0;
        if (recovered.size() != 1 || recovered[0].frameCount != std::uint64_t(frames))
            state.SkipWithError("the crashed take was not recovered whole");
        std::filesystem::remove_all(crashed);
        state.counters["recovery_ms"] = recoveryMs;
        state.counters["frames"] = frames;
        state.counters["take_MB"] = double(bytes) / 1e6;
        state.counters["heap_growth_kB"] = (double(heapAfter) - double(heapBefore)) / 1e3;
        state.counters["heap_peak_growth_kB"] = (double(heapPeak) - double(heapBefore)) / 1e3;
        state.counters["stop_call_us"] = stopCallUs;
        state.counters["stop_to_saved_ms"] = savedMs;
        std::filesystem::remove_all(folder);
    }
}

BENCHMARK(BM_RecorderTenMinuteTake)->Arg(shortRun() ? 5400 : 54000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
