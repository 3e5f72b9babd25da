/*
 * Reports a retarget batch on one stdio stream: takeDone counts finished and failed takes and
 * prints their lines, tick redraws an in-place bar from the shared byte and record counters, and
 * finish prints the totals. Every full line goes through writeLine, which erases a drawn bar
 * first; the next tick draws it again. Elapsed times run from construction, so the display is
 * built when the batch starts.
 */
#include "tools/retarget/BatchProgressDisplay.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace oru::offline {
namespace {

constexpr int kBarWidth = 24;

// Zero or negative seconds give 0 instead of a division by zero.
double framesPerSecond(int64_t frames, double seconds) {
    return seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0;
}

std::string writtenList(const TakeFilesReport& report) {
    std::string list;
    for (const auto& path : report.written) {
        if (!list.empty())
            list += ", ";
        list += path.string();
    }
    return list;
}

} // namespace

std::string formatDuration(double seconds) {
    // tick passes NaN before any byte is read; the 1e7 s cap also keeps the llround below well
    // inside int64.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 1e7)
        return "--:--";
    // Rounds to whole seconds: 3725.4 gives 3725, printed as 1:02:05; 59.6 gives 60, printed as
    // 1:00.
    const auto whole = static_cast<int64_t>(std::llround(seconds));
    if (whole >= 3600)
        return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::string takeFailureLine(const BatchTake& take, const OfflineTakeResult& result) {
    const std::string reason = result.error.empty() ? std::string("unexpected failure") : result.error;
    // An errorLine of 0 or less means no line is known, so only the file is named.
    if (result.errorLine > 0)
        return fmt::format("{}:{}: {}", take.input.string(), result.errorLine, reason);
    return fmt::format("{}: {}", take.input.string(), reason);
}

BatchProgressDisplay::BatchProgressDisplay(std::FILE* stream, bool terminal, std::uintmax_t totalBytes)
    : stream_(stream), terminal_(terminal), totalBytes_(totalBytes) {}

// A carriage return plus the ANSI erase-line sequence blanks the bar's row; nothing is written
// when no bar is drawn.
void BatchProgressDisplay::clearBar() {
    if (barShown_) {
        fmt::print(stream_, "\r\033[K");
        barShown_ = false;
    }
}

void BatchProgressDisplay::writeLine(const std::string& line) {
    clearBar();
    fmt::print(stream_, "{}\n", line);
    std::fflush(stream_);
}

void BatchProgressDisplay::takeDone(const BatchTake& take, const TakeFilesReport& report, double seconds) {
    // A failed take's notes and warnings are not printed and its frames are not counted.
    if (!report.take.ok) {
        ++takesFailed_;
        writeLine(fmt::format("vornix-retarget: {} (take skipped)", takeFailureLine(take, report.take)));
        return;
    }
    ++takesDone_;
    framesWritten_ += report.take.recordCount;
    for (const std::string& note : report.take.notes)
        writeLine(fmt::format("vornix-retarget: {}: {}", take.input.string(), note));
    for (const std::string& warning : report.take.warnings)
        writeLine(fmt::format("vornix-retarget: {}: warning: {}", take.input.string(), warning));
    if (!terminal_) {
        writeLine(fmt::format("vornix-retarget: {}: {} frames at {:.6g} s ({} of 59 joints) -> {} ({:.2f} s)",
                              take.input.string(), report.take.recordCount, report.take.frameTimeS,
                              report.take.mappedJointCount, writtenList(report), seconds));
    }
}

void BatchProgressDisplay::tick(const OfflineProgress& progress) {
    if (!terminal_)
        return;
    const double elapsedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const int64_t frames = progress.recordsDone.load(std::memory_order_relaxed);
    const auto bytes = static_cast<double>(progress.bytesDone.load(std::memory_order_relaxed));
    // With totalBytes_ 0 the share stays 0 and the bar stays empty.
    const double share = totalBytes_ > 0 ? std::clamp(bytes / static_cast<double>(totalBytes_), 0.0, 1.0) : 0.0;
    // Linear estimate: 10 s elapsed at share 0.25 gives 10 × 0.75 / 0.25 = 30 s left; share 0
    // gives NaN, shown as --:--.
    const double leftS = share > 0.0 ? elapsedS * (1.0 - share) / share : NAN;
    // Truncates: share 0.25 fills 6 of the 24 cells, and the last cell fills only at share 1.
    const int filled = static_cast<int>(share * kBarWidth);
    // Ends without a newline, so each tick overwrites the previous bar on the same row.
    fmt::print(stream_, "\r\033[K[{}{}] {:3.0f}%  {} frames  {:.0f} frames/s  {} left", std::string(filled, '#'),
               std::string(kBarWidth - filled, '.'), share * 100.0, frames, framesPerSecond(frames, elapsedS),
               formatDuration(leftS));
    std::fflush(stream_);
    barShown_ = true;
}

void BatchProgressDisplay::finish() {
    const double elapsedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    writeLine(fmt::format("vornix-retarget: {} {} done, {} failed, {} frames written in {:.2f} s ({:.0f} frames/s)",
                          takesDone_, takesDone_ == 1 ? "take" : "takes", takesFailed_, framesWritten_, elapsedS,
                          framesPerSecond(framesWritten_, elapsedS)));
}

} // namespace oru::offline
