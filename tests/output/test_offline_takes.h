#pragma once

// Test fixture: BVH takes of the 59-joint avatar written by the tests themselves, and small
// helpers to run programs and read files.
//
// The skeleton is a T-pose in BVH axes (centimetres): X to the performer's left, Y up, Z
// forward. The hips carry six channels (Xposition Yposition Zposition Zrotation Xrotation
// Yrotation), every other joint three (Zrotation Xrotation Yrotation). Joints are written in
// avatar bone table order, which is a depth-first order of the table's hierarchy, so the
// channels of joint t > 0 start at value 6 + 3 (t - 1).

#include "retarget/SkeletonTables.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace oru::test {

struct TakeJoint {
    int parent;        // avatar bone tag, -1 for the hips
    double offsetCm[3]; // from the parent, BVH axes
};

// Parent and rest offset of every avatar bone, in table order.
inline const TakeJoint kTakeSkeleton[kAvatarBoneCount] = {
    {-1, {0, 0, 0}},      // Hips
    {0, {-9, -4, 0}},     // RightUpLeg
    {1, {0, -42, 0}},     // RightLeg
    {2, {0, -42, 0}},     // RightFoot
    {0, {9, -4, 0}},      // LeftUpLeg
    {4, {0, -42, 0}},     // LeftLeg
    {5, {0, -42, 0}},     // LeftFoot
    {0, {0, 10, 0}},      // Spine
    {7, {0, 10, 0}},      // Spine1
    {8, {0, 10, 0}},      // Spine2
    {9, {0, 12, 0}},      // Neck
    {10, {0, 5, 0}},      // Neck1
    {11, {0, 6, 0}},      // Head
    {9, {-4, 9, 0}},      // RightShoulder
    {13, {-12, 0, 0}},    // RightArm
    {14, {-26, 0, 0}},    // RightForeArm
    {15, {-25, 0, 0}},    // RightHand
    {16, {-2, 0, 3}},     // RightHandThumb1
    {17, {-3, 0, 1}},     // RightHandThumb2
    {18, {-2, 0, 0}},     // RightHandThumb3
    {16, {-3, 0, 2}},     // RightInHandIndex
    {20, {-5, 0, 0}},     // RightHandIndex1
    {21, {-3, 0, 0}},     // RightHandIndex2
    {22, {-2, 0, 0}},     // RightHandIndex3
    {16, {-3, 0, 0.5}},   // RightInHandMiddle
    {24, {-5, 0, 0}},     // RightHandMiddle1
    {25, {-3, 0, 0}},     // RightHandMiddle2
    {26, {-2, 0, 0}},     // RightHandMiddle3
    {16, {-3, 0, -1}},    // RightInHandRing
    {28, {-5, 0, 0}},     // RightHandRing1
    {29, {-3, 0, 0}},     // RightHandRing2
    {30, {-2, 0, 0}},     // RightHandRing3
    {16, {-3, 0, -2.5}},  // RightInHandPinky
    {32, {-4, 0, 0}},     // RightHandPinky1
    {33, {-2, 0, 0}},     // RightHandPinky2
    {34, {-2, 0, 0}},     // RightHandPinky3
    {9, {4, 9, 0}},       // LeftShoulder
    {36, {12, 0, 0}},     // LeftArm
    {37, {26, 0, 0}},     // LeftForeArm
    {38, {25, 0, 0}},     // LeftHand
    {39, {2, 0, 3}},      // LeftHandThumb1
    {40, {3, 0, 1}},      // LeftHandThumb2
    {41, {2, 0, 0}},      // LeftHandThumb3
    {39, {3, 0, 2}},      // LeftInHandIndex
    {43, {5, 0, 0}},      // LeftHandIndex1
    {44, {3, 0, 0}},      // LeftHandIndex2
    {45, {2, 0, 0}},      // LeftHandIndex3
    {39, {3, 0, 0.5}},    // LeftInHandMiddle
    {47, {5, 0, 0}},      // LeftHandMiddle1
    {48, {3, 0, 0}},      // LeftHandMiddle2
    {49, {2, 0, 0}},      // LeftHandMiddle3
    {39, {3, 0, -1}},     // LeftInHandRing
    {51, {5, 0, 0}},      // LeftHandRing1
    {52, {3, 0, 0}},      // LeftHandRing2
    {53, {2, 0, 0}},      // LeftHandRing3
    {39, {3, 0, -2.5}},   // LeftInHandPinky
    {55, {4, 0, 0}},      // LeftHandPinky1
    {56, {2, 0, 0}},      // LeftHandPinky2
    {57, {2, 0, 0}},      // LeftHandPinky3
};

inline constexpr int kTakeValueCount = 6 + 3 * (kAvatarBoneCount - 1);

// Channel values of one frame: hips position (cm), then per joint Z, X, Y rotation (degrees).
class TakeFrame {
public:
    TakeFrame() : values_(kTakeValueCount, 0.0) { setHipsPosition(0, 96, 0); }

    TakeFrame& setHipsPosition(double x, double y, double z) {
        values_[0] = x;
        values_[1] = y;
        values_[2] = z;
        return *this;
    }
    // Rotation channels of joint `tag` (degrees, applied Z, then X, then Y).
    TakeFrame& setRotation(int tag, double zDeg, double xDeg, double yDeg) {
        const std::size_t first = tag == 0 ? 3 : static_cast<std::size_t>(6 + 3 * (tag - 1));
        values_[first] = zDeg;
        values_[first + 1] = xDeg;
        values_[first + 2] = yDeg;
        return *this;
    }
    const std::vector<double>& values() const { return values_; }

private:
    std::vector<double> values_;
};

inline std::string numberText(double value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr);
}

// The header, from HIERARCHY to the Frame Time line (included).
inline std::string takeHeader(std::string_view frameTimeText, std::size_t frameCount) {
    std::string text = "HIERARCHY\n";
    std::vector<int> open;
    for (int tag = 0; tag < kAvatarBoneCount; ++tag) {
        const TakeJoint& joint = kTakeSkeleton[tag];
        while (!open.empty() && open.back() != joint.parent) {
            text += "}\n";
            open.pop_back();
        }
        text += (tag == 0 ? "ROOT " : "JOINT ") + std::string(kAvatarBoneNames[static_cast<std::size_t>(tag)]) + "\n{\n";
        text += "  OFFSET " + numberText(joint.offsetCm[0]) + " " + numberText(joint.offsetCm[1]) + " " +
                numberText(joint.offsetCm[2]) + "\n";
        text += tag == 0 ? "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
                         : "  CHANNELS 3 Zrotation Xrotation Yrotation\n";
        open.push_back(tag);
    }
    while (!open.empty()) {
        text += "}\n";
        open.pop_back();
    }
    text += "MOTION\nFrames: " + std::to_string(frameCount) + "\nFrame Time: " + std::string(frameTimeText) + "\n";
    return text;
}

inline std::string frameLine(const TakeFrame& frame) {
    std::string line;
    for (const double value : frame.values()) {
        if (!line.empty())
            line += ' ';
        line += numberText(value);
    }
    return line + "\n";
}

// A whole take file.
inline std::string takeText(const std::vector<TakeFrame>& frames, std::string_view frameTimeText = "0.0166667") {
    std::string text = takeHeader(frameTimeText, frames.size());
    for (const TakeFrame& frame : frames)
        text += frameLine(frame);
    return text;
}

// Lines of the header (the first frame line is the next one).
inline int headerLineCount() {
    const std::string header = takeHeader("0.0166667", 1);
    int lines = 0;
    for (const char c : header)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) {
        path_ = std::filesystem::temp_directory_path() /
                ("vornix_offline_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // The names of the entries, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// A full disk, as this process sees it: while it lives, the system refuses to grow any file
// beyond `bytes` (a write that would fails with EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        active_ = ::getrlimit(RLIMIT_FSIZE, &previous_) == 0;
        rlimit limited = previous_;
        limited.rlim_cur = std::min<rlim_t>(bytes, previous_.rlim_max);
        active_ = active_ && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        if (active_)
            ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return active_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

} // namespace oru::test
