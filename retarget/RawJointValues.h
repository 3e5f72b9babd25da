#pragma once

#include "retarget/SkeletonTables.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <map>

namespace oru {

// The 64 raw joint angles of a step (radians), by raw joint index, with which of them a step
// has written. A fixed array: the extraction writes and the mapping reads them several hundred
// times per step. An index that was never written (or lies outside 0..63, such as 64, the
// mark of a robot joint without a source) reads as 0.
class RawJointValues {
public:
    // The angle at `index`, 0 when it was never written or is outside the table.
    float value(int index) const { return holds(index) ? values_[std::size_t(index)] : 0.0f; }
    bool holds(int index) const { return inTable(index) && (written_ >> index & 1u) != 0; }

    // The entry at `index` (0..63), counted as written from now on (0 when it was not).
    float& operator[](int index) {
        assert(inTable(index) && "RawJointValues: index outside the raw joint table");
        const std::uint64_t bit = std::uint64_t{1} << index;
        if ((written_ & bit) == 0) {
            written_ |= bit;
            values_[std::size_t(index)] = 0.0f;
        }
        return values_[std::size_t(index)];
    }

    std::size_t count(int index) const { return holds(index) ? 1 : 0; }
    std::size_t size() const { return std::size_t(std::popcount(written_)); }
    bool empty() const { return written_ == 0; }
    void clear() { written_ = 0; }

    // The written entries by index (tests, diagnostics).
    std::map<int, float> byIndex() const {
        std::map<int, float> out;
        for (int i = 0; i < kRawJointCount; ++i)
            if (holds(i))
                out.emplace(i, values_[std::size_t(i)]);
        return out;
    }

    friend bool operator==(const RawJointValues& a, const RawJointValues& b) {
        if (a.written_ != b.written_)
            return false;
        for (int i = 0; i < kRawJointCount; ++i)
            if (a.holds(i) && a.values_[std::size_t(i)] != b.values_[std::size_t(i)])
                return false;
        return true;
    }

private:
    static bool inTable(int index) { return index >= 0 && index < kRawJointCount; }

    static_assert(kRawJointCount == 64, "one bit per raw joint in written_");
    std::array<float, kRawJointCount> values_{};
    std::uint64_t written_ = 0; // bit i: entry i was written
};

} // namespace oru
