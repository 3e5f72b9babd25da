#include "editor/RobotEditor.h"

#include "editor/EditorPicking.h"
#include "editor/RobotJoint.h"
#include "editor/RobotPosing.h"
#include "editor/TakeReport.h"
#include "engine/src/gizmo/DebugDraw.h"
#include "engine/src/core/Clock.h"
#include "engine/src/core/Log.h"
#include "engine/src/resources/ResourceAssetLoader.h"
#include "engine/src/resources/ShaderCodeBuilder.h"
#include "engine/src/scene/Collider2D.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/PerspectiveCamera.h"
#include "engine/src/scene/PhysicsWorld.h"
#include "engine/src/scene/PhysicsWorld2D.h"
#include "engine/src/scene/Transform.h"
#include "output/TakeRecovery.h"
#include "retarget/JointMappingStage.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

namespace oru {
namespace {

// Relative to the working directory, as the programs are started from build/bin; when that
// folder does not exist, relative to the executable's folder, so they work from anywhere.
std::filesystem::path besideWorkingOrExecutable(const std::filesystem::path& relative) {
    std::error_code error;
    if (std::filesystem::is_directory(relative, error)) return relative;
    const std::filesystem::path besideExecutable = oru::applicationDirectory() / relative;
    return std::filesystem::is_directory(besideExecutable, error) ? besideExecutable : relative;
}

constexpr const char* kGroundMesh = "meshes/plane.fbx";
constexpr const char* kGroundMaterial = "materials/floor_tiles/floor_tiles.material";
// The ground's height field: 41 × 41 samples 1 m apart, so it spans −20 to 20 m.
constexpr int kGroundSamples = 41;
constexpr float kViewCubeSidePx = 128.0f;
constexpr float kViewCubePivotDistanceM = 8.0f;
constexpr float kGridSize = 10.0f;

// Debug-draw colours.
const glm::vec3 kGrey(128.0f / 255.0f);
const glm::vec3 kRed(1.0f, 0.0f, 0.0f);
const glm::vec3 kYellow(1.0f, 1.0f, 0.0f);
const glm::vec3 kGreen(0.0f, 128.0f / 255.0f, 0.0f);

// Stores the CPU time this thread spent in its scope, however the scope is left.
class ThreadCpuTimer {
public:
    explicit ThreadCpuTimer(std::int64_t& resultNs) : resultNs_(resultNs), startNs_(nowNs()) {}
    ~ThreadCpuTimer() { resultNs_ = nowNs() - startNs_; }
    ThreadCpuTimer(const ThreadCpuTimer&) = delete;
    ThreadCpuTimer& operator=(const ThreadCpuTimer&) = delete;

private:
    static std::int64_t nowNs() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
    std::int64_t& resultNs_;
    std::int64_t startNs_;
};

bool finite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

} // namespace

ilx::AppConfig RobotEditor::editorConfig() {
    ilx::AppConfig config;
    const char title[] = "3d rendering window";
    std::memcpy(config.title.data(), title, sizeof(title));
    config.width = 0;
    config.height = 0;
    config.vsync = false;
    config.hidden = true;
    config.frameInterval = 0.011111f;
    config.fixedStep = 0.03f;
    return config;
}

RobotEditor::RobotEditor(const ilx::AppConfig& config)
    : ilx::App(config, besideWorkingOrExecutable("../../assets")),
      mocap_(&robot_),
      project_(robot_, RobotProjectView{
                           [this](const UrdfModel& model, const std::filesystem::path&, const std::filesystem::path& folder,
                                  RetargetConfig&) { return loadRobot(model, folder); },
                           // The project code manages the Robot's configuration itself: opening
                           // replaces only what the scene shows.
                           [this] { clearRobotScene(); },
                           [this](const std::filesystem::path& folder) { onProjectFolderChanged(folder); },
                           [this] { resetCamera(); }}) {
    skyImagePath = "textures/clear_sky_dome_2k.hdr";
    ilx::setShaderRoot("../../assets/shaders");
    getRenderSettings().renderFeatures = kEditorRenderFeatures;
}

RobotEditor::~RobotEditor() {
    // The worker's and the manager's destructors stop, join and disconnect without throwing;
    // the scene goes with the application.
    try {
        previewWorker_.stop();
        previewWorker_.wait();
    } catch (const std::exception& error) {
        ILX_ERROR("Stopping the streaming worker failed: {}", error.what());
    } catch (...) {
        ILX_ERROR("Stopping the streaming worker failed");
    }
}

bool RobotEditor::saveSettings() {
    try {
        return oru::saveSettings(settings_, applicationDirectory_);
    } catch (const std::exception& error) {
        ILX_ERROR("Saving the settings failed: {}", error.what());
        return false;
    }
}

void RobotEditor::_init() {
    // 1. Settings: a missing or unwritable file is logged by the loader; the editor goes on
    //    with the defaults.
    if (applicationDirectory_.empty()) applicationDirectory_ = oru::applicationDirectory();
    try {
        if (!loadSettings(settings_, applicationDirectory_))
            ILX_WARN("Settings from {} not taken; going on with the values in memory", (applicationDirectory_ / kSettingsFileName).string());
    } catch (const std::exception& error) {
        ILX_ERROR("Loading the settings failed: {}", error.what());
    }
    // 2, 3. Picking and keys.
    addMouseButtonListener([this](int button, int action, int) { onMouseButton(button, action); });
    addKeyListener([this](int key, int, int action, int) { onKey(key, action); });
    // 4. Camera speeds; the sky only lights the scene, the background is the clear colour.
    flyCameraSpeeds.rotateSpeed = 10.0f;
    flyCameraSpeeds.moveSpeed = 1.0f;
    flyCameraSpeeds.panSpeed = 20.0f;
    getRenderSettings().renderFeatures &= ~static_cast<std::uint32_t>(ilx::RenderSettings::Sky);
    // 5. The on-screen avatar.
    buildAvatar();
    // 6. Calibration messages and recorder frames.
    mocap_.addMessageListener([this](const char* message) { addCalibrationMessage(message); });
    mocap_.addAvatarUpdateListener([this] { captureRecorderFrame(); });
    // 7. The ground.
    createGround();
    // The overlay windows' layout is kept beside the settings.
    panels_.useLayoutFile((applicationDirectory_ / OverlayPanels::kLayoutFileName).string());
}

void RobotEditor::createGround() {
    resetCamera();
    ground_ = getScene().createEntity("ground");
    // Our plane mesh is already a 20 m square lying in the XZ plane facing up, which is what
    // the ground must be (flat, facing up, over the height field); it needs no turn or scale.
    if (ilx::MeshRenderer* renderer = ground_.addComponent<ilx::MeshRenderer>(static_cast<ilx::AssetLoader*>(&getAssetLoader()))) {
        if (renderer->setMesh(kGroundMesh, false, false)) {
            if (!renderer->setMaterial(kGroundMaterial)) ILX_ERROR("Ground material {} not loaded; the ground keeps the mesh's own", kGroundMaterial);
        } else {
            ILX_ERROR("Ground mesh {} not loaded; the view has no floor", kGroundMesh);
        }
    }
    const std::vector<float> heights(static_cast<std::size_t>(kGroundSamples * kGroundSamples), 0.0f);
    if (!getPhysicsWorld().createHeightField(kGroundSamples, kGroundSamples, heights, 0, 0))
        ILX_ERROR("The ground's height field could not be made; clicks pick nothing");
}

void RobotEditor::resetCamera() {
    const ilx::Entity camera = getMainCamera();
    if (ilx::Transform* transform = camera.getComponent<ilx::Transform>()) {
        transform->setPosition(glm::vec3(0.0f, 2.0f, 3.0f));
        transform->lookAt(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    }
}

void RobotEditor::frameRobot() {
    ilx::Entity target = robotRoot_.isValid() ? robotRoot_ : selected_;
    ilx::Transform* targetTransform = target.getComponent<ilx::Transform>();
    ilx::Transform* camera = getMainCamera().getComponent<ilx::Transform>();
    if (!targetTransform || !camera) {
        resetCamera();
        return;
    }
    const glm::vec3 centre = targetTransform->getPosition() + glm::vec3(0.0f, 0.8f, 0.0f);
    camera->setPosition(centre + glm::vec3(0.0f, 0.7f, 2.5f));
    camera->lookAt(centre, glm::vec3(0.0f, 1.0f, 0.0f));
}

bool RobotEditor::loadRobot(const UrdfModel& model, const std::filesystem::path& projectFolder) {
    clearRobotScene();
    try {
        robotScene_ = loadRobotScene(model, getScene(), getResourceManager(), projectFolder, robot_.config(), &getPhysicsWorld2D());
    } catch (const std::exception& error) {
        ILX_ERROR("Load urdf model error: {}", error.what());
        robotScene_ = {};
    }
    robotRoot_ = robotScene_.loaded ? robotScene_.root : ilx::Entity();
    return robotScene_.loaded;
}

void RobotEditor::clearRobot() {
    project_.waitForSaves();
    clearRobotScene();
    robot_.clearJoints();
}

void RobotEditor::clearRobotScene() {
    if (robotRoot_.isValid()) robotRoot_.removeComponent<ilx::Collider2D>();
    destroyRobotScene(robotScene_);
    robotRoot_ = {};
    if (selected_.isValid() && selected_.hasComponent<ilx::Entity::DestroyFlag>()) selected_ = {};
}

void RobotEditor::addCalibrationMessage(const char* message) { keepCalibrationMessage(calibrationMessages_, message); }

void RobotEditor::onMouseButton(int button, int action) {
    if (button != GLFW_MOUSE_BUTTON_LEFT || action != GLFW_PRESS) return;
    const ilx::PerspectiveCamera* camera = getMainCamera().getComponent<ilx::PerspectiveCamera>();
    if (!camera) return;
    const ilx::Extent2D framebuffer = getFramebufferSize();
    PickRequest request;
    request.cursorPx = getCursorPosition();
    request.framebufferPx = glm::vec2(static_cast<float>(framebuffer.width), static_cast<float>(framebuffer.height));
    request.view = camera->getView();
    request.projection = camera->getProjection();
    request.onGizmoHandle = gizmo_.isOver() || gizmo_.isUsing();
    const PickResult result = pickEntity(request, getPhysicsWorld(), getPhysicsWorld2D());
    if (result.outcome == PickOutcome::Selected) selected_ = result.entity;
    else if (result.outcome == PickOutcome::Cleared) selected_ = {};
}

void RobotEditor::onKey(int key, int action) {
    if (action != GLFW_PRESS) return;
    switch (key) {
    case GLFW_KEY_C: toggleJointFrames(); break;
    case GLFW_KEY_G: toggleGrid(); break;
    case GLFW_KEY_I: toggleWireframe(); break;
    case GLFW_KEY_J: toggleRobotPanel(); break;
    case GLFW_KEY_N: toggleJointNames(); break;
    case GLFW_KEY_X: toggleJointAxes(); break;
    case GLFW_KEY_F: frameRobot(); break;
    case GLFW_KEY_GRAVE_ACCENT: showRenderSettings = !showRenderSettings; break;
    default: break;
    }
}

void RobotEditor::_update(float dtS) {
    const ThreadCpuTimer cpuTimer(lastUpdateCpuNs_);
    // 1. The engine clock's frame delta, which the mocap manager reads.
    ilx::Clock::frameTick();
    // 2. Mocap events into the robot, and one solver step.
    updateMocap();
    // 3. Debug flags.
    ilx::RenderSettings& render = getRenderSettings();
    if (wireframe_) render.debugFlags |= ilx::RenderSettings::Wireframe;
    else render.debugFlags &= ~static_cast<std::uint32_t>(ilx::RenderSettings::Wireframe);
    render.debugFlags |= ilx::RenderSettings::DebugDraw;

    // 4. Gizmo frame over the whole display.
    gizmo_.beginUiFrame();
    ilx::PerspectiveCamera* camera = getMainCamera().getComponent<ilx::PerspectiveCamera>();
    if (camera) {
        // 5. Grid.
        if (showGrid_) gizmo_.drawGrid(camera->getView(), camera->getProjection(), glm::mat4(1.0f), kGridSize);
        // 6. View cube; the camera takes the new view only when a face was chosen.
        glm::mat4 view = camera->getView();
        const float displayWidth = ImGui::GetIO().DisplaySize.x;
        if (gizmo_.viewCube(view, kViewCubePivotDistanceM, glm::vec2(displayWidth - kViewCubeSidePx, 0.0f), kViewCubeSidePx))
            camera->setView(view);
        // 7. The selection's manipulator.
        manipulateSelection(*camera);
    }
    // 8. Joint overlays; 9. the avatar's frames; 10. the leg chain; 11, 12. posing.
    if (camera) drawJointOverlays(*camera);
    if (showJointFrames_) drawAvatarFrames();
    drawLegChain();
    poseRobot();
    // 13. Panels.
    drawOverlayPanels();
    // 14. Fast A countdown and avatar posing.
    try {
        mocap_.update(dtS);
    } catch (const std::exception& error) {
        reportMocapFailure(error.what());
    }
    // Takes the recorder's disk thread has saved since the last frame.
    reportSavedTakes();
}

void RobotEditor::updateMocap() {
    if (!mocap_.connected()) return;
    try {
        mocap_.pollEvents();
        // The link reports a vanished server as an event, not as a failed call; it never
        // comes back by itself, so it is a failure of the link like any other.
        if (mocap_.connectionLost()) {
            reportMocapFailure("the link to the server was lost");
            return;
        }
        robot_.step(0.0f);
    } catch (const std::exception& error) {
        reportMocapFailure(error.what());
    }
}

void RobotEditor::reportMocapFailure(const std::string& what) {
    const std::string message = "Mocap connection closed: " + what;
    ILX_ERROR("{}", message);
    try {
        mocap_.disconnect();
    } catch (const std::exception& error) {
        ILX_WARN("Closing the failed mocap connection: {}", error.what());
    }
    addCalibrationMessage(message.c_str());
    if (failureListener_) failureListener_(message);
}

void RobotEditor::manipulateSelection(const ilx::PerspectiveCamera& camera) {
    // A selection destroyed since (its robot cleared, say) is dropped.
    if (selected_.isValid() && selected_.hasComponent<ilx::Entity::DestroyFlag>()) selected_ = {};
    ilx::Transform* transform = selected_.getComponent<ilx::Transform>();
    if (!transform) {
        selected_ = {};
        return;
    }
    glm::mat4 model = transform->getWorldMatrix();
    if (!gizmo_.manipulate(camera.getView(), camera.getProjection(), ilx::gizmo::Translate | ilx::gizmo::RotateY, model)) return;
    // The manipulator moves and turns, never scales: the scale is left alone, so repeated
    // drags cannot wear it down through decomposition.
    transform->setPosition(glm::vec3(model[3]));
    const glm::mat3 axes(glm::normalize(glm::vec3(model[0])), glm::normalize(glm::vec3(model[1])), glm::normalize(glm::vec3(model[2])));
    transform->setRotation(glm::normalize(glm::quat_cast(axes)));
}

void RobotEditor::drawJointOverlays(const ilx::PerspectiveCamera& camera) {
    const ilx::Extent2D framebuffer = getFramebufferSize();
    const glm::mat4& viewProjection = camera.getViewProjection();
    ilx::Transform* cameraTransform = camera.getEntity().getComponent<ilx::Transform>();
    if (!cameraTransform) return;
    const glm::vec3 cameraPosition = cameraTransform->getPosition();
    auto& destroyed = getScene().storage<ilx::Entity::DestroyFlag>();
    getScene().view<RobotJoint, ilx::Transform>().each([&](ilx::EntityId id, RobotJoint& joint, ilx::Transform& transform) {
        if (destroyed.contains(id)) return;
        const glm::vec3 position = transform.getPosition();
        if (showJointFrames_) {
            ilx::dd::axisTriad(transform.getWorldMatrix(), 0.006f, 0.05f);
            if (ilx::Transform* parent = transform.getParent().getComponent<ilx::Transform>())
                ilx::dd::line(parent->getPosition(), position, kGrey);
        }
        if (showJointAxes_ || joint.highlight) {
            if (const auto axis = normalisedJointAxis(joint.axis))
                ilx::dd::arrow(position, position + transform.getRotation() * *axis * 0.08f, kYellow, 0.01f);
        }
        if (showJointNames_ || joint.highlight) {
            const float distance = std::max(glm::distance(cameraPosition, position), camera.getNear());
            ilx::dd::projectedText(ilx::Entity(&getScene(), id).getName(), position, kRed, viewProjection, 0, 0,
                                   static_cast<int>(framebuffer.width), static_cast<int>(framebuffer.height), 1.2f / distance);
        }
    });
}

void RobotEditor::drawLegChain() {
    ilx::Transform* offset = robotScene_.robotOffset.getComponent<ilx::Transform>();
    const LegModel* legs = robot_.lowerBody().legModel();
    if (!offset || !legs || !robotRoot_.isValid()) return;
    const glm::mat4 W = offset->getWorldMatrix();
    const auto through = [&W](const glm::vec3& p) { return glm::vec3(W * glm::vec4(p, 1.0f)); };
    for (const JointNode* node : {&legs->base(), &legs->ankle(), &legs->knee(), &legs->hip(), &legs->top()}) {
        const glm::mat4 frame = W * node->worldMatrix();
        if (!finite(frame)) continue;
        ilx::dd::axisTriad(frame, 0.012f, 0.1f);
        if (const JointNode* parent = node->parent())
            ilx::dd::line(through(parent->worldPosition()), through(node->worldPosition()), kRed);
    }
    ilx::dd::sphere(through(legs->kneePole().worldPosition()), kGreen, 0.02f);
    ilx::dd::sphere(through(legs->hipTarget().worldPosition()), kYellow, 0.02f);
}

void RobotEditor::poseRobot() {
    // 11. Joints by their description names (the scene may have renamed their entities).
    const std::map<std::string, float>& positions = robot_.activeJointPositions();
    for (const std::string& name : robot_.config().urdfJointNames) {
        const auto value = positions.find(name);
        const auto entity = robotScene_.jointByUrdfName.find(name);
        if (value == positions.end() || entity == robotScene_.jointByUrdfName.end()) continue;
        RobotJoint* joint = entity->second.getComponent<RobotJoint>();
        ilx::Transform* transform = entity->second.getComponent<ilx::Transform>();
        if (!joint || !transform || !std::isfinite(value->second)) continue;
        joint->angleRad = value->second;
        if (const auto rotation = jointLocalRotation(joint->restRotation, joint->axis, value->second))
            transform->setLocalRotation(*rotation);
    }
    // 12. The root pose.
    if (!robotRoot_.isValid()) return;
    ilx::Transform* trans = robotScene_.robotTrans.getComponent<ilx::Transform>();
    const auto root = robotRootPose(robot_);
    if (!trans || !root) return;
    trans->setLocalPosition(root->positionM);
    trans->setLocalRotation(root->rotation);
}

void RobotEditor::buildAvatar() {
    // A model that does not load is logged by the avatar; the editor runs without one.
    avatar_.build({getScene(), getRenderContext(), getResourceManager(), getAssetLoader(), &getPhysicsWorld2D()});
    mocap_.setAvatarPoser([this](const AvatarFrameRecord& lastUpdate) { avatar_.pose(lastUpdate); });
}

void RobotEditor::captureRecorderFrame() {
    // The streaming worker may have started since Record: then its stream alone drives the robot.
    recorder_.setSendDatagrams(!previewWorker_.running());
    recorder_.capture(robot_);
}

bool RobotEditor::startRecording(std::string& error) {
    if (project_.projectFolder().empty()) {
        error = "No project is open: open or create a project to record into its folder.";
        return false;
    }
    recorder_.setSendDatagrams(!previewWorker_.running());
    return recorder_.start(project_.projectFolder(), error);
}

void RobotEditor::stopRecording() { recorder_.stop(); }

void RobotEditor::onProjectFolderChanged(const std::filesystem::path& folder) {
    getResourceManager().setProjectFolder(folder);
    // A take of the project before is saved into that project's folder.
    if (recorder_.recording()) {
        stopRecording();
        recorder_.waitForSaves();
        reportSavedTakes();
    }
    // Takes a crash left as part files become files, and the user hears of each.
    try {
        for (const RecoveredTake& take : recoverTakeParts(folder)) {
            if (take.recovered) ILX_INFO("{}", take.message);
            else ILX_WARN("{}", take.message);
            addCalibrationMessage(take.message.c_str());
        }
    } catch (const std::exception& error) {
        const std::string message = std::string("Recorded takes left in the project folder were not checked: ") + error.what();
        ILX_ERROR("{}", message);
        addCalibrationMessage(message.c_str());
    }
}

void RobotEditor::reportSavedTakes() {
    for (const SavedTake& take : recorder_.takeSavedTakes()) {
        const std::string message = savedTakeMessage(take);
        if (take.error.empty()) ILX_INFO("{}", message);
        else ILX_ERROR("{}", message);
        addCalibrationMessage(message.c_str());
        savedTakesForPanel_.push_back(take);
    }
}

bool RobotEditor::saveRetargetConfig() {
    // The stream gets the edit before the write, so a slow or failing disk never holds the
    // robot back; a failed write keeps the edit in memory and in the stream alike.
    if (!project_.projectFolder().empty()) {
        try {
            previewWorker_.postMappings(project_.projectFolder() / kRetargetFileName, robot_.config().retargetJoints);
        } catch (const std::exception& error) {
            ILX_ERROR("The mapping edit did not reach the stream: {}", error.what());
        }
    }
    return project_.queueRetargetSave();
}

void RobotEditor::drawAvatarFrames() { avatar_.drawFrames(); }

void RobotEditor::updateLimiterView() {
    // Each step is noted once: a joint held back in the last step stays marked for the hold
    // time after it, also when the steps stop (no data, the stream ended).
    const std::int64_t nowNs = steadyClockNowNs();
    // Only a view that shows them asks for the notes; they start with the next step.
    const bool viewShown = showRobotPanel_ || jointTreeShown_;
    robot_.setLimiterNotes(viewShown);
    previewWorker_.setJointLimiterNotes(viewShown);
    if (!viewShown) {
        // What was marked fades out as usual.
    } else if (previewWorker_.running()) {
        previewWorker_.jointLimiters(workerLimiters_);
        if (workerLimiters_.steps != lastNotedWorkerSteps_) {
            lastNotedWorkerSteps_ = workerLimiters_.steps;
            limiterHold_.note(workerLimiters_.jointNames, workerLimiters_.limiters, nowNs);
        }
    } else {
        const RobotState& state = robot_.state();
        const std::int64_t stepStampNs = std::int64_t{state.timestampSeconds} * 1000000000 + state.timestampNanoseconds;
        if (stepStampNs != lastNotedRobotStepNs_) {
            lastNotedRobotStepNs_ = stepStampNs;
            limitersByRobotJoint(state.joints, robotLimiters_);
            limiterHold_.note(state.joints.names, robotLimiters_, nowNs);
        }
    }
    limiterHold_.expire(nowNs);
}

void RobotEditor::drawOverlayPanels() {
    try {
        updateLimiterView();
    } catch (const std::exception& error) {
        ILX_ERROR("Limiter view not updated: {}", error.what());
    }
    OverlayPanelActions actions;
    actions.startRecording = [this](std::string& error) { return startRecording(error); };
    actions.stopRecording = [this] { stopRecording(); };
    actions.takeSavedTakes = [this] { return takeSavedRecordings(); };
    actions.panelFailed = [this](const std::string& message) { addCalibrationMessage(message.c_str()); };
    const OverlayPanelInputs inputs{calibrationMessages_, robot_, mocap_.updateCount(), showRobotPanel_,
                                    !project_.projectFolder().empty(), recorderStatus(), limiterHold_};
    panels_.draw(inputs, actions);
}

void RobotEditor::_shutdown() {
    clearRobot(); // waits for the mapping saves
    try {
        mocap_.disconnect();
    } catch (const std::exception& error) {
        ILX_ERROR("Disconnecting the mocap manager at shutdown failed: {}", error.what());
    }
    previewWorker_.stop();
    previewWorker_.wait();
}

} // namespace oru
