#pragma once

#include "output/OfflineRetarget.h"
#include "tools/retarget/TakeBatch.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace oru::offline {

// What a batch tells its user on one stream (standard error). On a terminal: a progress bar
// (frames done, frames per second, time left from the share of take text read), redrawn in
// place; elsewhere one summary line per take. Failed takes and warnings get a line in both
// cases, and the batch a final line. Used by the batch's own thread only.
class BatchProgressDisplay {
public:
    BatchProgressDisplay(std::FILE* stream, bool terminal, std::uintmax_t totalBytes);

    void takeDone(const BatchTake& take, const TakeFilesReport& report, double seconds);
    void tick(const OfflineProgress& progress);
    // Clears the bar and writes "N takes done, M failed, F frames written in S s (R frames/s)",
    // F counting the frames of the takes written.
    void finish();

    int takesDone() const { return takesDone_; }
    int takesFailed() const { return takesFailed_; }

private:
    void clearBar();
    void writeLine(const std::string& line);

    std::FILE* stream_;
    bool terminal_;
    std::uintmax_t totalBytes_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    bool barShown_ = false;
    int takesDone_ = 0;
    int takesFailed_ = 0;
    int64_t framesWritten_ = 0;
};

// "1:05" for 65 seconds, "1:01:05" from an hour on; "--:--" when not finite.
std::string formatDuration(double seconds);

// The one-line message of a failed take: "FILE:LINE: reason" or "FILE: reason".
std::string takeFailureLine(const BatchTake& take, const OfflineTakeResult& result);

} // namespace oru::offline
