/*
 * Tests the replay server's input checks: parseBvhClip must reject a BVH frame time that the
 * steady frame clock cannot hold, and parseReplayOptions must keep --rate within a thousandfold of
 * 1.
 */
#include "tools/replay_server/BvhClip.h"
#include "tools/replay_server/ReplayOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oru::replay {
namespace {

// A one-joint BVH clip with three position channels and one frame, its Frame Time line set to the
// given text.
std::string clipWithFrameTime(const std::string& frameTime) {
    return "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 3 Xposition Yposition Zposition\n"
           "  End Site\n  {\n    OFFSET 0 1 0\n  }\n}\nMOTION\nFrames: 1\nFrame Time: " +
           frameTime + "\n0 1 2\n";
}

// The frame time becomes the steady clock's frame interval: one that vanishes would play
// frames back to back without end, one beyond the clock's range is undefined.
TEST(ReplayClip, FrameTimeMustFitTheFrameClock) {
    // Accepted frame times run from 1e-6 to 60 s: 9e-7 and 61 fail, as do zero, negatives and
    // text.
    const struct {
        const char* frameTime;
        bool accepted;
    } cases[] = {
        {"0.0083333", true}, {"1e-6", true},  {"60", true},   {"0", false},      {"-0.01", false},
        {"1e-300", false},   {"9e-7", false}, {"61", false},  {"1e300", false},  {"soon", false},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto clip = parseBvhClip(clipWithFrameTime(c.frameTime), error);
        EXPECT_EQ(clip.has_value(), c.accepted) << c.frameTime << ": " << error;
        if (!c.accepted) {
            EXPECT_NE(error.find("bad frame time"), std::string::npos) << error;
        }
    }
}

// Accepted rates run from 0.001 to 1000; 0.0009 and 1001 fail, as do zero, negatives and text.
TEST(ReplayOptions, RateStaysWithinAThousandfoldEitherWay) {
    const struct {
        const char* rate;
        bool accepted;
    } cases[] = {{"1", true}, {"0.001", true}, {"1000", true}, {"0", false}, {"0.0009", false},
                 {"1e-300", false}, {"1001", false}, {"-1", false}, {"fast", false}};
    for (const auto& c : cases) {
        const std::vector<const char*> argv = {"vornix-replay", "--rate", c.rate, "clip.bvh"};
        std::string error;
        bool help = false;
        const auto options = parseReplayOptions(static_cast<int>(argv.size()), argv.data(), error, help);
        EXPECT_EQ(options.has_value(), c.accepted) << c.rate << ": " << error;
    }
}

} // namespace
} // namespace oru::replay
