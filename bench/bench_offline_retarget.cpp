// The whole offline path on the bundled take calm.bvh (59 joints, 600 frames) and the demo
// robot's configuration (31 mapped joints) with smoothing on: read each frame line, solve the
// rig's forward kinematics, queue the update, step the Robot with the take's frame time and
// write a JSON Lines record (into a buffer handed on per MiB, as the motion file writer does;
// the disk is not measured). One take per iteration, on one core; items are frames, so
// items_per_second is frames per second. The argument 0 leaves the record out, to show its
// share. (A batch of several jobs is measured with the program itself: vornix-retarget
// prints its frames per second.)
#include "engine/src/core/FileUtil.h"
#include "output/FrameRecord.h"
#include "output/OfflineRetarget.h"
#include "retarget/Robot.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <string>

namespace {

constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

struct Inputs {
    std::string take;
    std::string config;
    std::string error;
};

const Inputs& inputs() {
    static const Inputs loaded = [] {
        Inputs in;
        try {
            in.take = ilx::readTextFile(VORNIX_BENCH_TAKE);
            nlohmann::json config = nlohmann::json::parse(ilx::readTextFile(VORNIX_BENCH_CONFIG));
            config["dataSmooth"] = true;
            in.config = config.dump();
        } catch (const std::exception& e) {
            in.error = e.what();
        }
        return in;
    }();
    return loaded;
}

void BM_OfflineRetargetTake(benchmark::State& state) {
    const bool writeRecord = state.range(0) != 0;
    const Inputs& in = inputs();
    if (!in.error.empty()) {
        state.SkipWithError(in.error.c_str());
        return;
    }
    std::string record;
    std::string jsonLines;
    const oru::OfflineRecordSink sink = [&](const oru::Robot& robot, int64_t, double, std::string&) {
        if (writeRecord) {
            oru::serializeFrame(robot, record, true);
            // As the motion file writer buffers its text: handed on (here dropped) per MiB.
            if (jsonLines.size() >= kFlushBytes) {
                benchmark::DoNotOptimize(jsonLines.data());
                jsonLines.clear();
            }
            jsonLines += record;
            jsonLines += '\n';
        }
        return true;
    };
    int64_t frames = 0;
    for (auto _ : state) {
        const oru::OfflineTakeResult result = oru::retargetBvhText(in.take, in.config, {}, sink);
        if (!result.ok) {
            state.SkipWithError(result.error.c_str());
            return;
        }
        frames += result.recordCount;
        benchmark::DoNotOptimize(jsonLines.data());
    }
    state.SetItemsProcessed(frames);
    state.SetLabel(writeRecord ? "JSON Lines record" : "no record");
}
BENCHMARK(BM_OfflineRetargetTake)->ArgName("record")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
