// The robot editor in its Qt view under Xvfb, 960 × 540, as the window runs it: construction to
// the first frame; then the sample robot fed by the replay server with every overlay on, the
// frames paced as EngineTicker paces them, a streaming worker sending beside it:
//  - the editor's own CPU per frame (its _update: mocap, solver, overlays, posing; no GL),
//  - the whole frame (median and p95),
//  - the worker's datagram interval (sent, and as a receiver on 127.0.0.1 sees it),
// and the idle cost of the frame pacing with a trivial scene (CPU outside the frames, frames/s).
// Each frame benchmark also prints the process CPU per frame (the software renderer's threads
// included: on a shared machine it swells far less than wall time) and, over a few more frames,
// each render pass's time (glFinish around it) and what the frame spends outside the passes
// (the editor's update, the UI, the swap).
// VORNIX_BENCH_SECONDS sets each measurement's length (default 10).

#include "app/EngineTicker.h"
#include "app/RobotEditorView.h"
#include "engine/src/renderer/WorldRenderer.h"
#include "editor/RobotEditor.h"
#include "mocap/ReplayProcess.h"
#include "output/PreviewWorker.h"
#include "output/StreamingTestSupport.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kViewWidthPx = 960;
constexpr int kViewHeightPx = 540;
constexpr double kStreamIntervalS = 1.0 / 90.0;

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_editor_view";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        oru::RobotEditorView::useXcbPlatform();
        return new QApplication(argc, argv);
    }();
    return *app;
}

double measureSeconds() {
    const char* text = std::getenv("VORNIX_BENCH_SECONDS");
    return text != nullptr ? std::max(0.5, std::atof(text)) : 10.0;
}

std::int64_t processCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

double mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (double value : values) sum += value;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// The view in a main window sized so that the view is 960 × 540.
struct ViewWindow {
    // Widgets need the application first, whichever benchmark runs first.
    struct ApplicationFirst {
        ApplicationFirst() { application(); }
    } applicationFirst;
    QMainWindow window;
    oru::RobotEditorView* view = nullptr;

    ViewWindow() {
        view = new oru::RobotEditorView(&window);
        window.setCentralWidget(view);
        window.move(0, 0);
        window.resize(kViewWidthPx, kViewHeightPx);
        window.show();
    }
    oru::RobotEditor* editor() const { return view->editor(); }
};

// Runs the editor's frames for `seconds` the way EngineTicker does (a single-shot precise timer
// to the next due time), timing each tick that rendered a frame.
struct FrameRun {
    std::vector<double> frameMs;       // wall time of each rendered frame
    std::vector<double> updateCpuMs;   // the editor's _update of each rendered frame
    std::vector<double> frameCpuMs;    // process CPU of each rendered frame
    double cpuInFramesS = 0.0;         // process CPU inside the ticks
    double cpuTotalS = 0.0;            // process CPU over the run
    double wallS = 0.0;
    unsigned long long ticks = 0;
};

FrameRun runFrames(oru::RobotEditor& editor, double seconds) {
    FrameRun run;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++run.ticks;
        const std::uint64_t framesBefore = editor.getRenderedFrameCount();
        const std::int64_t cpuBefore = processCpuNs();
        const Clock::time_point start = Clock::now();
        ilx::App::tickAll();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double cpuS = static_cast<double>(processCpuNs() - cpuBefore) * 1e-9;
        run.cpuInFramesS += cpuS;
        if (editor.getRenderedFrameCount() > framesBefore) {
            run.frameMs.push_back(ms);
            run.frameCpuMs.push_back(cpuS * 1000.0);
            run.updateCpuMs.push_back(static_cast<double>(editor.lastUpdateCpuNs()) * 1e-6);
        }
        const int delayMs = oru::engineTickDelayMs();
        timer.start(delayMs < 0 ? 100 : delayMs);
    });
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), &loop, &QEventLoop::quit);
    const std::int64_t cpuStart = processCpuNs();
    const Clock::time_point wallStart = Clock::now();
    timer.start(0);
    loop.exec();
    timer.stop();
    run.wallS = std::chrono::duration<double>(Clock::now() - wallStart).count();
    run.cpuTotalS = static_cast<double>(processCpuNs() - cpuStart) * 1e-9;
    return run;
}

// Frames with the renderer's pass timer on: per pass the median wall and CPU time (CPU since the
// previous pass ended; the first pass also carries the editor's update), and per frame the wall
// and CPU time outside the passes. glFinish around each pass makes these frames slower.
void passCounters(benchmark::State& state, oru::RobotEditor& editor, double seconds) {
    std::map<std::string, std::vector<double>> passMs;
    std::map<std::string, std::vector<double>> passCpuMs;
    double framePassMs = 0.0;
    double framePassCpuMs = 0.0;
    std::int64_t lastCpuNs = 0;
    std::vector<double> outsideMs;
    std::vector<double> outsideCpuMs;
    ilx::WorldRenderer& renderer = editor.getWorldRenderer();
    renderer.setPassTimer([&](const std::string& pass, double ms) {
        const std::int64_t nowCpuNs = processCpuNs();
        const double cpuMs = static_cast<double>(nowCpuNs - lastCpuNs) * 1e-6;
        lastCpuNs = nowCpuNs;
        passMs[pass].push_back(ms);
        passCpuMs[pass].push_back(cpuMs);
        framePassMs += ms;
        framePassCpuMs += cpuMs;
    });
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int delayMs = oru::engineTickDelayMs();
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const std::uint64_t framesBefore = editor.getRenderedFrameCount();
        framePassMs = 0.0;
        framePassCpuMs = 0.0;
        const Clock::time_point start = Clock::now();
        lastCpuNs = processCpuNs();
        const std::int64_t cpuStartNs = lastCpuNs;
        ilx::App::tickAll();
        if (editor.getRenderedFrameCount() > framesBefore) {
            outsideMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() - framePassMs);
            outsideCpuMs.push_back(static_cast<double>(processCpuNs() - cpuStartNs) * 1e-6 - framePassCpuMs);
        }
    }
    renderer.setPassTimer({});
    for (const auto& [pass, ms] : passMs) {
        state.counters["pass " + pass + " ms"] = percentile(ms, 0.5);
        state.counters["pass " + pass + " cpu_ms"] = percentile(passCpuMs[pass], 0.5);
    }
    state.counters["outside_passes_ms"] = percentile(outsideMs, 0.5);
    state.counters["outside_passes_cpu_ms"] = percentile(outsideCpuMs, 0.5);
}

void BM_EditorViewConstructionToFirstFrame(benchmark::State& state) {
    application();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto view = std::make_unique<ViewWindow>();
        if (!view->editor()) {
            state.SkipWithError(view->view->initError().toStdString().c_str());
            return;
        }
        oru::RobotEditor& editor = *view->editor();
        const Clock::time_point deadline = start + std::chrono::seconds(30);
        while (editor.getRenderedFrameCount() == 0 && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ilx::App::tickAll();
            const int delayMs = oru::engineTickDelayMs();
            if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        view.reset();
    }
}
BENCHMARK(BM_EditorViewConstructionToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Datagram times: as the worker sent them and as a receiver on 127.0.0.1 got them.
struct StreamTimes {
    std::mutex mutex;
    std::vector<Clock::time_point> sent;
    std::vector<Clock::time_point> received;
};

void intervalCounters(benchmark::State& state, const char* prefix, const std::vector<Clock::time_point>& times) {
    std::vector<double> intervalsMs;
    for (std::size_t i = 1; i < times.size(); ++i)
        intervalsMs.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    std::vector<double> deviationsMs;
    for (double interval : intervalsMs) deviationsMs.push_back(std::abs(interval - kStreamIntervalS * 1000.0));
    const std::string name(prefix);
    state.counters[name + "_count"] = static_cast<double>(times.size());
    state.counters[name + "_interval_mean_ms"] = mean(intervalsMs);
    state.counters[name + "_mean_error_percent"] = std::abs(mean(intervalsMs) / (kStreamIntervalS * 1000.0) - 1.0) * 100.0;
    state.counters[name + "_p99_deviation_ms"] = percentile(deviationsMs, 0.99);
}

void BM_EditorFramesWithRobotOverlaysAndStream(benchmark::State& state) {
    oru::test::TemporaryFolder folder;
    oru::test::ReplayProcess server(VORNIX_BENCH_REPLAY_EXE, {"--quiet", VORNIX_BENCH_CLIPS_DIR "/calm.bvh"});
    if (!server.started()) {
        state.SkipWithError(("the replay server did not start: " + server.error()).c_str());
        return;
    }
    ViewWindow view;
    if (!view.editor()) {
        state.SkipWithError(view.view->initError().toStdString().c_str());
        return;
    }
    oru::RobotEditor& editor = *view.editor();
    // A copy: opening a project rewrites its "retarget.json".
    const fs::path project = folder.path() / "demo";
    fs::copy(VORNIX_BENCH_DEMO_PROJECT, project, fs::copy_options::recursive);
    if (!editor.project().openProject(project / "project.json")) {
        state.SkipWithError(editor.project().lastError().c_str());
        return;
    }
    editor.settings().useTCP = true;
    editor.settings().serverIP = "127.0.0.1";
    editor.settings().tcpPort = server.tcpPort();
    editor.mocapManager().connect(oru::mocapConnectionOptions(editor.settings()));
    editor.toggleGrid();
    editor.toggleJointAxes();
    editor.toggleJointFrames();
    editor.toggleJointNames();
    editor.toggleRobotPanel();

    // The stream beside it: its own worker, to a receiver of ours instead of the controller's port.
    StreamTimes times;
    oru::test::UdpReceiver receiver;
    std::atomic<bool> receiving{true};
    std::thread receiverThread([&] {
        while (receiving) {
            if (receiver.receive(Clock::now() + std::chrono::milliseconds(50))) {
                const Clock::time_point now = Clock::now();
                std::lock_guard<std::mutex> lock(times.mutex);
                times.received.push_back(now);
            }
        }
    });
    oru::PreviewWorkerOptions streaming;
    streaming.destinationPort = receiver.port();
    streaming.frameStreamed = [&times](const oru::Robot&) {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(times.mutex);
        times.sent.push_back(now);
    };
    oru::PreviewWorker worker(streaming);
    std::string error;
    if (!worker.start(oru::mocapConnectionOptions(editor.settings()), project / "retarget.json", error)) {
        receiving = false;
        receiverThread.join();
        state.SkipWithError(error.c_str());
        return;
    }
    runFrames(editor, 1.0);  // the first frames and the stream's start
    {
        std::lock_guard<std::mutex> lock(times.mutex);
        times.sent.clear();
        times.received.clear();
    }

    for (auto _ : state) {
        const FrameRun run = runFrames(editor, measureSeconds());
        state.counters["frames_per_s"] = static_cast<double>(run.frameMs.size()) / run.wallS;
        state.counters["frame_median_ms"] = percentile(run.frameMs, 0.5);
        state.counters["frame_p95_ms"] = percentile(run.frameMs, 0.95);
        state.counters["frame_cpu_median_ms"] = percentile(run.frameCpuMs, 0.5);
        state.counters["editor_cpu_per_frame_ms"] = mean(run.updateCpuMs);
        state.counters["editor_cpu_p95_ms"] = percentile(run.updateCpuMs, 0.95);
        state.counters["avatar_updates"] = editor.mocapManager().updateCount();
    }
    passCounters(state, editor, std::min(3.0, measureSeconds()));
    worker.stop();
    worker.wait();
    receiving = false;
    receiverThread.join();
    intervalCounters(state, "sent", times.sent);
    intervalCounters(state, "received", times.received);
    editor.mocapManager().disconnect();
}
BENCHMARK(BM_EditorFramesWithRobotOverlaysAndStream)->Unit(benchmark::kMillisecond)->Iterations(1);

// A trivial scene (the ground alone, no overlays, no mocap): how much CPU the pacing costs
// outside the frames, and whether the frames keep their 90 Hz.
void BM_EditorIdleTrivialScene(benchmark::State& state) {
    ViewWindow view;
    if (!view.editor()) {
        state.SkipWithError(view.view->initError().toStdString().c_str());
        return;
    }
    oru::RobotEditor& editor = *view.editor();
    // Only the plain lit pass: the deferred extras are what the full benchmark above measures.
    editor.getRenderSettings().renderFeatures = 0;
    editor.showMetricsOverlay = false;
    runFrames(editor, 1.0);
    for (auto _ : state) {
        const FrameRun run = runFrames(editor, measureSeconds());
        state.counters["frames_per_s"] = static_cast<double>(run.frameMs.size()) / run.wallS;
        state.counters["ticks_per_s"] = static_cast<double>(run.ticks) / run.wallS;
        state.counters["frame_median_ms"] = percentile(run.frameMs, 0.5);
        state.counters["frame_cpu_median_ms"] = percentile(run.frameCpuMs, 0.5);
        state.counters["cpu_percent_of_a_core"] = run.cpuTotalS / run.wallS * 100.0;
        state.counters["cpu_outside_frames_percent"] = (run.cpuTotalS - run.cpuInFramesS) / run.wallS * 100.0;
    }
    passCounters(state, editor, std::min(2.0, measureSeconds()));
}
BENCHMARK(BM_EditorIdleTrivialScene)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
