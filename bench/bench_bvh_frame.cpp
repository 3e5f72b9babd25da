// Cost of one avatar update in the mocap link: read one frame line of a 59-joint skeleton
// (position and rotation channels on every joint) and solve its forward kinematics.

#include "mocap/lumivo/AvatarRig.h"
#include "mocap/lumivo/BvhFrameParser.h"
#include "mocap/lumivo/BvhHeaderParser.h"
#include "retarget/SkeletonTables.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

namespace {

// The avatar table's own skeleton, six channels per joint, fingers and all.
std::string avatarHeader() {
    std::string text = "HIERARCHY\n";
    // Parent of every table joint, as the link's standard hierarchy has it.
    const int parents[oru::kAvatarBoneCount] = {
        -1, 0, 1, 2, 0, 4, 5, 0, 7, 8, 9, 10, 11, 9, 13, 14, 15, 16, 17, 18, 16, 20, 21, 22, 16, 24, 25, 26, 16, 28,
        29, 30, 16, 32, 33, 34, 9, 36, 37, 38, 39, 40, 41, 39, 43, 44, 45, 39, 47, 48, 49, 39, 51, 52, 53, 39, 55, 56, 57};
    std::vector<int> open; // joints whose block is open
    for (int j = 0; j < oru::kAvatarBoneCount; ++j) {
        while (!open.empty() && open.back() != parents[j]) {
            text += "}\n";
            open.pop_back();
        }
        text += (j == 0 ? "ROOT " : "JOINT ") + std::string(oru::kAvatarBoneNames[static_cast<std::size_t>(j)]) + "\n{\n";
        text += "OFFSET 1.5 10.25 -0.75\nCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n";
        open.push_back(j);
    }
    while (!open.empty()) {
        text += "}\n";
        open.pop_back();
    }
    text += "MOTION\nFrames: 1\nFrame Time: 0.011111\n";
    return text;
}

std::string frameLine(std::size_t valueCount) {
    std::string line;
    char buffer[32];
    for (std::size_t i = 0; i < valueCount; ++i) {
        const double value = -170.0 + static_cast<double>((i * 37) % 340) + 0.123456;
        line.append(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr);
        line.push_back(' ');
    }
    return line;
}

void BM_ParseAndSolveFrame(benchmark::State& state) {
    const lumivo::BvhHeaderResult header = lumivo::parseBvhHeader(avatarHeader());
    if (header.errorCode != 0) {
        state.SkipWithError(header.errorText.c_str());
        return;
    }
    lumivo::AvatarRig rig(header.skeleton);
    const std::string line = frameLine(header.skeleton.valueCount);
    std::vector<double> values;
    lumivo::AvatarFrame frame;
    for (auto _ : state) {
        if (lumivo::parseFrameLine(line, header.skeleton.valueCount, values) != 0) {
            state.SkipWithError("frame line refused");
            return;
        }
        rig.solve(values, frame);
        benchmark::DoNotOptimize(frame);
    }
    state.SetLabel(std::to_string(header.skeleton.valueCount) + " values");
}
BENCHMARK(BM_ParseAndSolveFrame)->Unit(benchmark::kMicrosecond);

} // namespace
