#pragma once

#include "output/MotionFileWriter.h"
#include "retarget/LengthUnit.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oru {

class Robot;

// Offline retargeting: a recorded BVH take goes through the code that live motion goes through
// (the mocap link's BVH reader and 59-joint rig, the intake's axis convention and queues, the
// Robot's step, the output record) with the take's frame time as the time step, and every frame
// of the take gives exactly one record, in order.
//
// The intake keeps a first sample three times and a step takes a sample only from a queue
// holding three, so the step after frame k's update solves frame k-2 (the first frame three
// times). Offline, the steps run as live: one per frame, then two more on the last frame again
// to drain the queues; the record of frame k is taken after the step that solves it last (for
// the first frame the third step). Each record is therefore solved from its own frame: joints,
// link poses and, when the root follows the intake, the root pose, which is set from the
// solved frame's hips rather than from the newest update. Its "timestamp" is frame index times
// frame time and its "delta_time" the frame time, so a take always gives the same records.

// The frame times a take may have, seconds. Below and above them the time step means nothing
// for a robot (and the record's whole seconds would overflow).
inline constexpr double kMinTakeFrameTimeS = 1e-6;
inline constexpr double kMaxTakeFrameTimeS = 60.0;

// The latest take time a record can carry, nanoseconds: its whole seconds are a signed 32-bit
// number.
inline constexpr int64_t kLargestTakeTimeNs = int64_t{2147483647} * 1000000000;

// The take time of frame `frameIndex` (from 0), nanoseconds: the record's "timestamp". Every
// path that writes a take's frames computes it here, so they agree to the nanosecond.
inline int64_t takeTimeNsOfFrame(int64_t frameIndex, double frameTimeS) {
    return std::llround(static_cast<double>(frameIndex) * frameTimeS * 1e9);
}

// The frames of a take to retarget: indices from 0, `endFrame` excluded. Frames before
// `startFrame` are read and checked but not solved; reading stops at `endFrame`. Records keep
// the take's own frame indices and times.
struct TakeFrameRange {
    int64_t startFrame = 0;
    int64_t endFrame = std::numeric_limits<int64_t>::max();
};

// How a take is brought onto the robot. The defaults give the records live motion would give.
struct TakeOptions {
    // The unit of the take's positions. Auto picks, from the take's rest skeleton, the one that
    // makes its legs (hips to feet) a human leg of 0.9 m (retarget/LengthUnit.h).
    LengthUnit unit = LengthUnit::Centimetre;
    // Replaces the project's rootScale when set: a number > 0, or, with `automaticRootScale`,
    // robotLegM over the take's rest leg (hips to feet).
    std::optional<double> rootScale;
    bool automaticRootScale = false;
    double robotLegM = 0.0; // metres; needed by automaticRootScale (retarget/RootScale.h)
    // The robot starts at the first frame's solved pose instead of ramping every joint up from
    // zero at its speed limit; the speed limits apply from the second frame on.
    bool fromFirstPose = false;
};

// Counters a batch shares between its workers, for its progress display. Relaxed increments.
struct OfflineProgress {
    std::atomic<int64_t> recordsDone{0}; // records handed on, all takes
    std::atomic<int64_t> bytesDone{0};   // take text read, all takes
};

// What one take gave.
struct OfflineTakeResult {
    bool ok = false;
    int64_t errorLine = 0;        // line of the fault, from 1; 0 when the fault has no line
    std::string error;            // the reason, when !ok
    std::vector<std::string> warnings; // things worth a look that did not stop the take
    std::vector<std::string> notes;    // choices made for the take (the unit found, the root scale)
    double frameTimeS = 0.0;      // "Frame Time:", seconds
    int64_t frameLines = 0;       // frame lines read (up to the range's end)
    int64_t recordCount = 0;      // records handed on
    int mappedJointCount = 0;     // avatar joints the take's skeleton gives, of 59
    PositionUnit unit;            // the unit its positions were read in
    double restLegM = 0.0;        // its rest leg, hips to feet, metres (0 without legs)
    float rootScale = 1.0f;       // the root scale it was retargeted with
};

// Receives the records of a take in frame order: the Robot holds frame `frameIndex`'s solved
// state, `takeTimeS` is frame index times frame time (seconds). Returns false to stop the take
// (for instance a failed write); the take then fails with the reason left in `error`.
using OfflineRecordSink =
    std::function<bool(const Robot& robot, int64_t frameIndex, double takeTimeS, std::string& error)>;

// Retargets one take. `bvhText` is the whole file; `retargetConfigText` the project's
// "retarget.json" text, loaded into a Robot of the take's own (so takes never share state).
// Faults of the text (a header that cannot be read, a bad frame line, a frame time that is 0,
// negative or absurd, control lines, a second header, no frames in the range) fail the take
// with the line and the reason; the live link would drop a bad frame, but a record per frame
// is the contract here, so the take is refused instead. Nothing is thrown but allocation
// failure.
OfflineTakeResult retargetBvhText(std::string_view bvhText, const std::string& retargetConfigText,
                                  const TakeFrameRange& range, const OfflineRecordSink& sink,
                                  OfflineProgress* progress = nullptr, const TakeOptions& options = {});

// One take file to motion files.
struct TakeFilesRequest {
    std::filesystem::path inputPath;          // the BVH file
    std::filesystem::path outputStem;         // folder and name; each format adds its extension
    std::vector<MotionFileFormat> formats;    // at least one, each at most once
    TakeFrameRange range;
    TakeOptions options;
};

struct TakeFilesReport {
    OfflineTakeResult take;
    std::vector<std::filesystem::path> written; // files in place, when take.ok
};

// Reads the take, retargets it and writes one file per format (MotionFileWriter: temporary
// files renamed into place only when the whole take succeeded, so a failed take leaves no
// file behind). The CSV time column is the take's time. A file that cannot be read or written
// fails the take with the reason (errorLine 0). Nothing is thrown; safe on worker threads.
TakeFilesReport retargetTakeFile(const TakeFilesRequest& request, const std::string& retargetConfigText,
                                 OfflineProgress* progress = nullptr);

} // namespace oru
