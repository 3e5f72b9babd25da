#pragma once

#include "output/LivePartMapping.h"
#include "retarget/RobotJointTable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// How a writer puts its text on the disk.
enum class MotionFileMode {
    // A whole file at once (offline takes): text collected in pieces of 1 MiB in a hidden
    // temporary file beside the target, which commit() renames over the target.
    Committed,
    // A live take (the recorder): the writer's path is the take's part file, created new; every
    // frame is handed to the system at once, so a crash loses nothing written before it. A
    // FramesJson part always ends with the closing "]\n}\n" (each record is written over the
    // old closing together with a new one), so it is a complete file after every frame; a Csv
    // part ends with its last whole row. A failed write cuts the part back to its last whole
    // frame and ends the writer (error() says why); what was written stays. Nothing here
    // renames or removes a part that holds frames: the owner renames it when the take ends.
    LiveTake,
};

// Writes one motion file, frame by frame, in one of the layouts above. The text goes to a
// temporary file beside the target ("." + name + "." + random + ".partial") and only commit()
// renames it over the target, so a reader never sees a half-written file and a failure (a
// full disk, a folder that cannot be written) leaves the old file, if any, untouched and no
// temporary file behind. The recorder and the offline retargeting both write through it.
//
// One thread per writer. Nothing is thrown but allocation failure.
class MotionFileWriter {
public:
    MotionFileWriter(std::filesystem::path path, MotionFileFormat format,
                     MotionFileMode mode = MotionFileMode::Committed);
    // Committed: an uncommitted temporary file is removed. LiveTake: the part is closed, kept.
    ~MotionFileWriter();

    MotionFileWriter(const MotionFileWriter&) = delete;
    MotionFileWriter& operator=(const MotionFileWriter&) = delete;

    // Creates the temporary file (Committed) or the part file, which must not exist yet, under
    // an exclusive advisory lock that tells crash recovery the take is alive (LiveTake). False
    // with a message ("cannot create <path>: <reason>").
    bool open(std::string& error);

    // FramesJson: one indented output record (serializeFrame with compact false).
    // JsonLines: one compact output record (compact true). Not for Csv.
    void addRecord(std::string_view record);

    // Csv: one row. `timeS` is the row's time in seconds, `rootRotation` the root rotation
    // (x, y, z, w) in the record's convention, `jointPositionsRad` the active joint position
    // map; the first row's names make the header (a name holding a comma, a quote or a line
    // break is quoted, quotes doubled). Every row follows the header: a header name missing
    // from a later row's map is an empty cell, a name the header lacks is left out. Not for
    // the other formats.
    // Csv, before the first row: the header's joint names instead of the first row's map's
    // (`namesInMapOrder` sorted as std::map sorts them, no repeats).
    void setCsvJointNames(std::vector<std::string> namesInMapOrder);

    void addRow(double timeS, const std::array<float, 4>& rootRotation,
                const std::map<std::string, float>& jointPositionsRad);
    // The same row from the robot's joint table: the joints holding `which` stand for the map
    // (RobotJointTable::byName), read by index with no map built per row.
    void addRow(double timeS, const std::array<float, 4>& rootRotation, const RobotJointTable& joints,
                RobotJointValue which);

    // Ends the layout, flushes the file to the disk and closes it: the whole text then waits in
    // the temporary file, and only the rename of commit() is left. Several files that must
    // appear together are all finished before any is committed, so a full disk fails them
    // before one is in place. False with a message when anything since open() failed; the
    // temporary file is then removed.
    bool finish(std::string& error);

    // LiveTake: syncs the part to the disk and leaves it open and locked for the owner to
    // rename; false with the first failure since open().
    //
    // finish() unless done, then renames the temporary file over the target. False with a
    // message when anything since open() failed; the temporary file is then removed.
    bool commit(std::string& error);

    // Removes the temporary file without touching the target. LiveTake: closes the part and
    // removes it only when it holds no frame.
    void abandon();

    // LiveTake only. Cuts the part back to where it was before the last frame (a frame whose
    // partner in the take's other file could not be written); false when that fails too.
    bool retractLastFrame();
    // LiveTake only: hands the written text to the disk (fdatasync), then prepares the part's
    // next pages for the frames to come (LivePartMapping). May run on another thread while
    // frames are added; not while the writer is closed. False when the system refuses the sync.
    bool syncWritten();
    // LiveTake only: closes the part file (and so releases its lock); the file stays.
    void close();
    // LiveTake only: false once a failed write could not be cut back to a whole frame.
    bool partIsWhole() const { return liveWhole_; }
    // LiveTake only: bytes of the part's text now, closing included (the file itself may be
    // longer while the take runs: zeros prepared for the next frames).
    std::uint64_t liveBytes() const { return dataEnd_ + closingBytes(); }
    // LiveTake only: frames copied through the part's mapping rather than written.
    std::uint64_t mappedFrameCount() const { return mappedFrames_; }

    const std::filesystem::path& path() const { return path_; }
    MotionFileFormat format() const { return format_; }
    std::size_t frameCount() const { return frameCount_; }
    // The first failure since open() ("cannot write <path>: <reason>"); empty while all is well.
    const std::string& error() const { return error_; }

private:
    void flushBuffer();
    bool takesRows() const;
    void beginRow(double timeS, const std::array<float, 4>& rootRotation);
    void endRow();
    void fail(std::string message);
    bool openLive(std::string& error);
    void writeThrough();  // LiveTake: buffer_ (this frame's text) at the end of the part
    bool writeAt(std::uint64_t offset, std::string_view first, std::string_view second,
                 std::string_view third);
    // LiveTake: one frame's pieces at `offset`, through the mapping when prepared there.
    bool writeFrame(std::uint64_t offset, std::string_view first, std::string_view second,
                    std::string_view third);
    void frameWritten(std::uint64_t frameBytes);
    bool cutToText();
    bool cutBackTo(std::uint64_t dataEnd);
    std::uint64_t closingBytes() const;

    std::filesystem::path path_;
    std::filesystem::path temporaryPath_;
    MotionFileFormat format_;
    std::FILE* file_ = nullptr;   // the temporary file while open, null once finished
    std::string buffer_;          // text not yet handed to the file
    std::uint64_t handedBytes_ = 0;   // Committed: bytes handed to the file
    std::uint64_t writebackFrom_ = 0; // Committed: start of the bytes the disk has not been asked for
    std::string error_;           // first failure since open(), empty while all is well
    std::size_t frameCount_ = 0;  // records or rows added
    MotionFileMode mode_;
    // LiveTake state.
    int liveFd_ = -1;                   // the part file, -1 when closed
    std::uint64_t dataEnd_ = 0;         // bytes of whole frames (and header), closing excluded
    std::uint64_t previousDataEnd_ = 0; // dataEnd_ before the last frame
    bool liveWhole_ = true;             // the part ends with a whole frame
    std::vector<std::string> csvNames_; // header names, fixed by the first row
    bool csvNamesGiven_ = false;        // set by setCsvJointNames
    std::vector<int> csvColumnJoints_;  // by header name: its index in the joint table, or -1
    LivePartMapping mapping_;           // the part's pages, copied into by the recording thread
    std::uint64_t mappedFrames_ = 0;    // frames that went through mapping_
    // For the syncing thread: the text's end after the newest frame (closing included) and
    // that frame's size.
    std::atomic<std::uint64_t> publishedEnd_{0};
    std::atomic<std::uint64_t> lastFrameBytes_{0};
};

// Appends `value` fixed-point with 3 decimals, locale-free ("0.010", "-1.571"); non-finite
// values as "nan", "inf" or "-inf".
void appendFixed3(std::string& out, double value);

} // namespace oru
