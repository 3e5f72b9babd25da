/*
 * Runs one engine window. init() creates the window and GL context, then the renderer, resources,
 * scene and both physics worlds, then sky, sun, camera, UI and debug draw, and finally calls the
 * subclass's _init. runFrame() polls events, runs a fixed physics step when one is due, and
 * renders a frame when one is due: input, camera, ImGui, _update, animators, renderers, lights,
 * world render, UI. tickAll() drives every live App, catching exceptions per application, while
 * timeUntilAnyDueNs() tells a host how long it can wait. Resources are released in dependency
 * order, with GL users before the render context and the window last.
 */
#include "engine/src/app/App.h"

#include "engine/src/app/AppEventRouting.h"
#include "engine/src/app/CubemapConverter.h"
#include "engine/src/app/ImGuiRenderer.h"
#include "engine/src/app/PrimitiveStore.h"
#include "engine/src/app/X11WindowMapping.h"
#include "engine/src/core/Clock.h"
#include "engine/src/core/Log.h"
#include "engine/src/gizmo/DDRenderInterfaceCoreGL.h"
#include "engine/src/gizmo/DebugDraw.h"
#include "engine/src/renderer/GlWindow.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/WorldRenderer.h"
#include "engine/src/resources/ResourceAssetLoader.h"
#include "engine/src/resources/ResourceManager.h"
#include "engine/src/scene/Animator.h"
#include "engine/src/scene/Light.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/PerspectiveCamera.h"
#include "engine/src/scene/PhysicsWorld.h"
#include "engine/src/scene/PhysicsWorld2D.h"
#include "engine/src/scene/Transform.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>

// GLFW's X11 accessor, declared here so that the X11 development headers are not needed; an
// X11 Window is an XID, an unsigned long.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace ilx {
namespace {

// The worker thread paces itself on the engine clock, so only the first application resets it.
bool clockStarted = false;

// A steady wall clock kept separate from the engine Clock. beginFrame receives both.
std::int64_t monotonicNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Set while tickAll runs frames.
bool ticking = false;

// An empty std::function is refused with an error rather than stored, so the stored listeners can
// be called without a check.
template <typename Listener>
void appendListener(std::deque<Listener>& listeners, Listener listener, const char* kind) {
    if (!listener) {
        ILX_ERROR("An empty {} listener was refused", kind);
        return;
    }
    listeners.push_back(std::move(listener));
}

// The combo's selected index is cast straight to OutputMode, so these names must stay in that
// enum's order.
const char* const kOutputModeNames[] = {"Depth", "Emissive", "BaseColor", "Normal", "Metallic", "Roughness",
                                        "AmbientOcclusion", "SSAO", "BrightColor", "Reflections", "Accum", "Reveal",
                                        "LightHeatmap", "HDR", "FinalImage"};
// Likewise cast straight to Tonemap, so the order must match that enum.
const char* const kTonemapNames[] = {"Clamp", "ACES", "Filmic", "Reinhard", "Uncharted"};

constexpr std::uint32_t kDebugFlagRadiance = 8;
constexpr std::uint32_t kDefaultFeatures = 251;

} // namespace

App::App(const AppConfig& config, std::filesystem::path assetRoot) : config_(config), assetRoot_(std::move(assetRoot)) {
    config_.title.back() = '\0';
    // The starting feature set. init() then clears global illumination and sets IBL and Sky, and
    // loadSky() may clear those two again.
    renderSettings_.renderFeatures = kDefaultFeatures;
    renderSettings_.debugFlags = 0;
    renderSettings_.outputMode = RenderSettings::OutputMode::FinalImage;
    renderSettings_.tonemap = RenderSettings::Tonemap::ACES;
}

// The context is made current first, so the GL objects released below are freed in this window's
// context.
App::~App() {
    if (window_) window_->makeCurrent();
    // Without a shutdown: the scene goes before the worlds that hold its bodies, and every
    // mesh before the render context.
    releaseContents();
    releaseSubsystems();
}

// Clears what references meshes and GL resources: renderables and the scene before the resources,
// and the ImGui context with its renderer. The debug draw is detached from the world renderer
// before dd is shut down.
void App::releaseContents() {
    // The last frame's renderables hold meshes too.
    renderables_.clear();
    lights_.clear();
    if (scene_) scene_->clear();
    if (resources_) resources_->clear();
    if (uiContext_) {
        ImGui::SetCurrentContext(uiContext_);
        uiRenderer_.reset();
        ImGui::DestroyContext(uiContext_);
        uiContext_ = nullptr;
    }
    if (debugDraw_) {
        worldRenderer_->setDebugDrawInterface(nullptr);
        dd::shutdown();
        debugDraw_.reset();
    }
}

// Objects are reset in dependency order. Physics worlds go before the scene whose bodies they
// hold. The sky cubemap is destroyed through the render context while that context still exists.
// Every GL user goes before the render context, and the window goes last.
void App::releaseSubsystems() {
    physicsWorld2D_.reset();
    physicsWorld_.reset();
    scene_.reset();
    assetLoader_.reset();
    resources_.reset();
    uiRenderer_.reset();
    if (skyCubemap_ && renderContext_) renderContext_->destroy(*skyCubemap_);
    skyCubemap_.reset();
    cubemapConverter_.reset();
    primitives_.reset();
    debugDraw_.reset();
    worldRenderer_.reset();
    renderContext_.reset();
    window_.reset(); // the last window alive ends the windowing library
}

// The engine clock is reset by the first App only. A width or height of zero or less falls back to
// 10; for example, width 0 becomes a 10-pixel-wide window.
void App::init() {
    if (!clockStarted) {
        Clock::reset();
        clockStarted = true;
    }
    GlWindowOptions options;
    options.width = config_.width > 0 ? config_.width : 10;
    options.height = config_.height > 0 ? config_.height : 10;
    options.title = config_.title.data();
    options.visible = !config_.hidden;
    window_ = std::make_unique<GlWindow>(options);
    GLFWwindow* window = window_->handle();
    // Event routing finds this App again through the window's user pointer.
    glfwSetWindowUserPointer(window, this);
    window_->makeCurrent();
    glfwSwapInterval(config_.vsync ? 1 : 0);
    nativeWindowHandle_ = window;

    timing_.emplace(config_.frameInterval, config_.fixedStep, config_.vsync);
    renderSettings_.renderFeatures &= ~static_cast<std::uint32_t>(RenderSettings::GlobalIllumination);
    renderSettings_.renderFeatures |= RenderSettings::IBL | RenderSettings::Sky;

    // GL functions are loaded after makeCurrent(), since they are resolved for the current
    // context.
    renderContext_ = std::make_unique<RenderContext>(reinterpret_cast<GlProcLoader>(glfwGetProcAddress));
    worldRenderer_ = std::make_unique<WorldRenderer>(*renderContext_);
    primitives_ = std::make_unique<PrimitiveStore>(*renderContext_);
    cubemapConverter_ = std::make_unique<CubemapConverter>(*renderContext_);
    resources_ = std::make_unique<ResourceManager>(*renderContext_, assetRoot_);
    assetLoader_ = std::make_unique<ResourceAssetLoader>(*resources_);
    scene_ = std::make_unique<Scene>();
    // Both physics worlds step with the timing's fixed step.
    const float fixedStepS = timing_->fixedStepS();
    physicsWorld_ = std::make_unique<PhysicsWorld>(fixedStepS, *scene_);
    physicsWorld2D_ = std::make_unique<PhysicsWorld2D>(*scene_, fixedStepS);

    loadSky();
    createSun();
    // A controller set before init() is kept. Otherwise the fly camera is used.
    if (!cameraController) {
        cameraController = [this](float dtS, const Input& input, PerspectiveCamera& camera) { updateFlyCamera(dtS, input, camera); };
    }
    createMainCamera();
    AppEventRouting::install(window);
    setupUi();
    debugDraw_ = std::make_unique<DDRenderInterfaceCoreGL>(renderContext_.get());
    dd::initialise(debugDraw_.get());
    worldRenderer_->setDebugDrawInterface(debugDraw_.get());
    // initialised_ is set only after _init returns. If any step here throws, runFrame() and
    // timeUntilDueNs() treat this App as never runnable.
    _init();
    initialised_ = true;
}

// A missing image, or one of height 0, turns off both IBL and Sky. So does a conversion that
// throws. The cubemap face size is derived from the image height.
void App::loadSky() {
    const auto withoutSky = [this] {
        renderSettings_.renderFeatures &= ~static_cast<std::uint32_t>(RenderSettings::IBL | RenderSettings::Sky);
    };
    ImageRecord image;
    std::shared_ptr<Texture> equirectangular = resources_->loadTexture(skyImagePath, &image);
    if (!equirectangular || image.height == 0) {
        ILX_WARN("No sky image {}; running without sky and image-based lighting", skyImagePath);
        withoutSky();
        return;
    }
    try {
        skyCubemap_ = cubemapConverter_->convert(*equirectangular, CubemapConverter::faceSize(image.height));
        worldRenderer_->setSkybox(*skyCubemap_);
    } catch (const std::exception& error) {
        ILX_ERROR("Sky image {} cannot be converted: {}; running without sky", skyImagePath, error.what());
        withoutSky();
    }
}

void App::createSun() {
    Entity sun = scene_->createEntity();
    if (Transform* transform = sun.getComponent<Transform>()) {
        // The camera looks along a fixed direction with a negative y, so the directional light
        // shines downward in the y-up world.
        const glm::vec3 direction(0.27244598f, -0.90815324f, 0.31785363f);
        transform->lookAt(transform->getPosition() + direction, glm::vec3(0.0f, 1.0f, 0.0f));
    }
    if (Light* light = sun.addComponent<Light>()) {
        light->kind = Light::Directional;
        light->colour = glm::vec3(1.0f);
        light->intensity = 1.3f;
        light->castsShadows = true;
    }
}

// Reuses an existing main camera entity but resets its projection and pose on every call.
void App::createMainCamera() {
    if (!mainCamera_.isValid()) {
        mainCamera_ = scene_->createEntity("MainCamera");
        mainCamera_.addComponent<PerspectiveCamera>();
    }
    PerspectiveCamera* camera = mainCamera_.getComponent<PerspectiveCamera>();
    Transform* transform = mainCamera_.getComponent<Transform>();
    if (!camera || !transform) return;
    camera->setPerspective(60.0f, 1.33f, 0.1f, 100.0f);
    transform->setPosition(glm::vec3(0.0f, 15.0f, -10.0f));
    transform->lookAt(glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

void App::setupUi() {
    // Checks the headers against the linked library.
    IMGUI_CHECKVERSION();
    uiContext_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(uiContext_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos |
                       ImGuiBackendFlags_RendererHasVtxOffset;
    AppEventRouting::fillKeyMap();
    io.Fonts->AddFontDefault();
    uiRenderer_ = std::make_unique<ImGuiRenderer>(*renderContext_);
}

glm::vec2 App::getCursorPosition() const {
    if (!window_) return glm::vec2(0.0f);
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(window_->handle(), &x, &y);
    return glm::vec2(static_cast<float>(x), static_cast<float>(y));
}

// Negative sizes reported by GLFW are clamped to 0.
Extent2D App::getFramebufferSize() const {
    if (!window_) return {};
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_->handle(), &width, &height);
    return {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))};
}

void App::runFrame() {
    // An `init` that threw left subsystems missing: such an application never runs a frame.
    if (!initialised_ || !running_ || glfwWindowShouldClose(window_->handle())) return;
    window_->makeCurrent();
    glfwPollEvents();
    // Listeners run inside glfwPollEvents and may call shutdown().
    if (!running_) return; // a listener may have stopped the application

    const std::int64_t engineNowNs = Clock::elapsedNs();
    // At most one fixed step runs per call. scene_->update() comes after physics and _fixedUpdate,
    // and that update is where destroyed entities leave the scene.
    if (timing_->takeFixedStep(engineNowNs)) {
        physicsWorld_->fixedStep();
        physicsWorld2D_->fixedStep();
        _fixedUpdate();
        scene_->update();
    }
    // When no frame is due, the call yields and returns. Any fixed step has already run by then.
    if (!timing_->frameDue(engineNowNs)) {
        Clock::sleepMs(0.0f);
        return;
    }
    double cursorX = 0.0, cursorY = 0.0;
    glfwGetCursorPos(window_->handle(), &cursorX, &cursorY);
    const glm::vec2 cursor(static_cast<float>(cursorX), static_cast<float>(cursorY));
    // The first rendered frame reports a zero mouse delta, because there is no earlier position to
    // subtract.
    input_.mouseDelta = cursorKnown_ ? cursor - input_.mousePosition : glm::vec2(0.0f);
    input_.mousePosition = cursor;
    cursorKnown_ = true;
    dtS_ = timing_->beginFrame(engineNowNs, monotonicNowNs());

    const Extent2D framebuffer = getFramebufferSize();
    ImGui::SetCurrentContext(uiContext_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = dtS_;
    io.DisplaySize = ImVec2(static_cast<float>(framebuffer.width), static_cast<float>(framebuffer.height));
    ImGui::NewFrame();
    uiFrameOpen_ = true;

    PerspectiveCamera* camera = mainCamera_.isValid() ? mainCamera_.getComponent<PerspectiveCamera>() : nullptr;
    if (camera) {
        // A zero height keeps the previous projection (the aspect would be infinite).
        if (framebuffer.height > 0 && framebuffer.width > 0) {
            const glm::vec3 extent = sceneBounds.max - sceneBounds.min;
            // The far plane is the largest extent of sceneBounds. For example, bounds (-5, 0, -5)
            // to (5, 2, 5) give extents 10, 2, 10, so far is 10.
            const float farM = std::max({extent.x, extent.y, extent.z});
            camera->setPerspective(camera->getFovDeg(), static_cast<float>(framebuffer.width) / static_cast<float>(framebuffer.height),
                                   camera->getNear(), farM);
        }
        if (cameraController) cameraController(dtS_, input_, *camera);
        camera->update();
        if (debugDraw_)
            debugDraw_->setCamera(camera->getViewProjection(), static_cast<int>(framebuffer.width), static_cast<int>(framebuffer.height));
    }
    // Cleared before _update and the collection below, so only this frame's entries are drawn.
    renderables_.clear();
    _update(dtS_);
    if (showMetricsOverlay) drawMetricsOverlay();
    if (showRenderSettings) drawRenderSettingsWindow();

    // Entities destroyed in this frame stay in the scene until the next fixed step; they are
    // neither animated, drawn nor lit any more.
    auto& destroyed = scene_->storage<Entity::DestroyFlag>();
    // Entities carrying the DestroyFlag storage are skipped by animators, renderers and lights.
    scene_->view<Animator>().each([&](EntityId id, Animator& animator) {
        if (!destroyed.contains(id)) animator.update(dtS_);
    });
    scene_->view<MeshRenderer>().each([&](EntityId id, MeshRenderer& renderer) {
        if (!destroyed.contains(id)) renderer.collect(renderables_);
    });
    lights_.clear();
    scene_->view<Light>().each([&](EntityId id, Light& light) {
        if (!destroyed.contains(id)) lights_.push_back(&light);
    });
    // The UI-editable fields are copied into the settings every frame, so changes made during
    // _update take effect in the same frame.
    renderSettings_.bloomRadius = bloomRadius;
    renderSettings_.bloomStrength = bloomStrength;
    renderSettings_.numPropagations = numPropagations;
    // Without a camera, nothing is rendered, but the UI is still drawn and the buffers swapped.
    if (camera) worldRenderer_->render(renderSettings_, framebuffer, sceneBounds, *camera, renderables_, lights_, dtS_);

    ImGui::Render();
    // Cleared once ImGui::Render has closed the frame, so tickAll does not end it a second time.
    uiFrameOpen_ = false;
    uiRenderer_->draw(*ImGui::GetDrawData());
    window_->swapBuffers();
    input_.mouseDelta = glm::vec2(0.0f);
    ++renderedFrames_;
}

// Reentrant calls return at once. The local destructor clears the flag however the loop ends.
void App::tickAll() {
    if (ticking) return;
    ticking = true;
    struct TickingReset {
        ~TickingReset() { ticking = false; }
    } reset;
    // A copy: a frame may create or destroy applications.
    const std::vector<BaseApp*> apps(liveApps().begin(), liveApps().end());
    for (BaseApp* base : apps) {
        // Skips an App destroyed by a frame earlier in this loop.
        if (!liveApps().count(base)) continue;
        auto* app = dynamic_cast<App*>(base);
        if (!app) continue;
        try {
            app->runFrame();
        } catch (const std::exception& error) {
            ILX_ERROR("Frame of application {} failed: {}", app->instanceNumber(), error.what());
        } catch (...) {
            ILX_ERROR("Frame of application {} failed with an unknown exception", app->instanceNumber());
        }
        // If runFrame threw between NewFrame and Render, the ImGui frame is ended here so the next
        // NewFrame on that context is valid.
        if (app->uiFrameOpen_ && app->uiContext_) {
            ImGui::SetCurrentContext(app->uiContext_);
            ImGui::EndFrame();
            app->uiFrameOpen_ = false;
        }
    }
}

// Returns -1 exactly when runFrame would do nothing. Otherwise it returns the time until the
// timing's next due moment.
std::int64_t App::timeUntilDueNs() const {
    // Exactly the conditions under which runFrame does nothing: reporting "due now" for a
    // window asked to close would make a host waiting on this tick it without pause.
    if (!initialised_ || !running_ || !timing_ || !window_ || glfwWindowShouldClose(window_->handle())) return -1;
    const std::int64_t nowNs = Clock::elapsedNs();
    return timing_->nextDueNs(nowNs) - nowNs;
}

std::int64_t App::timeUntilAnyDueNs() {
    std::int64_t soonestNs = -1;
    for (BaseApp* base : liveApps()) {
        const auto* app = dynamic_cast<const App*>(base);
        const std::int64_t dueNs = app ? app->timeUntilDueNs() : -1;
        // Only non-negative values compete, and the smallest wins. The result is -1 when no App
        // reports one.
        if (dueNs >= 0 && (soonestNs < 0 || dueNs < soonestNs)) soonestNs = dueNs;
    }
    return soonestNs;
}

// running_ is cleared on every call, but the rest runs once. Subsystems stay alive until the
// destructor releases them.
void App::shutdown() {
    running_ = false;
    if (shutDown_) return;
    shutDown_ = true;
    if (window_) window_->makeCurrent();
    _shutdown();
    releaseContents();
}

// Returns 0 when there is no window.
unsigned long App::getNativeWindowHandle() const {
    return window_ ? static_cast<unsigned long>(glfwGetX11Window(window_->handle())) : 0;
}

void App::setWindowVisible(bool visible) {
    if (!window_) return;
    setX11WindowMapped(getNativeWindowHandle(), visible);
}

void App::addMouseButtonListener(MouseButtonListener l) { appendListener(mouseButtonListeners_, std::move(l), "mouse button"); }
void App::addCursorListener(CursorListener l) { appendListener(cursorListeners_, std::move(l), "cursor"); }
void App::addScrollListener(ScrollListener l) { appendListener(scrollListeners_, std::move(l), "scroll"); }
void App::addKeyListener(KeyListener l) { appendListener(keyListeners_, std::move(l), "key"); }
void App::addFocusListener(FocusListener l) { appendListener(focusListeners_, std::move(l), "focus"); }
void App::addCursorEnterListener(CursorEnterListener l) { appendListener(cursorEnterListeners_, std::move(l), "cursor enter"); }
void App::addCharListener(CharListener l) { appendListener(charListeners_, std::move(l), "character"); }

// The fly camera moves the camera entity's Transform. A camera without a Transform stays still.
void App::updateFlyCamera(float dtS, const Input& input, PerspectiveCamera& camera) {
    if (Transform* transform = camera.getEntity().getComponent<Transform>()) ilx::updateFlyCamera(dtS, input, *transform, flyCameraSpeeds);
}

void App::drawMetricsOverlay() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 corner(viewport->WorkPos.x + viewport->WorkSize.x - 10.0f, viewport->WorkPos.y + viewport->WorkSize.y - 10.0f);
    // The pivot (1, 1) anchors the overlay's bottom-right corner 10 pixels inside the work area's
    // bottom-right corner.
    ImGui::SetNextWindowPos(corner, ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.35f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("MetricsOverlay", nullptr, flags)) {
        ImGui::Text("%.3f ms/frame (%d FPS)", static_cast<double>(timing_->measuredFrameS()) * 1000.0, timing_->framesPerSecond());
    }
    ImGui::End();
}

void App::drawRenderSettingsWindow() {
    if (ImGui::Begin("RenderSettings")) {
        RenderSettings& s = renderSettings_;
        int outputMode = static_cast<int>(s.outputMode);
        if (ImGui::Combo("OutputMode", &outputMode, kOutputModeNames, IM_ARRAYSIZE(kOutputModeNames)))
            s.outputMode = static_cast<RenderSettings::OutputMode>(outputMode);
        ImGui::Text("Mouse: %f, %f", static_cast<double>(input_.mousePosition.x), static_cast<double>(input_.mousePosition.y));
        ImGui::Text("Delta: %f, %f", static_cast<double>(input_.mouseDelta.x), static_cast<double>(input_.mouseDelta.y));
        ImGui::Text("Features:");
        unsigned int* features = &s.renderFeatures;
        ImGui::CheckboxFlags("Shadows", features, RenderSettings::Shadows);
        ImGui::CheckboxFlags("GlobalIllumination", features, RenderSettings::GlobalIllumination);
        // The slider is shown only while global illumination is enabled. Its value reaches the
        // renderer through the per-frame copy in runFrame.
        if (*features & RenderSettings::GlobalIllumination) ImGui::SliderInt("NumPropagations##GI", &numPropagations, 1, 12, "%d");
        ImGui::CheckboxFlags("IBL", features, RenderSettings::IBL);
        ImGui::CheckboxFlags("SSAO", features, RenderSettings::SSAO);
        ImGui::CheckboxFlags("SSR", features, RenderSettings::SSR);
        ImGui::Separator();
        ImGui::CheckboxFlags("Bloom", features, RenderSettings::Bloom);
        if (*features & RenderSettings::Bloom) {
            ImGui::SliderFloat("Radius", &bloomRadius, 0.001f, 1.0f, "%.3f");
            ImGui::SliderFloat("Strength", &bloomStrength, 0.001f, 1.0f, "%.3f");
        }
        ImGui::Separator();
        ImGui::CheckboxFlags("FXAA", features, RenderSettings::FXAA);
        ImGui::CheckboxFlags("Vignette", features, RenderSettings::Vignette);
        ImGui::Separator();
        int tonemap = static_cast<int>(s.tonemap);
        if (ImGui::Combo("Tonemap", &tonemap, kTonemapNames, IM_ARRAYSIZE(kTonemapNames)))
            s.tonemap = static_cast<RenderSettings::Tonemap>(tonemap);
        ImGui::Separator();
        ImGui::Text("DebugFlags:");
        unsigned int* debug = &s.debugFlags;
        ImGui::CheckboxFlags("Wireframe", debug, RenderSettings::Wireframe);
        // The cascade split view is offered only with shadows on, and the VPL and Radiance flags
        // only with global illumination on.
        if (*features & RenderSettings::Shadows)
            ImGui::CheckboxFlags("Visualize Cascade Splits", debug, RenderSettings::VisualizeCascadeSplits);
        if (*features & RenderSettings::GlobalIllumination) {
            ImGui::CheckboxFlags("VPL", debug, RenderSettings::VPL);
            ImGui::CheckboxFlags("Radiance", debug, kDebugFlagRadiance);
        }
    }
    ImGui::End();
}

} // namespace ilx
