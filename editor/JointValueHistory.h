#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace oru {

// The last values of one robot joint for its plot: a ring of at most kCapacity values
// (radians), oldest first from offset().
class JointValueHistory {
public:
    static constexpr std::size_t kCapacity = 100;

    // Appends a value; once full, the oldest goes. Non-finite values are not kept: a plot
    // never draws them.
    void add(float valueRad);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The ring and where its oldest value lies, as the plot call takes them.
    const float* data() const { return values_.data(); }
    std::size_t offset() const { return size_ < kCapacity ? 0 : next_; }
    // The i-th oldest value, i < size().
    float at(std::size_t i) const { return values_[(offset() + i) % kCapacity]; }

private:
    std::array<float, kCapacity> values_{};
    std::size_t size_ = 0;
    std::size_t next_ = 0; // where the next value goes
};

// Histories by robot joint name. They outlive the joints: a joint no longer loaded keeps its
// values, and toggling the panel keeps them all.
using JointValueHistories = std::map<std::string, JointValueHistory, std::less<>>;

} // namespace oru
