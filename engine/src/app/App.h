#pragma once

#include "engine/src/app/AppConfig.h"
#include "engine/src/app/BaseApp.h"
#include "engine/src/app/FlyCamera.h"
#include "engine/src/app/FrameTiming.h"
#include "engine/src/app/Input.h"
#include "engine/src/renderer/RenderSettings.h"
#include "engine/src/renderer/Texture.h"
#include "engine/src/scene/BoundingBox.h"
#include "engine/src/scene/Entity.h"
#include "engine/src/scene/Renderable.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ImGuiContext;

namespace ilx {

class CubemapConverter;
class DDRenderInterfaceCoreGL;
class GlWindow;
class ImGuiRenderer;
class Light;
class PerspectiveCamera;
class PhysicsWorld;
class PhysicsWorld2D;
class RenderContext;
class ResourceAssetLoader;
class ResourceManager;
class WorldRenderer;
struct PrimitiveStore;

// The engine's application: one window with a GL context, the UI, the scene and its physics,
// the renderers and the resources. A host drives it with `tickAll`, which runs at most one
// frame of every live application.
class App : public BaseApp {
public:
    using MouseButtonListener = std::function<void(int button, int action, int mods)>;
    using CursorListener = std::function<void(double x, double y)>;
    using ScrollListener = std::function<void(double dx, double dy)>;
    using KeyListener = std::function<void(int key, int scancode, int action, int mods)>;
    using FocusListener = std::function<void(int focused)>;
    using CursorEnterListener = std::function<void(int entered)>;
    using CharListener = std::function<void(unsigned codepoint)>;
    using CameraController = std::function<void(float dtS, const Input&, PerspectiveCamera&)>;

    // `assetRoot` is where the resource manager finds files given relative to it.
    explicit App(const AppConfig& config, std::filesystem::path assetRoot = "../../assets");
    ~App() override;

    // Builds the window and every subsystem, then calls `_init`. Throws std::runtime_error
    // when the window or the GL loader fails ("Failed to initialize GLAD"); frames run only
    // after an `init` that did not throw.
    void init();
    // One frame (see docs/engine.md). Exceptions leave it; `tickAll` catches them.
    void runFrame();
    // One frame of every live application; an exception is logged, the UI frame is ended and
    // the other applications still run. A call from inside a frame (a message box opened in a
    // frame runs a nested event loop whose timer ticks again) does nothing.
    static void tickAll();
    // Nanoseconds until this application's next frame or fixed step is due (0 when one is due
    // now, before the first frame, or with vsync); -1 when it runs no more frames (not
    // initialised, stopped, shut down). A host waits this long instead of ticking in a loop.
    std::int64_t timeUntilDueNs() const;
    // The smallest timeUntilDueNs over every live application; -1 when none runs frames.
    static std::int64_t timeUntilAnyDueNs();
    // Later ticks do nothing for this application.
    void stop() { running_ = false; }
    // Once: `_shutdown`, then the scene, the resources, the UI and the debug draw go.
    void shutdown();

    // The X11 window id of the engine window (0 before `init`).
    unsigned long getNativeWindowHandle() const;
    // Maps or unmaps the window and returns at once: it never waits for the window to become
    // visible (an embedded window is shown by its host's container when the host shows).
    void setWindowVisible(bool visible);

    // Appended; empty callbacks are refused with an error line. A listener added while the
    // listeners of its kind run is first called for the next event.
    void addMouseButtonListener(MouseButtonListener listener);
    void addCursorListener(CursorListener listener);
    void addScrollListener(ScrollListener listener);
    void addKeyListener(KeyListener listener);
    void addFocusListener(FocusListener listener);
    void addCursorEnterListener(CursorEnterListener listener);
    void addCharListener(CharListener listener);

    Scene& getScene() { return *scene_; }
    ResourceManager& getResourceManager() { return *resources_; }
    ResourceAssetLoader& getAssetLoader() { return *assetLoader_; }
    RenderContext& getRenderContext() { return *renderContext_; }
    RenderSettings& getRenderSettings() { return renderSettings_; }
    WorldRenderer& getWorldRenderer() { return *worldRenderer_; }
    PhysicsWorld& getPhysicsWorld() { return *physicsWorld_; }
    PhysicsWorld2D& getPhysicsWorld2D() { return *physicsWorld2D_; }
    Entity getMainCamera() const { return mainCamera_; }
    void setMainCamera(Entity camera) { mainCamera_ = camera; }
    const Input& getInput() const { return input_; }
    // The cursor now, window pixels (the input record holds it as of the frame's start).
    glm::vec2 getCursorPosition() const;
    Extent2D getFramebufferSize() const;
    const PrimitiveStore& getPrimitives() const { return *primitives_; }
    // The sky cube map made at init, or null without a usable sky image.
    const Texture* getSkyCubemap() const { return skyCubemap_ ? &*skyCubemap_ : nullptr; }
    int getFramesPerSecond() const { return timing_ ? timing_->framesPerSecond() : 0; }
    float getDeltaTime() const { return dtS_; }
    // Frames rendered since init.
    std::uint64_t getRenderedFrameCount() const { return renderedFrames_; }
    bool isRunning() const { return running_; }

    void updateFlyCamera(float dtS, const Input& input, PerspectiveCamera& camera);

    CameraController cameraController;
    FlyCameraSpeeds flyCameraSpeeds;
    std::string skyImagePath = "kloppenheim_02_puresky_2k.hdr";
    bool showRenderSettings = false;
    bool showMetricsOverlay = true;
    BoundingBox sceneBounds{glm::vec3(-250.0f), glm::vec3(250.0f)};
    // Render values the settings record does not hold.
    float bloomRadius = 0.005f;
    float bloomStrength = 0.04f;
    int numPropagations = 6;

protected:
    virtual void _init() {}
    virtual void _update(float /*dtS*/) {}
    virtual void _fixedUpdate() {}
    virtual void _shutdown() {}

private:
    friend struct AppEventRouting;
    void loadSky();
    void createSun();
    void createMainCamera();
    void setupUi();
    void drawMetricsOverlay();
    void drawRenderSettingsWindow();
    // The scene, the resources, the UI and the debug draw; again after a shutdown is harmless.
    void releaseContents();
    void releaseSubsystems();

    // Deques: appending keeps the listeners in place, so one may add another while it runs.
    std::deque<MouseButtonListener> mouseButtonListeners_;
    std::deque<CursorListener> cursorListeners_;
    std::deque<ScrollListener> scrollListeners_;
    std::deque<KeyListener> keyListeners_;
    std::deque<FocusListener> focusListeners_;
    std::deque<CursorEnterListener> cursorEnterListeners_;
    std::deque<CharListener> charListeners_;

    AppConfig config_;
    std::filesystem::path assetRoot_;
    std::optional<FrameTiming> timing_;
    float dtS_ = 0.0f;
    Entity mainCamera_;
    ImGuiContext* uiContext_ = nullptr;
    bool uiFrameOpen_ = false;
    Input input_;
    // False until a frame has read the cursor, and again after the cursor left the window:
    // the next frame's mouse delta is then 0 instead of the jump to the new position.
    bool cursorKnown_ = false;
    std::uint64_t renderedFrames_ = 0;

    std::unique_ptr<GlWindow> window_;
    std::unique_ptr<RenderContext> renderContext_;
    std::unique_ptr<WorldRenderer> worldRenderer_;
    std::unique_ptr<PrimitiveStore> primitives_;
    std::unique_ptr<CubemapConverter> cubemapConverter_;
    std::unique_ptr<ImGuiRenderer> uiRenderer_;
    std::unique_ptr<ResourceManager> resources_;
    std::unique_ptr<ResourceAssetLoader> assetLoader_;
    std::unique_ptr<Scene> scene_;
    std::unique_ptr<PhysicsWorld> physicsWorld_;
    std::unique_ptr<PhysicsWorld2D> physicsWorld2D_;
    std::unique_ptr<DDRenderInterfaceCoreGL> debugDraw_;
    std::optional<Texture> skyCubemap_;

    RenderSettings renderSettings_;
    std::vector<Renderable> renderables_;
    std::vector<const Light*> lights_;
    bool initialised_ = false;
    bool running_ = true;
    bool shutDown_ = false;
};

} // namespace ilx
