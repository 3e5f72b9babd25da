#pragma once

#include "output/MotionFileWriter.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace oru {

struct RetargetConfig;
struct RobotState;

// The motion files of one take, one per format, written together: all of them appear or none
// does. Each record is one solved frame (a RobotState and its configuration) in frame order.
// vornix-retarget, the recorder's offline twin, and the Python module's Motion.write all write
// through it, so the same frames give the same bytes.
//
// One thread per set. Nothing is thrown but allocation failure.
class TakeFileSet {
public:
    // `outputStem` is folder and take name; each format adds its extension.
    TakeFileSet(const std::filesystem::path& outputStem, const std::vector<MotionFileFormat>& formats);

    // Creates every temporary file. False with the first failure in `error`.
    bool open(std::string& error);

    // One frame: the record (JSON, JSON Lines) or row (CSV) of `state` under `config`;
    // `takeTimeS` is the CSV time column (seconds). False, with the first writer's failure in
    // `error`, once a file cannot take more (a full disk): the caller stops there instead of
    // solving frames no file can take.
    bool add(const RobotState& state, const RetargetConfig& config, double takeTimeS, std::string& error);

    // All files or none: every file is written whole and flushed to the disk before the first
    // one is renamed into place, so a full disk leaves none of them; a failure removes the ones
    // not yet in place. `written` gets the files in place.
    bool commit(std::vector<std::filesystem::path>& written, std::string& error);

    // Removes the temporary files without touching the targets.
    void abandon();

private:
    std::vector<std::unique_ptr<MotionFileWriter>> writers_;
    std::string text_; // one record, reused
};

} // namespace oru
