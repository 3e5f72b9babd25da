#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oru::play {

// When each datagram of a playback goes out, as nanoseconds after the first one. Sends are
// counted over the passes of a loop (send n plays record n % recordCount), and every time is
// computed from the start rather than added up, so the pace never drifts.
class PlaybackSchedule {
public:
    // `rateHz` records per second (> 0): send n at n / rateHz seconds.
    static PlaybackSchedule atRate(std::size_t recordCount, double rateHz);

    // At the records' own timestamps (nanoseconds, never decreasing), relative to the first.
    // A loop's next pass starts one mean record interval after the last record (1/90 s when
    // the recording has one record or no length), so a loop never sends two records at once.
    static PlaybackSchedule atTimestamps(const std::vector<int64_t>& timestampsNs);

    std::size_t recordCount() const { return recordCount_; }
    std::size_t recordOf(int64_t sendIndex) const;
    int64_t offsetNs(int64_t sendIndex) const;

private:
    std::size_t recordCount_ = 0;
    double periodNs_ = 0.0;                // rate playback
    std::vector<int64_t> recordOffsetsNs_; // timestamp playback, from the first record
    int64_t passNs_ = 0;                   // timestamp playback: one pass of a loop
};

} // namespace oru::play
