#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace oru {

// The layouts of a recorded motion file.
enum class MotionFileFormat {
    // The recorder's JSON file: "{\n", "\"frames\": [\n", the indented output records with ","
    // between two of them and nothing else, "]\n", "}\n".
    FramesJson,
    // The recorder's CSV table. Header: "time,root_rx,root_ry,root_rz,root_rw," and the joint
    // names of the first row's map, each followed by ","; then one row per frame: the time, the
    // root rotation (x, y, z, w, record convention) and the joint positions in the map's order,
    // every value followed by ",". Numbers fixed-point with 3 decimals. No rows: an empty file.
    Csv,
    // JSON Lines: one compact output record per line, each line ended by "\n".
    JsonLines,
};

// The file name extension of a format, with its dot: ".json", ".csv" or ".jsonl".
std::string_view motionFileExtension(MotionFileFormat format);

// Writes one motion file, frame by frame, in one of the layouts above. The text goes to a
// temporary file beside the target ("." + name + "." + random + ".partial") and only commit()
// renames it over the target, so a reader never sees a half-written file and a failure (a
// full disk, a folder that cannot be written) leaves the old file, if any, untouched and no
// temporary file behind. The recorder and the offline retargeting both write through it.
//
// One thread per writer. Nothing is thrown but allocation failure.
class MotionFileWriter {
public:
    MotionFileWriter(std::filesystem::path path, MotionFileFormat format);
    ~MotionFileWriter(); // an uncommitted temporary file is removed

    MotionFileWriter(const MotionFileWriter&) = delete;
    MotionFileWriter& operator=(const MotionFileWriter&) = delete;

    // Creates the temporary file. False with a message ("cannot create <path>: <reason>").
    bool open(std::string& error);

    // FramesJson: one indented output record (serializeFrame with compact false).
    // JsonLines: one compact output record (compact true). Not for Csv.
    void addRecord(std::string_view record);

    // Csv: one row. `timeS` is the row's time in seconds, `rootRotation` the root rotation
    // (x, y, z, w) in the record's convention, `jointPositionsRad` the active joint position
    // map; the first row's names make the header. Not for the other formats.
    void addRow(double timeS, const std::array<float, 4>& rootRotation,
                const std::map<std::string, float>& jointPositionsRad);

    // Ends the layout, flushes the file to the disk and closes it: the whole text then waits in
    // the temporary file, and only the rename of commit() is left. Several files that must
    // appear together are all finished before any is committed, so a full disk fails them
    // before one is in place. False with a message when anything since open() failed; the
    // temporary file is then removed.
    bool finish(std::string& error);

    // finish() unless done, then renames the temporary file over the target. False with a
    // message when anything since open() failed; the temporary file is then removed.
    bool commit(std::string& error);

    // Removes the temporary file without touching the target.
    void abandon();

    const std::filesystem::path& path() const { return path_; }
    MotionFileFormat format() const { return format_; }
    std::size_t frameCount() const { return frameCount_; }
    // The first failure since open() ("cannot write <path>: <reason>"); empty while all is well.
    const std::string& error() const { return error_; }

private:
    void flushBuffer();
    void fail(std::string message);

    std::filesystem::path path_;
    std::filesystem::path temporaryPath_;
    MotionFileFormat format_;
    std::FILE* file_ = nullptr;   // the temporary file while open, null once finished
    std::string buffer_;          // text not yet handed to the file
    std::string error_;           // first failure since open(), empty while all is well
    std::size_t frameCount_ = 0;  // records or rows added
};

// Appends `value` fixed-point with 3 decimals, locale-free ("0.010", "-1.571"); non-finite
// values as "nan", "inf" or "-inf".
void appendFixed3(std::string& out, double value);

} // namespace oru
