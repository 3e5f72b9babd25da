#pragma once

#include "output/MotionFileWriter.h"
#include "output/OfflineRetarget.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace oru {

struct RetargetConfig;

// A retargeted take held in memory: the values of its records as arrays, one row per record,
// row-major. Filled from the same solver run and the same Robot state the records are
// serialised from, so every value is the record's, bit for bit (floats as the solver left
// them: the record widens them to double). A value the record writes as null (non-finite, or
// a member the record does not carry) is NaN. Rotations are in the record's convention.
struct TakeMotion {
    double frameTimeS = 0.0;               // seconds, the take's "Frame Time"
    bool smoothed = false;                 // dataSmooth: the records carry raw positions and speeds
    // Robot joints: first the names of the record's "joint_positions" in its order, then the
    // mapped joints it does not report (outside urdfJointNames; only the CSV table has them),
    // in byte order. J = jointNames.size().
    std::vector<std::string> jointNames;
    std::size_t reportedJointCount = 0;    // the first this many joint names are in the records

    std::vector<int64_t> frameIndex;       // N, the take's frame number (from 0)
    std::vector<double> timeS;             // N, seconds, frame index times frame time ("timestamp")
    std::vector<float> jointPositionRad;   // N x J, radians, "joint_positions" (active map)
    std::vector<float> jointSpeedRadS;     // N x J, radians per second, "joint_speed" (NaN unless smoothed)
    std::vector<float> jointPositionRawRad; // N x J, radians, "joint_positions_raw" (NaN unless smoothed)
    std::vector<float> jointSpeedRawRadS;  // N x J, radians per second, "joint_speed_raw" (NaN unless smoothed)
    std::vector<float> rootPositionM;      // N x 3, metres, "root_pos_x/_y/_z", capture world
    std::vector<float> rootRotation;       // N x 4, x y z w, "root_rot_*"
    std::vector<float> linkPositionM;      // N x 59 x 3, metres, "link_poses" 0..2, parent frame
    std::vector<float> linkRotation;       // N x 59 x 4, x y z w, "link_poses" 3..6, parent frame

    std::size_t frameCount() const { return frameIndex.size(); }
};

// The robot joints a take's motion carries under `config`, as TakeMotion::jointNames orders
// them; `reportedCount` gets how many of them the records report.
std::vector<std::string> motionJointNames(const RetargetConfig& config, std::size_t& reportedCount);

// Retargets one take held in memory (retargetBvhText: the same reader, solver and rules as
// vornix-retarget) into `motion`, which is replaced. Safe to call from several threads at once
// (each call has a Robot of its own). Nothing is thrown but allocation failure.
OfflineTakeResult retargetBvhTextToMotion(std::string_view bvhText, const std::string& retargetConfigText,
                                          const TakeFrameRange& range, TakeMotion& motion);

// Writes the motion's files exactly as vornix-retarget writes the take's (TakeFileSet: one file
// per format, all or none, nothing partial on failure). The folder of `outputStem` must exist.
// False with a message when the motion's arrays do not fit together (a motion loaded from a
// changed file) or a file cannot be written; `written` gets the files in place.
bool writeTakeMotionFiles(const TakeMotion& motion, const std::filesystem::path& outputStem,
                          const std::vector<MotionFileFormat>& formats, std::vector<std::filesystem::path>& written,
                          std::string& error);

} // namespace oru
