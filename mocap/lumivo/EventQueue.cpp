/*
 * Holds pending events in two bounded lanes that share one sequence counter. take merges the lanes
 * by sequence number, so events leave in arrival order even though each lane drops its own oldest
 * entry when full.
 */
#include "mocap/lumivo/EventQueue.h"

#include "mocap/lumivo/Lumivo.h"

#include <algorithm>

namespace lumivo {

bool EventQueue::push(QueuedEvent event) {
    std::lock_guard lock(mutex_);
    const bool isAvatar = event.kind == LMX_EVENT_AVATAR_UPDATED;
    auto& lane = isAvatar ? avatarUpdates_ : otherEvents_;
    const std::size_t limit = isAvatar ? kMaxPendingAvatarUpdates : kMaxPendingOtherEvents;
    // A full lane loses its front before the push, so it never grows past its limit, and push then
    // reports false.
    const bool full = lane.size() >= limit;
    if (full)
        lane.pop_front();
    lane.push_back(Entry{nextSequence_++, std::move(event)});
    return !full;
}

std::size_t EventQueue::size() const {
    std::lock_guard lock(mutex_);
    return avatarUpdates_.size() + otherEvents_.size();
}

std::vector<QueuedEvent> EventQueue::take(std::size_t maxCount) {
    std::lock_guard lock(mutex_);
    std::vector<QueuedEvent> events;
    events.reserve(std::min(maxCount, avatarUpdates_.size() + otherEvents_.size()));
    while (events.size() < maxCount && !(avatarUpdates_.empty() && otherEvents_.empty())) {
        // The lower front sequence goes first. For example, an avatar front of 4 and an other
        // front of 2 hand out the other event first.
        const bool avatarFirst = otherEvents_.empty() ||
                                 (!avatarUpdates_.empty() && avatarUpdates_.front().sequence < otherEvents_.front().sequence);
        auto& lane = avatarFirst ? avatarUpdates_ : otherEvents_;
        events.push_back(std::move(lane.front().event));
        lane.pop_front();
    }
    return events;
}

void EventQueue::clear() {
    std::lock_guard lock(mutex_);
    avatarUpdates_.clear();
    otherEvents_.clear();
}


} // namespace lumivo
