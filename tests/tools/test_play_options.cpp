#include "tools/play/PlayOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oru::play {
namespace {

// Send n goes out n periods after the start on a 64-bit nanosecond clock: a rate so low that
// the period leaves that clock would send everything at once.
TEST(PlayOptions, RateKeepsEverySendTimeOnTheClock) {
    const struct {
        const char* rate;
        bool accepted;
    } cases[] = {{"90", true},     {"0.001", true},  {"10000", true}, {"0.0009", false}, {"1e-300", false},
                 {"0", false},     {"-90", false},   {"10001", false}, {"inf", false},   {"fast", false}};
    for (const auto& c : cases) {
        const std::vector<const char*> argv = {"vornix-play", "take.jsonl", "--rate", c.rate};
        std::string error;
        bool help = false;
        const auto options = parsePlayOptions(static_cast<int>(argv.size()), argv.data(), error, help);
        EXPECT_EQ(options.has_value(), c.accepted) << c.rate << ": " << error;
        if (options) {
            EXPECT_EQ(options->rateHz, std::stod(c.rate));
        }
    }
}

} // namespace
} // namespace oru::play
