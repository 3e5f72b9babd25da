// The command line of vornix-render-snapshot.
#include "tools/render_snapshot/SnapshotOptions.h"

#include <gtest/gtest.h>

namespace ilx {
namespace {

// One argument list sets every option. "--point-lights" is a bare flag, and spotLight, never
// mentioned, stays off.
TEST(SnapshotOptions, ReadsSizeFeaturesToneMapModeAndFiles) {
    std::string error;
    const auto options = parseSnapshotOptions({"--size", "333x197", "--features", "Shadows,SSAO,Sky", "--tonemap", "Reinhard",
                                               "--mode", "SSAO", "--output", "a.png", "--hdr", "a.hdr", "--frames", "3",
                                               "--point-lights"},
                                              error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->width, 333u);
    EXPECT_EQ(options->height, 197u);
    EXPECT_EQ(options->settings.renderFeatures, RenderSettings::Shadows | RenderSettings::SSAO | RenderSettings::Sky);
    EXPECT_EQ(options->settings.tonemap, RenderSettings::Tonemap::Reinhard);
    EXPECT_EQ(options->settings.outputMode, RenderSettings::OutputMode::SSAO);
    EXPECT_EQ(options->output, "a.png");
    EXPECT_EQ(options->hdrOutput, "a.hdr");
    EXPECT_EQ(options->frames, 3);
    EXPECT_TRUE(options->pointLights);
    EXPECT_FALSE(options->spotLight);

    // An empty list is accepted and gives the editor's feature set.
    const auto defaults = parseSnapshotOptions({}, error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->settings.renderFeatures, editorFeatures());
    // --mode and --tonemap also accept numbers; mode 13 is expected to yield the HDR output mode.
    EXPECT_EQ(parseSnapshotOptions({"--mode", "13", "--tonemap", "0"}, error)->settings.outputMode,
              RenderSettings::OutputMode::HDR);
}

// Each list must be refused with a non-empty error. The cases are a zero or missing dimension, a
// trailing x, an oversized width, an unknown feature or tonemap, mode 15, zero frames, an option
// missing its value, and an unknown option.
TEST(SnapshotOptions, RefusesBadValuesWithAMessage) {
    const std::vector<std::vector<std::string>> bad = {
        {"--size", "0x10"},    {"--size", "10"},        {"--size", "10x10x"}, {"--size", "99999x10"},
        {"--features", "Fog"}, {"--tonemap", "Sepia"},  {"--mode", "15"},     {"--frames", "0"},
        {"--output"},          {"--unknown"},
    };
    for (const auto& arguments : bad) {
        std::string error;
        // arguments[0] labels which case failed.
        EXPECT_FALSE(parseSnapshotOptions(arguments, error)) << arguments[0];
        EXPECT_FALSE(error.empty()) << arguments[0];
    }
}

} // namespace
} // namespace ilx
