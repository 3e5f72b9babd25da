#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace oru {

// The limiter view over time: a robot joint stays marked for kHoldNs after the last step in
// which a limit (JointLimiter bits, retarget/JointMappingStage.h) changed its value, so that a
// limit touched for a single frame can still be seen.
class JointLimiterHold {
public:
    static constexpr std::int64_t kHoldNs = 500000000; // 0.5 s

    // One step's bits by robot joint index, names alongside (RobotJointTable order), taken
    // at `nowNs` (steady clock). Joints whose bits are 0 keep their earlier mark until it
    // runs out.
    void note(const std::vector<std::string>& jointNames, const std::vector<std::uint8_t>& limiters,
              std::int64_t nowNs);
    // Drops marks older than kHoldNs before `nowNs`; true when the marked set changed.
    bool expire(std::int64_t nowNs);
    void clear();

    // The JointLimiter bits a joint is marked with (those of its latest limited step), 0 when
    // it is not marked.
    std::uint8_t limiters(const std::string& jointName) const;
    // The marked robot joint names.
    const std::set<std::string>& markedJoints() const { return marked_; }

private:
    struct Mark {
        std::int64_t lastLimitedNs = 0;
        std::uint8_t limiters = 0;
    };
    std::map<std::string, Mark, std::less<>> marks_;
    std::set<std::string> marked_;
};

} // namespace oru
