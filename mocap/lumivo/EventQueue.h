#pragma once

#include "mocap/lumivo/AvatarFrame.h"
#include "mocap/lumivo/CalibrationProgress.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace lumivo {

// One pending event. Avatar updates carry their frame and command replies the command's
// progress as of the reply; their handles are made when the event is handed out, so dropped
// or discarded events never reach the registry.
struct QueuedEvent {
    std::uint32_t kind = 0;       // LMX_EVENT_*
    std::uint64_t payload = 0;    // error or notice code (avatar, reply: handle made at delivery)
    std::uint32_t replyKind = 0;  // LMX_REPLY_* for command replies
    std::shared_ptr<const AvatarFrame> avatar;     // avatar updates only
    std::shared_ptr<const ProgressState> progress; // command replies only
};

inline constexpr std::size_t kMaxPendingAvatarUpdates = 256;
inline constexpr std::size_t kMaxPendingOtherEvents = 256;

// The application's pending events, in arrival order. Filled by the link thread, drained by
// poll. Bounded: beyond kMaxPendingAvatarUpdates avatar updates the oldest update is dropped,
// beyond kMaxPendingOtherEvents other events the oldest of those.
class EventQueue {
public:
    // False when the queue was full and the oldest event of the lane was dropped for it.
    bool push(QueuedEvent event);
    std::size_t size() const;
    // Removes and returns up to maxCount events, oldest first.
    std::vector<QueuedEvent> take(std::size_t maxCount);
    void clear();

private:
    struct Entry {
        std::uint64_t sequence;
        QueuedEvent event;
    };
    mutable std::mutex mutex_;
    std::deque<Entry> avatarUpdates_; // two lanes so that each can drop its own oldest in O(1)
    std::deque<Entry> otherEvents_;
    std::uint64_t nextSequence_ = 0;
};

} // namespace lumivo
