#pragma once

#include "mocap/LumivoSdk.h"
#include "mocap/MocapConnectionOptions.h"
#include "mocap/lumivo/Lumivo.h"
#include "retarget/AvatarFrameRecord.h"
#include "retarget/LengthUnit.h"
#include "retarget/RootScale.h"

#include <cstdint>
#include <vector>

namespace oru {

class Robot;

// What one poll of the link found.
struct MocapPollResult {
    std::uint32_t avatarUpdates = 0;  // avatar updates taken into the Robot
    bool connectionLost = false;      // the link is gone (error 1001 or 1011): close and open again
    bool stalled = false;             // the server has sent nothing for more than a second (1002)
};

// The streaming worker's own mocap connection: the same set-up and the same avatar read as the
// editor's mocap manager, without the manager's listeners and commands. Everything it reads
// goes straight into the worker's Robot. Used by one thread at a time.
class PreviewMocapLink {
public:
    explicit PreviewMocapLink(LumivoEntryPoints sdk = {});
    ~PreviewMocapLink();  // closes; a failure is logged

    PreviewMocapLink(const PreviewMocapLink&) = delete;
    PreviewMocapLink& operator=(const PreviewMocapLink&) = delete;

    // Opens a connection with `options` (blocks while the SDK reaches the server, at most
    // about 2 s). An open connection is closed first. Throws MocapError carrying the SDK's
    // code; nothing made on the way is kept.
    void open(const MocapConnectionOptions& options);

    // Closes and destroys the connection; nothing without one. The connection is forgotten
    // even when closing fails; the failure is then raised as MocapError.
    void close();

    bool isOpen() const { return applicationInterface_ != nullptr; }

    // Takes every pending event: each avatar update is read (readAvatarFrame) and queued into
    // `robot`, error events are logged with their code and summarised in the result, all other
    // kinds are ignored. Throws MocapError for a failed poll or a failed avatar read (after
    // queueing what was read). Without a connection it does nothing.
    MocapPollResult poll(Robot& robot);

    // Root scale "auto" for the Robot this link feeds: decided on the first avatar update with
    // legs from now on (StreamRootScale) and written into the Robot's configuration; a robot
    // leg of 0 turns it off. Kept across close and open.
    void setAutomaticRootScale(double robotLegM) { rootScale_ = StreamRootScale(robotLegM); }

private:
    LumivoEntryPoints sdk_;
    const ILMXApplication_004* applicationInterface_ = nullptr;  // null without a connection
    LMXHandle applicationHandle_ = 0;
    std::vector<LMXEvent> events_;  // poll buffer, kept to spare an allocation per pass
    AvatarFrameRecord avatarFrame_; // the update being read
    StreamPositionUnit positionUnit_; // the server's unit, decided again at each open
    StreamRootScale rootScale_;       // "auto", decided once
};

} // namespace oru
