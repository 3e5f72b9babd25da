/*
 * Keeps the values of each robot joint in parallel arrays indexed by robot joint index, and ties
 * the configuration's mappings and robot description joint names to those indices. add appends one
 * zeroed entry to every array, so all arrays stay the same length. holds and value read one entry
 * of a given kind, and byName gathers every entry holding that kind into a name map.
 * resolveRobotJoints first checks whether the stored indices still match the configuration and
 * rebuilds them only when they do not; it adds names but never removes them.
 */
#include "retarget/RobotJointTable.h"

#include "retarget/RetargetConfig.h"

#include <algorithm>
#include <cassert>

namespace oru {

// A linear search by name. It returns the first match, and add never appends a second copy of a
// name.
int RobotJointTable::indexOf(std::string_view name) const {
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : int(found - names.begin());
}

// A name already present returns its index without touching any array, so two mappings that name
// one joint share one entry. A new name starts at zero with both flags 0, so holds reports it
// empty until a step writes it.
int RobotJointTable::add(const std::string& name) {
    if (const int index = indexOf(name); index >= 0)
        return index;
    names.push_back(name);
    rawPosition.push_back(0.0f);
    rawSpeed.push_back(0.0f);
    previousRawPosition.push_back(0.0f);
    smoothedPosition.push_back(0.0f);
    smoothedSpeed.push_back(0.0f);
    previousSmoothedPosition.push_back(0.0f);
    smoothingWindow.emplace_back();
    hasRaw.push_back(0);
    hasSmoothed.push_back(0);
    return int(names.size() - 1);
}

void RobotJointTable::clear() {
    *this = RobotJointTable{};
}

// The three raw kinds share one flag and the three smoothed kinds share another, because a step
// writes each group of three together.
bool RobotJointTable::holds(RobotJointValue which, std::size_t index) const {
    assert(index < size() && "RobotJointTable::holds(): index out of range");
    switch (which) {
    case RobotJointValue::RawPosition:
    case RobotJointValue::RawSpeed:
    case RobotJointValue::PreviousRawPosition:
        return hasRaw[index] != 0;
    case RobotJointValue::SmoothedPosition:
    case RobotJointValue::SmoothedSpeed:
    case RobotJointValue::PreviousSmoothedPosition:
        return hasSmoothed[index] != 0;
    }
    return false;
}

float RobotJointTable::value(RobotJointValue which, std::size_t index) const {
    assert(index < size() && "RobotJointTable::value(): index out of range");
    switch (which) {
    case RobotJointValue::RawPosition: return rawPosition[index];
    case RobotJointValue::RawSpeed: return rawSpeed[index];
    case RobotJointValue::PreviousRawPosition: return previousRawPosition[index];
    case RobotJointValue::SmoothedPosition: return smoothedPosition[index];
    case RobotJointValue::SmoothedSpeed: return smoothedSpeed[index];
    case RobotJointValue::PreviousSmoothedPosition: return previousSmoothedPosition[index];
    }
    return 0.0f;
}

// A joint that never held the kind is left out rather than reported as 0. std::map orders the
// result by name.
std::map<std::string, float> RobotJointTable::byName(RobotJointValue which) const {
    std::map<std::string, float> values;
    for (std::size_t index = 0; index < size(); ++index)
        if (holds(which, index))
            values.emplace(names[index], value(which, index));
    return values;
}

namespace {

// The sizes are compared first so the loops below index only in range. Each mapping's stored index
// must still point at its own name. A description entry left at -1 is accepted as it stands.
bool mappingsMatch(const RetargetConfig& config, const RobotJointTable& table) {
    if (table.mappingJoint.size() != config.retargetJoints.size() ||
        table.mappingLimiters.size() != config.retargetJoints.size() ||
        table.urdfJoint.size() != config.urdfJointNames.size())
        return false;
    for (std::size_t m = 0; m < config.retargetJoints.size(); ++m)
        if (table.names[std::size_t(table.mappingJoint[m])] != config.retargetJoints[m].retargetJoint)
            return false;
    for (std::size_t u = 0; u < config.urdfJointNames.size(); ++u) {
        const int index = table.urdfJoint[u];
        if (index >= 0 && table.names[std::size_t(index)] != config.urdfJointNames[u])
            return false;
    }
    return true;
}

} // namespace

void resolveRobotJoints(const RetargetConfig& config, RobotJointTable& table) {
    if (mappingsMatch(config, table))
        return;
    // add reuses the index of a name already present, so existing entries and their values survive
    // the rebuild. Names dropped from the configuration keep their entries.
    table.mappingJoint.clear();
    for (const JointMapping& mapping : config.retargetJoints)
        table.mappingJoint.push_back(table.add(mapping.retargetJoint));
    // Limiter bits restart at 0 for every mapping.
    table.mappingLimiters.assign(config.retargetJoints.size(), 0);
    // A robot description joint keeps its first place only; later repeats are not written.
    table.urdfJoint.assign(config.urdfJointNames.size(), -1);
    // Sized after every mapping name was added, and only names already in the table are looked up,
    // so every index indexOf finds is below this size.
    std::vector<std::uint8_t> listed(table.size(), 0);
    for (std::size_t u = 0; u < config.urdfJointNames.size(); ++u) {
        const int index = table.indexOf(config.urdfJointNames[u]);
        // Example: urdfJointNames {a, b, a, c}, where only a and b are mapped, gives {ia, ib, -1,
        // -1}. c has no index, and the second a is a repeat.
        if (index < 0 || listed[std::size_t(index)])
            continue;
        listed[std::size_t(index)] = 1;
        table.urdfJoint[u] = index;
    }
}

} // namespace oru
