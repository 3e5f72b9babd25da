// The main window under Xvfb: construction to the first exposed frame, and how quickly it
// answers a menu click and a typed key while the stream runs, and the stream's rate beside it.
// The mocap server is the replay server; the stream goes to a receiver on an ephemeral port.
// VORNIX_BENCH_STREAM_SECONDS sets the length of the rate measurement (default 10).

#include "app/CoreWindowEditor.h"
#include "app/EditorStyle.h"
#include "app/MocapSettingsDlg.h"
#include "app/VornixRobotWindow.h"
#include "mocap/ReplayProcess.h"
#include "output/StreamingTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Made once on first use and never deleted, so it outlives every window. QT_QPA_PLATFORM is set to
// xcb (the Xvfb display) only when the environment leaves it unset, and native dialogs are
// switched off before the QApplication is constructed.
QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_main_window";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "xcb", 1);
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        auto* created = new QApplication(argc, argv);
        // The editor style goes on the new application before any caller can reach it, so every
        // window built afterwards gets it.
        oru::applyEditorStyle(*created);
        return created;
    }();
    return *app;
}

// Runs the event loop until `done` holds (at most 5 s); the time it took.
template <typename Done>
double secondsUntil(Done done) {
    const Clock::time_point start = Clock::now();
    // Each pass waits at most 1 ms for events and then checks `done` again. On timeout the loop
    // still returns the elapsed time, so a figure near 5 s means `done` never held.
    while (!done() && Clock::now() - start < std::chrono::seconds(5))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The view factory below captures `this`, so a Setup must outlive every window it makes. Its
// receiver gets the datagrams of every editor those windows create.
struct Setup {
    oru::test::TemporaryFolder folder;
    oru::test::UdpReceiver receiver;

    std::unique_ptr<oru::VornixRobotWindow> makeWindow() {
        // The editor is handed this "bin" folder, so it is created before any view exists.
        fs::create_directories(folder.path() / "bin");
        oru::WindowOptions options;
        options.robotsRoot = QString::fromStdString((folder.path() / "robots").string());
        // Each view is a QLabel under `parent` plus an editor that streams to this Setup's
        // receiver port.
        options.createView = [this](QWidget* parent) {
            oru::EditorView view;
            view.widget = new QLabel(parent);
            oru::PreviewWorkerOptions streaming;
            streaming.destinationPort = receiver.port();
            view.editor = std::make_unique<oru::CoreWindowEditor>(folder.path() / "bin", streaming);
            return view;
        };
        return std::make_unique<oru::VornixRobotWindow>(nullptr, options);
    }
};

// The measured span runs from the start of construction until the window is visible and exposed.
// Closing and destroying the window happen after SetIterationTime, so they are not counted.
void BM_WindowConstructionToExposed(benchmark::State& state) {
    application();
    Setup setup;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto window = setup.makeWindow();
        // The 1 ms timeout keeps each exposure check short, so secondsUntil keeps pumping events
        // between checks and its 5 s cap still applies.
        secondsUntil([&] { return window->isVisible() && QTest::qWaitForWindowExposed(window.get(), 1); });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        window->close();
    }
}
// Manual time: only the span set at SetIterationTime is reported, over five windows.
BENCHMARK(BM_WindowConstructionToExposed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A window streaming the demo project from the replay server.
struct StreamingWindow {
    Setup setup;
    oru::test::ReplayProcess server{VORNIX_BENCH_REPLAY_EXE, {"--quiet", VORNIX_BENCH_CLIPS_DIR "/calm.bvh"}};
    std::unique_ptr<oru::VornixRobotWindow> window;
    bool streaming = false;

    // Steps run in order: server, exposed window, settings pointed at the server, opened copy of
    // the project, then preview. Any failure returns early with `streaming` false, which every
    // benchmark below checks before measuring.
    StreamingWindow() {
        application();
        if (!server.started()) return;
        window = setup.makeWindow();
        if (!QTest::qWaitForWindowExposed(window.get())) return;
        oru::AppSettings& settings = window->editor()->settings();
        settings.serverIP = "127.0.0.1";
        settings.tcpPort = server.tcpPort();
        std::string error;
        // A copy: opening a project rewrites its "retarget.json".
        const fs::path project = setup.folder.path() / "demo";
        fs::copy(VORNIX_BENCH_DEMO_PROJECT, project);
        if (!window->editor()->openProject(project / "project.json", error)) return;
        window->startPreview();
        secondsUntil([&] {
            return window->editor()->previewWorker().status().state == oru::PreviewState::Streaming;
        });
        // Read again here because the wait above may have ended at its 5 s cap without reaching
        // Streaming.
        streaming = window->editor()->previewWorker().status().state == oru::PreviewState::Streaming;
    }
    ~StreamingWindow() {
        if (window) window->close();
    }
};

void BM_MenuClickToShownWhileStreaming(benchmark::State& state) {
    StreamingWindow fixture;
    if (!fixture.streaming) {
        state.SkipWithError("the stream did not start");
        return;
    }
    QMenuBar* bar = fixture.window->menuBar();
    QMenu* menu = fixture.window->ui.menuEdit;
    // Center of the Edit menu's title, in the menu bar's own coordinates; mapToGlobal supplies the
    // screen position for the events.
    const QPoint at = bar->actionGeometry(menu->menuAction()).center();
    for (auto _ : state) {
        // Posted as the X server would deliver it: it waits its turn in the event loop.
        QCoreApplication::postEvent(bar, new QMouseEvent(QEvent::MouseButtonPress, at, bar->mapToGlobal(at),
                                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        // Counts from posting the press until the menu shows. The menu is hidden before the
        // release is posted, and the wait at 502 makes sure it is closed before the next press.
        state.SetIterationTime(secondsUntil([&] { return menu->isVisible(); }));
        menu->hide();
        QCoreApplication::postEvent(bar, new QMouseEvent(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at),
                                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        secondsUntil([&] { return !menu->isVisible(); });
    }
}
BENCHMARK(BM_MenuClickToShownWhileStreaming)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_TypedKeyToTextWhileStreaming(benchmark::State& state) {
    StreamingWindow fixture;
    if (!fixture.streaming) {
        state.SkipWithError("the stream did not start");
        return;
    }
    oru::MocapSettingsDlg dialog(fixture.window.get());
    dialog.show();
    // Skipped runs still continue into the loop here, as no return follows.
    if (!QTest::qWaitForWindowExposed(&dialog)) state.SkipWithError("the dialog did not show");
    QLineEdit* field = dialog.ui.server_ip_txt;
    field->setFocus();
    for (auto _ : state) {
        // Clearing first makes one key press give exactly "7". Only the press is timed; the
        // release is posted afterwards.
        field->clear();
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, "7"));
        state.SetIterationTime(secondsUntil([&] { return field->text() == "7"; }));
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, Qt::Key_7, Qt::NoModifier, "7"));
    }
}
BENCHMARK(BM_TypedKeyToTextWhileStreaming)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The stream's rate while the window runs its event loop (status bar, frame timer).
void BM_StreamRateBesideTheWindow(benchmark::State& state) {
    StreamingWindow fixture;
    if (!fixture.streaming) {
        state.SkipWithError("the stream did not start");
        return;
    }
    const char* secondsText = std::getenv("VORNIX_BENCH_STREAM_SECONDS");
    // Values below 0.5 s, or text atof cannot read (which gives 0), become 0.5 s. When the
    // variable is unset, the measurement lasts 10 s.
    const double seconds = secondsText != nullptr ? std::max(0.5, std::atof(secondsText)) : 10.0;
    for (auto _ : state) {
        fixture.setup.receiver.drain();
        std::vector<Clock::time_point> arrivals;
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
        // Datagrams and window events are interleaved, so the rate is measured while the event
        // loop is busy, as it is in use.
        while (Clock::now() < end) {
            // Blocks up to 5 ms for a datagram, then lets the window run: no spinning.
            if (auto datagram = fixture.setup.receiver.receive(Clock::now() + std::chrono::milliseconds(5)))
                arrivals.push_back(datagram->arrival);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        if (arrivals.size() < 2) {
            state.SkipWithError("no stream arrived");
            return;
        }
        // n arrivals span n−1 intervals. For example, 891 arrivals across 10.0 s give 89 frames
        // per s, and rate_error_percent = |89/90 − 1| × 100 ≈ 1.1.
        const double span = std::chrono::duration<double>(arrivals.back() - arrivals.front()).count();
        state.counters["frames_per_s"] = static_cast<double>(arrivals.size() - 1) / span;
        state.counters["rate_error_percent"] = std::abs(state.counters["frames_per_s"] / 90.0 - 1.0) * 100.0;
        state.counters["seconds"] = seconds;
    }
}
// One iteration with the benchmark's own wall time; the figures that matter are in the counters.
BENCHMARK(BM_StreamRateBesideTheWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
