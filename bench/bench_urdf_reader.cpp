// The robot description reader alone: the 40-link benchmark robot from its file, and a
// 10,000-link chain (the most the reader takes) from memory.
#include "robot/UrdfReader.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

// Each iteration reads and parses the description file anew, so the figure includes the file
// access; a failed read skips the benchmark with the reader's message.
void BM_ReadUrdf40LinkRobot(benchmark::State& state) {
    for (auto _ : state) {
        oru::UrdfModel model;
        std::string error;
        if (!oru::readUrdfFile(VORNIX_BENCH_ROBOT_URDF, model, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Marking the bodies' storage as used keeps the parsed model from being optimised away.
        benchmark::DoNotOptimize(model.bodies.data());
    }
}
BENCHMARK(BM_ReadUrdf40LinkRobot)->Unit(benchmark::kMillisecond);

void BM_ReadUrdf10000LinkChain(benchmark::State& state) {
    // The text is built once, outside the timed loop: kUrdfMaxLinks box links, then joints 1 to
    // kUrdfMaxLinks-1, each hanging l{i} from l{i-1}, so the links form one unbranched chain.
    std::string text = "<robot name=\"chain\">\n";
    for (std::size_t i = 0; i < oru::kUrdfMaxLinks; ++i)
        text += fmt::format("<link name=\"l{}\"><visual><geometry><box size=\"0.1 0.1 0.1\"/></geometry></visual></link>\n", i);
    for (std::size_t i = 1; i < oru::kUrdfMaxLinks; ++i)
        text += fmt::format("<joint name=\"j{}\" type=\"revolute\"><parent link=\"l{}\"/><child link=\"l{}\"/>"
                            "<origin xyz=\"0 0 0.01\" rpy=\"0 0.1 0\"/><axis xyz=\"0 1 0\"/>"
                            "<limit lower=\"-1\" upper=\"1\"/></joint>\n",
                            i, i - 1, i);
    text += "</robot>\n";
    for (auto _ : state) {
        oru::UrdfModel model;
        std::string error;
        if (!oru::readUrdfText(text, "chain.urdf", model, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(model.bodies.data());
    }
    // Reports the generated text's size, to relate the time to the input bytes.
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadUrdf10000LinkChain)->Unit(benchmark::kMillisecond);

} // namespace
