/*
 * Writes into the fixed ring, overwriting the oldest value once all hundred slots are full.
 */
#include "editor/JointValueHistory.h"

#include <cmath>

namespace oru {

void JointValueHistory::add(float valueRad) {
    if (!std::isfinite(valueRad)) return;
    values_[next_] = valueRad;
    next_ = (next_ + 1) % kCapacity;
    if (size_ < kCapacity) ++size_;
}

} // namespace oru
