#pragma once

#include "mocap/LumivoSdk.h"
#include "mocap/MocapConnectionOptions.h"
#include "mocap/MocapConnection.h"
#include "mocap/MocapError.h"
#include "mocap/lumivo/Lumivo.h"
#include "retarget/AvatarFrameRecord.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace oru {

class Robot;

// Receives each user-facing mocap message ("Ready to Fast A!", calibration texts, notices).
using MocapMessageListener = std::function<void(const char* message)>;
// Called once per avatar update, before the update goes into the Robot.
using AvatarUpdateListener = std::function<void()>;
// Poses whatever shows the performer (the editor's on-screen avatar) from the last avatar
// update read, once per frame after the Fast A countdown.
using AvatarPoser = std::function<void(const AvatarFrameRecord& lastUpdate)>;

// The editor's link to a mocap server through the SDK: opens and closes a connection with the
// user's connection options, polls the SDK's events once per frame, reads every updated avatar
// once into its avatar frame record and queues that into the Robot, sends the calibration,
// capture and Fast A commands and turns calibration progress and notices into messages for
// the listeners.
//
// Everything runs on the GUI thread; the manager takes no locks. A failed SDK call raises
// MocapError (the message carries the code); bad data from the server is logged and the
// manager goes on.
class MocapManager {
public:
    // `robot` (may be null) receives the avatar updates; it must outlive the manager.
    explicit MocapManager(Robot* robot, LumivoEntryPoints sdk = {});
    ~MocapManager();  // disconnects; a failure is logged

    MocapManager(const MocapManager&) = delete;
    MocapManager& operator=(const MocapManager&) = delete;

    // Opens a connection with `options` (the editor converts its settings at every connect).
    // An open connection is closed first. On failure every SDK object made on the way is
    // released again, the manager stays disconnected and MocapError is raised.
    void connect(const MocapConnectionOptions& options);
    // Takes over a connection opened with openMocapConnection, for instance on another thread
    // so that the window does not wait for the server. An open connection is closed first.
    // `positionUnit` is the server's length unit, as the options it was opened with say.
    void attach(const MocapConnection& connection, LengthUnit positionUnit = LengthUnit::Centimetre);
    // Closes and destroys the connection; nothing without one. The connection is forgotten
    // even when closing fails (the failure is raised afterwards).
    void disconnect();

    // Queues a calibration command; nothing without a connection. While one runs (until the
    // result of that command arrives) a second is refused with a message.
    void startCalibration();
    void requestCapture();    // queues a capture command; nothing without a connection
    void requestFastA();      // (re)starts the 3 s Fast A countdown

    // Handles every pending SDK event. A failure while handling one event does not lose the
    // events after it: they are handled and the first failure is raised at the end.
    void pollEvents();

    // Once per editor frame: advances the Fast A countdown by the frame's duration (seconds),
    // then hands the last avatar update to the avatar poser; nothing before the first update.
    void update(float frameDeltaS);
    // Replaces the avatar poser (empty: none). The manager itself knows no scene.
    void setAvatarPoser(AvatarPoser poser) { avatarPoser_ = std::move(poser); }

    // Listeners are called in registration order.
    void addMessageListener(MocapMessageListener listener);
    void addAvatarUpdateListener(AvatarUpdateListener listener);

    bool connected() const { return connected_; }
    // The server went away (link error 1001 or 1011) since the connection was opened; the
    // connection stays open until disconnect.
    bool connectionLost() const { return connectionLost_; }
    bool calibrating() const { return calibrating_; }
    const LumivoEntryPoints& sdk() const { return sdk_; }
    int32_t updateCount() const { return updateCount_; }  // avatar updates read so far
    float fastACountdownS() const { return fastACountdownS_; }  // 0 when idle
    // The last avatar update read, in the SDK's convention (all joints absent before the first).
    const AvatarFrameRecord& avatarFrame() const { return avatarFrame_; }

private:
    void handleEvent(const LMXEvent& event, const ILMXAvatar_005& avatarInterface,
                     const ILMXJoint_004& jointInterface);
    void reportCalibrationProgress(LMXHandle command);
    void sendRequiredItems(const ILMXCalibrateMotionProgress_001& progressInterface);
    void sendStepReport(const ILMXCalibrateMotionProgress_001& progressInterface);
    void queueCommand(uint32_t kind, bool withCaptureParameter);
    void handleResult(LMXHandle reply);
    bool replyCarriesCalibrationProgress(LMXHandle reply) const;
    void forgetCommandState();
    void advanceFastACountdown(float frameDeltaS);
    void notify(const std::string& message);
    bool hasApplication() const { return applicationInterface_ != nullptr && applicationHandle_ != 0; }

    LumivoEntryPoints sdk_;
    LMXHandle applicationHandle_ = 0;                              // 0 without a connection
    const ILMXApplication_004* applicationInterface_ = nullptr;    // null without a connection
    AvatarFrameRecord avatarFrame_;
    StreamPositionUnit positionUnit_; // the server's unit, decided again at each connect
    std::vector<MocapMessageListener> messageListeners_;
    std::vector<AvatarUpdateListener> avatarUpdateListeners_;
    Robot* robot_;                 // owned by the editor; may be null
    AvatarPoser avatarPoser_;      // the editor's on-screen avatar; may be empty
    int32_t updateCount_ = 0;
    bool connected_ = false;
    bool connectionLost_ = false;
    bool calibrating_ = false;             // a calibration command awaits its result
    uint32_t otherCommandsAwaiting_ = 0;   // capture and Fast A commands without a result yet
    LMXHandle progressHandle_ = 0;      // progress object of the last progress reply
    bool firstProgressPending_ = true;  // the next progress reply lists the required items
    float fastACountdownS_ = 0.0f;      // seconds left, 0 when idle
};

} // namespace oru
