#pragma once

#include "app/AppSettings.h"
#include "app/RobotProject.h"
#include "editor/MocapAvatar.h"
#include "editor/JointLimiterHold.h"
#include "editor/OverlayPanels.h"
#include "editor/RobotSceneLoader.h"
#include "engine/src/app/App.h"
#include "engine/src/gizmo/Gizmo.h"
#include "mocap/MocapManager.h"
#include "output/MotionRecorder.h"
#include "output/PreviewWorker.h"
#include "retarget/Robot.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace oru {

// The 3D editor: the robot on a tiled ground, posed every frame from the retarget solver,
// picking and moving entities with the gizmo, joint overlays and the overlay panels. An
// ilx::App: the host (RobotEditorView) constructs it, sets the application directory, calls
// init() and ticks it.
class RobotEditor : public ilx::App {
public:
    // At most this many calibration messages are kept; the oldest goes first.
    static constexpr std::size_t kMaxCalibrationMessages = kCalibrationMessagesKept;
    // Render features: Shadows, IBL, SSAO, Bloom, FXAA.
    static constexpr std::uint32_t kEditorRenderFeatures = 109;

    // The engine configuration the editor runs with: "3d rendering window", a hidden 10 × 10
    // window that the host resizes, no vsync, frames at most every 0.011111 s, physics every
    // 0.03 s.
    static ilx::AppConfig editorConfig();

    explicit RobotEditor(const ilx::AppConfig& config = editorConfig());
    // The worker and the mocap connection are let go without an exception escaping.
    ~RobotEditor() override;

    // Where "settings.json" lives (the executable's folder). Set before init().
    void setApplicationDirectory(std::filesystem::path directory) { applicationDirectory_ = std::move(directory); }
    const std::filesystem::path& applicationDirectory() const { return applicationDirectory_; }

    // Builds the robot of `model` whose meshes lie in `projectFolder` (the project code calls
    // this through RobotProject), writing its joints into the Robot's configuration. The robot
    // shown before is taken out of the scene first. False when the description does not load.
    bool loadRobot(const UrdfModel& model, const std::filesystem::path& projectFolder);
    // Destroys the robot's entities (the root's 2D collider first) and resets the solver.
    void clearRobot();
    // Main camera at (0, 2, 3) looking at (0, 1, 0), up (0, 1, 0).
    void resetCamera();
    // Moves the camera so that the robot (or, without one, the selection) fills the view.
    void frameRobot();

    void toggleWireframe() { wireframe_ = !wireframe_; }
    void toggleGrid() { showGrid_ = !showGrid_; }
    void toggleRobotPanel() { showRobotPanel_ = !showRobotPanel_; }
    void toggleJointAxes() { showJointAxes_ = !showJointAxes_; }
    void toggleJointFrames() { showJointFrames_ = !showJointFrames_; }
    void toggleJointNames() { showJointNames_ = !showJointNames_; }
    bool wireframe() const { return wireframe_; }
    bool gridShown() const { return showGrid_; }
    bool robotPanelShown() const { return showRobotPanel_; }
    bool jointAxesShown() const { return showJointAxes_; }
    bool jointFramesShown() const { return showJointFrames_; }
    bool jointNamesShown() const { return showJointNames_; }

    // The settings record; loadSettings and saveSettings never throw. Saving logs a failure
    // and returns false.
    AppSettings& settings() { return settings_; }
    const AppSettings& settings() const { return settings_; }
    bool saveSettings();

    // The current project (create, open, save); opening one shows its robot here.
    RobotProject& project() { return project_; }
    const RobotProject& project() const { return project_; }
    // What the last robot load made (entity lists, joints by description name, handles).
    const RobotSceneRecord& robotScene() const { return robotScene_; }

    MocapManager& mocapManager() { return mocap_; }
    // The performer's figure beside the robot (built by init; not built when its model failed).
    MocapAvatar& avatar() { return avatar_; }
    Robot& robot() { return robot_; }
    const Robot& robot() const { return robot_; }
    PreviewWorker& previewWorker() { return previewWorker_; }

    ilx::Entity robotRootEntity() const { return robotRoot_; }
    ilx::Entity selectedEntity() const { return selected_; }
    void setSelectedEntity(ilx::Entity entity) { selected_ = entity; }
    const std::deque<std::string>& calibrationMessages() const { return calibrationMessages_; }

    // Called (on the GUI thread, inside a frame) when the mocap link failed in a frame and was
    // closed, with a message for the user. The host must not open a modal dialog from inside
    // the call (that would run frames inside this frame): it queues it.
    using FailureListener = std::function<void(const std::string& message)>;
    void setFailureListener(FailureListener listener) { failureListener_ = std::move(listener); }

    // CPU time (this thread) of the last frame's editor work (_update: mocap, solver,
    // overlays, posing), without the engine's rendering; for the benchmarks.
    std::int64_t lastUpdateCpuNs() const { return lastUpdateCpuNs_; }

    // The robot description joints a limit (the +-179 degree clamp, an angle or a speed limit)
    // held back within the last 0.5 s: the streaming worker's while it streams, else the
    // editor's Robot's. Updated once per frame.
    const std::set<std::string>& limitedJoints() const { return limiterHold_.markedJoints(); }
    // Whether the mapping tree, the other view of limitedJoints() besides the "Robot" panel, is
    // shown; the main window says so every frame. While neither shows, the steps (the
    // editor's Robot's and the worker's) skip the limiter notes.
    void setJointTreeShown(bool shown) { jointTreeShown_ = shown; }
    // The overlay windows' state (plot histories, the recording line).
    const OverlayPanels& overlayPanels() const { return panels_; }


    // Joint mapping edits of the mapping dialog (editor/RobotEditorMapping.cpp). Each changes
    // the Robot's configuration only and says whether it did; the dialog then ends the change
    // with saveMappingChange(). Robot joints go by their description names (the scene renames
    // an entity whose name is taken, such as "Neck").
    //
    // Points the robot joint at raw joint `rawJointIndex` (0..63, or kNoRawJoint for none),
    // with the joint's range as the mapping's limits (a continuous joint keeps the mapping's,
    // -pi, pi when new). Refused (false, nothing changed) for a name that no entity with an
    // oru::RobotJoint carries, or an index outside 0..64.
    bool mapRobotJoint(const std::string& robotJointName, int rawJointIndex);
    // Sign (+1 or -1) and offset (degrees, finite, within ±360) of a joint's first mapping;
    // false (nothing changed) when the joint has no mapping or the value is already that one.
    bool setMappingSign(const std::string& robotJointName, int sign);
    bool setMappingOffset(const std::string& robotJointName, float offsetDeg);
    // The robot joint entity of a description name: a live entity with an oru::RobotJoint, or
    // a null handle.
    ilx::Entity robotJointEntity(const std::string& robotJointName) const;
    // Ends a mapping change: saveRetargetConfig(). False with the reason in `error` when the
    // save could not even be handed over; the edit stays in memory. The write's outcome comes
    // later: project().collectSaveOutcomes(), project().retargetSaveStatus().
    bool saveMappingChange(std::string& error);

    // The motion recorder behind the "Robot" panel's Record and Stop. A take is written into
    // the open project's folder; refused (false, `error` says why) without a project or while
    // a take runs. While the streaming worker drives the robot the take sends no datagrams of
    // its own, so two streams never interleave on the controller's port.
    bool startRecording(std::string& error);
    void stopRecording();
    MotionRecorderStatus recorderStatus() const { return recorder_.status(); }

    // Every change of the joint mappings ends here: the text of "retarget.json" of the open
    // project is made from the Robot's configuration and handed to the project's background
    // saver, which replaces the file a fraction of a millisecond later (false, project().
    // lastError() says why, when it could not be handed over: no project, a read-only file).
    // A stream of this project gets a copy of the mappings first, so the robot follows the
    // edit from the next datagram whatever the write costs. clearRobot() and _shutdown() wait
    // for the saves.
    bool saveRetargetConfig();
    // Takes the recorder saved since the last call (the "Robot" panel names their files).
    // (Each frame the editor takes them from the recorder for its message lines and keeps
    // them here for the panel.)
    std::vector<SavedTake> takeSavedRecordings() { return std::exchange(savedTakesForPanel_, {}); }

    // The gizmo of the view (tests read whether it was over a handle).
    const ilx::gizmo::Gizmo& gizmo() const { return gizmo_; }

protected:
    void _init() override;
    void _update(float dtS) override;
    void _shutdown() override;


private:
    // The robot's entities only; the solver keeps its configuration (a project being opened
    // has just loaded it).
    void clearRobotScene();
    void onMouseButton(int button, int action);
    void onKey(int key, int action);
    void addCalibrationMessage(const char* message);
    // A project was opened or created in `folder`: a running take is saved into its own
    // folder first, then takes a crash left as part files in `folder` are recovered.
    void onProjectFolderChanged(const std::filesystem::path& folder);
    // One calibration-message line (and a log line) per take saved since the last call.
    void reportSavedTakes();
    void createGround();
    void updateMocap();
    void reportMocapFailure(const std::string& what);
    void manipulateSelection(const ilx::PerspectiveCamera& camera);
    void drawJointOverlays(const ilx::PerspectiveCamera& camera);
    void drawLegChain();
    void poseRobot();

    // Seams for the on-screen avatar, the recorder and the overlay panels.
    void buildAvatar();                 // _init step 5
    void captureRecorderFrame();        // each avatar update (_init step 6)
    void drawAvatarFrames();            // _update step 9, with the joint-frames toggle
    void drawOverlayPanels();           // _update step 13
    void updateLimiterView();

    std::filesystem::path applicationDirectory_;

    bool wireframe_ = false;
    bool showGrid_ = false;
    bool showRobotPanel_ = false;
    bool showJointAxes_ = false;
    bool showJointFrames_ = false;
    bool showJointNames_ = false;
    bool jointTreeShown_ = false;

    AppSettings settings_;

    RobotSceneRecord robotScene_; // the loader's lists and handles; empty without a robot
    ilx::Entity robotRoot_;       // null until a robot is loaded
    ilx::Entity ground_;

    Robot robot_;
    MocapManager mocap_;          // reads settings_, feeds robot_
    PreviewWorker previewWorker_; // its own Robot and connection; stopped and joined at shutdown
    RobotProject project_;        // loads and clears robots through this editor
    ilx::Entity selected_;

    MotionRecorder recorder_;     // one frame per avatar update while recording
    MocapAvatar avatar_;          // posed by mocap_.update from the last avatar update
    std::vector<SavedTake> savedTakesForPanel_; // reported takes the "Robot" panel has not shown yet

    std::deque<std::string> calibrationMessages_;
    OverlayPanels panels_;
    JointLimiterHold limiterHold_;
    JointLimiterSnapshot workerLimiters_;     // reused each frame
    std::vector<std::uint8_t> robotLimiters_; // reused each frame
    std::uint64_t lastNotedWorkerSteps_ = 0;  // the worker's step count last noted
    std::int64_t lastNotedRobotStepNs_ = 0;   // the editor Robot's timestamp last noted
    FailureListener failureListener_;
    ilx::gizmo::Gizmo gizmo_;
    std::int64_t lastUpdateCpuNs_ = 0;
};

} // namespace oru
