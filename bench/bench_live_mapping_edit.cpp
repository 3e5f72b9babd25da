// Edit to first datagram solved with it: a running stream (the replay server playing a
// bundled clip into the streaming worker, the demo robot's mappings plus one edited joint)
// gets a mapping edit as the editor makes it (the mapping list posted to the worker, then
// "retarget.json" written); the time runs until the first datagram carrying the edited value
// arrives at the controller's socket. Arguments: extra milliseconds the write is made to take
// (a slow disk), which must not delay the stream; the mocap source's rate in frames per second
// (the clip's own 60, played slower or faster): an edit goes out at the next 90 Hz send
// whether or not a new avatar update has come in, so the source's rate should not show in the
// figure. Figures: mean (the reported time), p50 and max over the iterations, milliseconds.
#include "engine/src/core/FileUtil.h"
#include "output/PreviewWorker.h"
#include "output/StreamingTestSupport.h"
#include "retarget/RetargetConfig.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using oru::test::SteadyClock;
using namespace std::chrono_literals;

constexpr const char* kEditedJoint = "bench_edited_joint";

// The edited joint's value in a datagram, when it has one.
std::optional<double> editedValue(const std::string& payload) {
    const nlohmann::json record = nlohmann::json::parse(payload, nullptr, false);
    if (!record.is_object() || !record.contains("joint_positions")) return std::nullopt;
    const auto& joints = record["joint_positions"];
    if (!joints.is_object() || !joints.contains(kEditedJoint)) return std::nullopt;
    return joints[kEditedJoint].get<double>();
}

void BM_EditToFirstDatagram(benchmark::State& state) {
    const auto slowWrite = std::chrono::milliseconds(state.range(0));
    const std::string rate = std::to_string(double(state.range(1)) / 60.0);
    oru::test::ReplayServerProcess server({"--rate", rate, std::string(VORNIX_CLIPS_DIR) + "/calm.bvh"});
    if (!server.ready()) {
        state.SkipWithError("the replay server did not start");
        return;
    }
    oru::test::TemporaryFolder project;
    const std::filesystem::path configPath = project.path() / "retarget.json";
    oru::RetargetConfig config;
    std::string error;
    if (!oru::readRetargetConfig(ilx::readTextFile(VORNIX_DEMO_CONFIG), config, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    oru::JointMapping edited;
    edited.rawJoint = 64;  // no source: the value is the offset, exactly
    edited.retargetJoint = kEditedJoint;
    edited.useSpeedLimit = false;
    config.retargetJoints.push_back(edited);
    config.urdfJointNames.push_back(kEditedJoint);
    ilx::writeTextFile(configPath, oru::writeRetargetConfig(config));

    oru::test::UdpReceiver receiver;
    oru::PreviewWorkerOptions options;
    options.destinationPort = receiver.port();
    oru::PreviewWorker worker(options);
    oru::MocapConnectionOptions connection;
    connection.tcpPort = server.tcpPort();
    if (!worker.start(connection, configPath, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Streaming with avatar data: the edited joint is in the records.
    const SteadyClock::time_point ready = SteadyClock::now() + 10s;
    bool streaming = false;
    while (!streaming && SteadyClock::now() < ready)
        if (const auto datagram = receiver.receive(ready)) streaming = editedValue(datagram->payload).has_value();
    if (!streaming) {
        state.SkipWithError("no records with joints arrived");
        return;
    }

    std::vector<double> latenciesMs;
    float offsetDeg = 0.0f;
    for (auto _ : state) {
        offsetDeg = offsetDeg == 0.0f ? 10.0f : 0.0f;
        const double targetRad = double(offsetDeg * 0.017453292f);
        config.retargetJoints.back().offset = offsetDeg;
        receiver.drain();
        // The controller's side, on its own thread so the write's time cannot hide in it.
        std::atomic<bool> seen{false};
        SteadyClock::time_point arrival;
        std::thread controller([&] {
            const SteadyClock::time_point deadline = SteadyClock::now() + 2s;
            while (const auto datagram = receiver.receive(deadline)) {
                const std::optional<double> value = editedValue(datagram->payload);
                if (value && std::abs(*value - targetRad) < 1e-6) {
                    arrival = datagram->arrival;
                    seen = true;
                    return;
                }
            }
        });
        const SteadyClock::time_point edit = SteadyClock::now();
        worker.postMappings(configPath, config.retargetJoints);  // the editor posts, then writes
        ilx::writeTextFile(configPath, oru::writeRetargetConfig(config));
        std::this_thread::sleep_for(slowWrite);
        controller.join();
        if (!seen) {
            state.SkipWithError("the edit never reached the stream");
            break;
        }
        const double seconds = std::chrono::duration<double>(arrival - edit).count();
        state.SetIterationTime(seconds);
        latenciesMs.push_back(seconds * 1e3);
    }
    worker.stop();
    worker.wait();
    if (latenciesMs.empty()) return;
    std::sort(latenciesMs.begin(), latenciesMs.end());
    state.counters["p50_ms"] = latenciesMs[latenciesMs.size() / 2];
    state.counters["max_ms"] = latenciesMs.back();
}
BENCHMARK(BM_EditToFirstDatagram)
    ->ArgNames({"slow_write_ms", "source_hz"})
    ->Args({0, 30})
    ->Args({0, 60})
    ->Args({20, 60})
    ->Args({0, 120})
    ->Args({20, 120})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace
