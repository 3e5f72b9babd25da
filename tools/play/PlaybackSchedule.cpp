/*
 * Turns a send index into an offset in nanoseconds from the first send. atRate keeps a
 * floating-point period. atTimestamps keeps each record's offset from the first record plus the
 * length of one loop pass. offsetNs picks the mode by whether the offsets list is empty.
 */
#include "tools/play/PlaybackSchedule.h"

#include <cassert>
#include <cmath>

namespace oru::play {
namespace {

constexpr double kNanosecondsPerSecond = 1e9;
constexpr double kStreamRateHz = 90.0;

} // namespace

PlaybackSchedule PlaybackSchedule::atRate(std::size_t recordCount, double rateHz) {
    assert(recordCount > 0 && rateHz > 0.0 && "PlaybackSchedule::atRate(): needs records and a rate above 0");
    PlaybackSchedule schedule;
    schedule.recordCount_ = recordCount;
    // At 90 Hz the period is 11,111,111.1 ns; offsetNs multiplies and rounds per send, so the
    // fraction never accumulates.
    schedule.periodNs_ = kNanosecondsPerSecond / rateHz;
    return schedule;
}

PlaybackSchedule PlaybackSchedule::atTimestamps(const std::vector<int64_t>& timestampsNs) {
    assert(!timestampsNs.empty() && "PlaybackSchedule::atTimestamps(): needs records");
    PlaybackSchedule schedule;
    schedule.recordCount_ = timestampsNs.size();
    schedule.recordOffsetsNs_.reserve(timestampsNs.size());
    for (const int64_t timestampNs : timestampsNs)
        schedule.recordOffsetsNs_.push_back(timestampNs - timestampsNs.front());
    const int64_t lengthNs = schedule.recordOffsetsNs_.back();
    // Mean record interval. For offsets 0, 10 and 30 ms it is 30 / 2 = 15 ms, so one pass lasts 45
    // ms.
    int64_t gapNs = timestampsNs.size() > 1 ? lengthNs / static_cast<int64_t>(timestampsNs.size() - 1) : 0;
    if (gapNs <= 0)
        gapNs = std::llround(kNanosecondsPerSecond / kStreamRateHz);
    schedule.passNs_ = lengthNs + gapNs;
    return schedule;
}

std::size_t PlaybackSchedule::recordOf(int64_t sendIndex) const {
    return static_cast<std::size_t>(sendIndex % static_cast<int64_t>(recordCount_));
}

int64_t PlaybackSchedule::offsetNs(int64_t sendIndex) const {
    if (recordOffsetsNs_.empty())
        return std::llround(static_cast<double>(sendIndex) * periodNs_);
    // With those three records, send 7 is in pass 2 and plays record 1: 2 × 45 + 10 = 100 ms.
    const int64_t pass = sendIndex / static_cast<int64_t>(recordCount_);
    return pass * passNs_ + recordOffsetsNs_[recordOf(sendIndex)];
}

} // namespace oru::play
