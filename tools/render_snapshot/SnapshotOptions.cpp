/*
 * Turns the tool's command-line arguments into SnapshotOptions by walking them in order, one
 * switch at a time. Features, tone maps and output modes are looked up in name tables: features
 * become RenderSettings bits, while the other two become enum values taken from the table
 * position. The features start at the editor set, and every later switch overwrites whatever an
 * earlier one set. The first bad argument stops parsing, fills `error` and yields nothing.
 */
#include "tools/render_snapshot/SnapshotOptions.h"

#include <array>
#include <charconv>
#include <string_view>

namespace ilx {

namespace {

// Each name is matched exactly and case-sensitively against one comma-separated item of
// --features.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 9> featureNames{{
    {"Shadows", RenderSettings::Shadows}, {"GlobalIllumination", RenderSettings::GlobalIllumination},
    {"IBL", RenderSettings::IBL}, {"SSAO", RenderSettings::SSAO}, {"SSR", RenderSettings::SSR},
    {"Bloom", RenderSettings::Bloom}, {"FXAA", RenderSettings::FXAA}, {"Vignette", RenderSettings::Vignette},
    {"Sky", RenderSettings::Sky},
}};
// The position of a name becomes the Tonemap value through the cast in parseSnapshotOptions, so
// the order here matters. `modeNames` works the same way for OutputMode.
constexpr std::array<std::string_view, 5> tonemapNames{"Clamp", "ACES", "Filmic", "Reinhard", "Uncharted"};
constexpr std::array<std::string_view, 15> modeNames{"Depth",      "Emissive",    "BaseColor",   "Normal",
                                                     "Metallic",   "Roughness",   "AmbientOcclusion",
                                                     "SSAO",       "BrightColor", "Reflections", "Accum",
                                                     "Reveal",     "LightHeatmap", "HDR",        "FinalImage"};

// Succeeds only if the whole text is a number with no range error. "12", for example, passes,
// while "12x", "" and an out-of-range value fail. For unsigned T a leading '-' also fails.
template <typename T>
bool parseNumber(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end;
}

// Tries the names first, then a plain index below N. For tone maps, "Reinhard" and "3" both give
// 3, while "5" gives nothing.
template <std::size_t N>
std::optional<std::uint32_t> indexOf(const std::array<std::string_view, N>& names, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text) return static_cast<std::uint32_t>(i);
    }
    std::uint32_t number = 0;
    if (parseNumber(text, number) && number < N) return number;
    return std::nullopt;
}

// "editor" and "none" are only recognised as the whole argument. Anything else is a
// comma-separated list of names whose bits are ORed together, so a repeated name is harmless. An
// empty argument yields 0, but an empty item between commas, as in "SSAO,,Bloom", fails.
std::optional<std::uint32_t> parseFeatures(std::string_view text) {
    if (text == "editor") return editorFeatures();
    if (text == "none") return 0u;
    std::uint32_t features = 0;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view name = text.substr(0, comma);
        bool found = false;
        for (const auto& [featureName, bit] : featureNames) {
            if (featureName == name) {
                features |= bit;
                found = true;
            }
        }
        if (!found) return std::nullopt;
        // A trailing comma leaves the text empty and ends the loop, so "SSAO," is accepted as SSAO
        // alone.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return features;
}

} // namespace

std::uint32_t editorFeatures() {
    return RenderSettings::Shadows | RenderSettings::IBL | RenderSettings::SSAO | RenderSettings::Bloom |
           RenderSettings::FXAA | RenderSettings::Sky;
}

std::string snapshotUsage() {
    return "usage: vornix-render-snapshot [options]\n"
           "Renders the renderer's fixed scene to a PNG file.\n"
           "  --size WxH          image size in pixels (default 1280x720)\n"
           "  --features LIST     comma-separated Shadows,GlobalIllumination,IBL,SSAO,SSR,Bloom,FXAA,\n"
           "                      Vignette,Sky; 'editor' (default) or 'none'\n"
           "  --tonemap NAME      Clamp, ACES (default), Filmic, Reinhard or Uncharted\n"
           "  --mode NAME         output mode: Depth ... HDR, FinalImage (default)\n"
           "  --output FILE       PNG file (default snapshot.png)\n"
           "  --hdr FILE          also write the HDR colour as a Radiance .hdr file\n"
           "  --point-lights      add two point lights\n"
           "  --spot-light        add a spot light\n"
           "  --frames N          frames rendered before the one written (default 1)\n"
           "  --help              this text\n";
}

// Option values can be read one at a time as they are met, because `value` advances `i` past each
// value it consumes. --help only sets a flag and parsing goes on, so a later bad argument still
// fails.
std::optional<SnapshotOptions> parseSnapshotOptions(const std::vector<std::string>& arguments, std::string& error) {
    SnapshotOptions options;
    options.settings.renderFeatures = editorFeatures();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next argument as the value even if it starts with "--". For example, "--output
        // --help" sets `output` to "--help".
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= arguments.size()) {
                error = argument + " needs a value";
                return std::nullopt;
            }
            // The view points into `arguments`. Values that are kept are copied into std::string
            // below.
            return std::string_view(arguments[++i]);
        };
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--point-lights") {
            options.pointLights = true;
        } else if (argument == "--spot-light") {
            options.spotLight = true;
        } else if (argument == "--size") {
            const auto text = value();
            if (!text) return std::nullopt;
            const std::size_t x = text->find('x');
            // Splits at the first 'x': "1920x1080" gives 1920 and 1080, while "640x", "x480" and
            // "640x480x2" fail. The bound of 8192 keeps both sides within int for the PNG writer.
            if (x == std::string_view::npos || !parseNumber(text->substr(0, x), options.width) ||
                !parseNumber(text->substr(x + 1), options.height) || options.width == 0 || options.height == 0 ||
                options.width > 8192 || options.height > 8192) {
                error = "--size takes WxH, each 1 to 8192: " + std::string(*text);
                return std::nullopt;
            }
        } else if (argument == "--features") {
            const auto text = value();
            if (!text) return std::nullopt;
            const auto features = parseFeatures(*text);
            if (!features) {
                error = "unknown feature in " + std::string(*text);
                return std::nullopt;
            }
            // Replaces the feature set instead of adding to it, so "--features SSAO" turns off the
            // editor defaults.
            options.settings.renderFeatures = *features;
        } else if (argument == "--tonemap") {
            const auto text = value();
            if (!text) return std::nullopt;
            const auto index = indexOf(tonemapNames, *text);
            if (!index) {
                error = "unknown tone map " + std::string(*text);
                return std::nullopt;
            }
            options.settings.tonemap = static_cast<RenderSettings::Tonemap>(*index);
        } else if (argument == "--mode") {
            const auto text = value();
            if (!text) return std::nullopt;
            const auto index = indexOf(modeNames, *text);
            if (!index) {
                error = "unknown output mode " + std::string(*text);
                return std::nullopt;
            }
            options.settings.outputMode = static_cast<RenderSettings::OutputMode>(*index);
        } else if (argument == "--output") {
            const auto text = value();
            if (!text) return std::nullopt;
            options.output = std::string(*text);
        } else if (argument == "--hdr") {
            const auto text = value();
            if (!text) return std::nullopt;
            options.hdrOutput = std::string(*text);
        } else if (argument == "--frames") {
            const auto text = value();
            if (!text) return std::nullopt;
            // `frames` is an int, so "-3" parses and is then rejected by the range check.
            if (!parseNumber(*text, options.frames) || options.frames < 1 || options.frames > 1000) {
                error = "--frames takes 1 to 1000: " + std::string(*text);
                return std::nullopt;
            }
        } else {
            error = "unknown option " + argument;
            return std::nullopt;
        }
    }
    return options;
}

} // namespace ilx
