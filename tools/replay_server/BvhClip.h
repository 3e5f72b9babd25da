#pragma once

#include <glm/vec3.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oru::replay {

// One motion channel of a BVH joint, in the file's own terms.
enum class BvhChannel { Xposition, Yposition, Zposition, Xrotation, Yrotation, Zrotation };

// The frame times a clip may have, seconds.
inline constexpr double kMinFrameTimeS = 1e-6;
inline constexpr double kMaxFrameTimeS = 60.0;

// One joint of a BVH hierarchy (End Sites are not joints).
struct BvhJoint {
    std::string name;
    int parent = -1;                   // index into BvhClip::joints, -1 for a root
    glm::dvec3 offset{0.0};            // from the parent joint, in the file's unit
    std::vector<BvhChannel> channels;  // in the order the frame lines give their values
    int firstChannel = 0;              // index of the joint's first value in a frame line
};

// A BVH file as the replay server streams it: the header as text, the frames as the lines
// the file gives, and enough of the hierarchy to check what a client computes from them.
struct BvhClip {
    std::string headerText;   // "HIERARCHY" to the "Frame Time:" line, each line ended by "\n"
    std::string hierarchyText;  // "HIERARCHY" up to (without) the "MOTION" line
    std::vector<BvhJoint> joints;  // in file order (depth first)
    int channelCount = 0;          // values in each frame line
    double frameTimeS = 0.0;       // from "Frame Time:", seconds, kMinFrameTimeS to kMaxFrameTimeS
    std::vector<std::string> frameLines;  // one per frame, without line end
    std::vector<double> frameValues;      // frameLines parsed, frame after frame

    int frameCount() const { return static_cast<int>(frameLines.size()); }
    double value(int frame, int channel) const {
        return frameValues[static_cast<size_t>(frame) * channelCount + channel];
    }
};

// Reads a BVH text: CRLF or LF, tabs or spaces, numbers in any notation from_chars takes
// (locale-free). Frame lines are all non-empty lines after "Frame Time:", whatever "Frames:"
// says; each must hold exactly the channel count of finite values. On failure returns
// nothing and sets `error` to one line naming the problem and, where it has one, the line.
std::optional<BvhClip> parseBvhClip(std::string_view text, std::string& error);

// Reads and parses a file; the error names the file.
std::optional<BvhClip> loadBvhClip(const std::filesystem::path& path, std::string& error);

} // namespace oru::replay
