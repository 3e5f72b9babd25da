/*
 * Records, by joint name, when a limit last acted and with which bits; note refreshes marks,
 * expire ages them out, and marks_ and marked_ must always hold the same names.
 */
#include "editor/JointLimiterHold.h"

#include <algorithm>

namespace oru {

void JointLimiterHold::note(const std::vector<std::string>& jointNames, const std::vector<std::uint8_t>& limiters,
                            std::int64_t nowNs) {
    const std::size_t count = std::min(jointNames.size(), limiters.size());
    for (std::size_t i = 0; i < count; ++i) {
        // Zero bits neither refresh nor clear a mark, so an earlier mark runs out on its own.
        if (limiters[i] == 0) continue;
        Mark& mark = marks_[jointNames[i]];
        mark.lastLimitedNs = nowNs;
        mark.limiters = limiters[i];
        marked_.insert(jointNames[i]);
    }
}

bool JointLimiterHold::expire(std::int64_t nowNs) {
    bool changed = false;
    for (auto mark = marks_.begin(); mark != marks_.end();) {
        // Strict test: a mark exactly kHoldNs old stays; one nanosecond later it goes.
        if (nowNs - mark->second.lastLimitedNs > kHoldNs) {
            marked_.erase(mark->first);
            mark = marks_.erase(mark);
            changed = true;
        } else {
            ++mark;
        }
    }
    return changed;
}

void JointLimiterHold::clear() {
    marks_.clear();
    marked_.clear();
}

std::uint8_t JointLimiterHold::limiters(const std::string& jointName) const {
    const auto mark = marks_.find(jointName);
    return mark == marks_.end() ? 0 : mark->second.limiters;
}

} // namespace oru
