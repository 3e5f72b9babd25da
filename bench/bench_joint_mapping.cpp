// The mapping dialog's costs, on the robot editor under Xvfb:
// - rebuilding the joint tree of a 400-row robot (links, joints, meshes);
// - an offset edit until the robot moves differently: the edit, handing the text of
//   "retarget.json" (the demo robot's, 12 KB) to the project's saver, the next solver step and
//   the joint read-out the 3D view poses from; counters: the editing thread's cost of ending
//   the edit (gui_, the hand-over) and the time from the edit until the saver has replaced
//   the file (replaced_), median and 99th percentile;
// - the atomic rewrite alone, with its median and 99th percentile as counters.

#include "app/JointTree.h"
#include "editor/RobotEditor.h"
#include "editor/RobotJoint.h"
#include "engine/src/core/FileUtil.h"
#include "engine/src/scene/Entity.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"
#include "retarget/AvatarFrameRecord.h"
#include "retarget/RetargetConfig.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_joint_mapping";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "xcb", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// One editor for the whole program (its engine window and GL context are made once), with
// the demo robot's project copied into a folder of its own.
struct EditorSetup {
    QTemporaryDir folder;
    std::unique_ptr<oru::RobotEditor> editor;
    fs::path project;
    bool ready = false;

    EditorSetup() {
        application();
        const fs::path root(folder.path().toStdString());
        project = root / "demo";
        fs::copy(VORNIX_BENCH_DEMO_PROJECT_DIR, project, fs::copy_options::recursive);
        editor = std::make_unique<oru::RobotEditor>();
        editor->setApplicationDirectory(root);
        try {
            editor->init();
            ready = editor->project().openProject(project / "project.json");
        } catch (const std::exception&) {
            ready = false;
        }
    }
};

// Kept to the end of the process: the editor's window and GL context must not be torn down
// by static destruction after the display connection.
EditorSetup& setup() {
    static EditorSetup* instance = new EditorSetup;
    return *instance;
}

// 400 rows under a root: 20 limbs of 19 rows each (joint > link > mesh, repeated) and 20
// mesh rows of the root's own, with every joint mapped.
ilx::Entity buildRows(oru::RobotEditor& editor) {
    ilx::Scene& scene = editor.getScene();
    const ilx::Entity root = scene.createEntity("bench_root");
    oru::RetargetConfig& config = editor.robot().config();
    int rows = 1;
    for (int limb = 0; limb < 20; ++limb) {
        ilx::Entity parent = root;
        for (int depth = 0; depth < 19; ++depth, ++rows) {
            const std::string name = "bench_" + std::to_string(limb) + "_" + std::to_string(depth);
            const ilx::Entity entity = scene.createEntity(name);
            entity.getComponent<ilx::Transform>()->setParent(parent);
            if (depth % 3 == 0) {
                oru::RobotJoint* joint = entity.addComponent<oru::RobotJoint>();
                joint->urdfName = name;
                oru::JointMapping mapping;
                mapping.retargetJoint = name;
                mapping.rawJoint = (limb + depth) % 64;
                config.retargetJoints.push_back(mapping);
            } else if (depth % 3 == 2) {
                entity.addComponent<ilx::MeshRenderer>(static_cast<ilx::AssetLoader*>(nullptr));
            }
            parent = entity;
        }
    }
    for (; rows < 400; ++rows) {
        const ilx::Entity mesh = scene.createEntity("bench_mesh_" + std::to_string(rows));
        mesh.getComponent<ilx::Transform>()->setParent(root);
        mesh.addComponent<ilx::MeshRenderer>(static_cast<ilx::AssetLoader*>(nullptr));
    }
    return root;
}

void BM_JointTreeRebuild400Rows(benchmark::State& state) {
    EditorSetup& s = setup();
    if (!s.ready) {
        state.SkipWithError("the editor or the demo project did not start");
        return;
    }
    // The demo project's mappings come back afterwards, for the edit benchmark.
    const std::vector<oru::JointMapping> mappings = s.editor->robot().config().retargetJoints;
    const ilx::Entity root = buildRows(*s.editor);
    {
        oru::JointTree tree(s.editor.get(), nullptr);
        for (auto _ : state) {
            tree.rebuild(root);
            benchmark::DoNotOptimize(tree.treeWidget()->topLevelItemCount());
        }
        int rows = 0;
        for (QTreeWidgetItemIterator it(tree.treeWidget()); *it != nullptr; ++it) ++rows;
        state.counters["rows"] = rows;
    }
    ilx::Entity(root).destroy();
    s.editor->getScene().update();
    s.editor->robot().config().retargetJoints = mappings;
}
BENCHMARK(BM_JointTreeRebuild400Rows)->Unit(benchmark::kMillisecond);

// Median and 99th percentile (milliseconds) of the samples.
void percentiles(benchmark::State& state, std::vector<double> samplesMs, const char* prefix) {
    if (samplesMs.empty()) return;
    std::sort(samplesMs.begin(), samplesMs.end());
    const auto at = [&](double fraction) {
        return samplesMs[std::min(samplesMs.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(samplesMs.size())))];
    };
    state.counters[std::string(prefix) + "median_ms"] = at(0.5);
    state.counters[std::string(prefix) + "p99_ms"] = at(0.99);
}

// An offset edit of the first mapped joint until the editor's robot holds a different
// position for it: edit, write, one step on a new avatar frame, the joint map the view reads.
void BM_OffsetEditUntilTheRobotMoves(benchmark::State& state) {
    EditorSetup& s = setup();
    if (!s.ready) {
        state.SkipWithError("the editor or the demo project did not start");
        return;
    }
    oru::RobotEditor& editor = *s.editor;
    const std::string joint = editor.robot().config().retargetJoints.front().retargetJoint;
    oru::AvatarFrameRecord frame;
    frame.present.fill(true);
    std::vector<double> handOversMs;
    std::vector<double> replacedMs;
    static float offsetDeg = 1.0f;  // goes on across runs, so every edit is a change
    bool moved = true;
    for (auto _ : state) {
        offsetDeg = offsetDeg > 10.0f ? 1.0f : offsetDeg + 1.0f;
        const float before = editor.robot().activeJointPositions()[joint];
        editor.setMappingOffset(joint, offsetDeg);
        const Clock::time_point writeStart = Clock::now();
        std::string error;
        if (!editor.saveMappingChange(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        handOversMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - writeStart).count());
        ++frame.frameNumber;
        editor.robot().queueAvatarFrame(frame);
        editor.robot().step(0.011f);
        const float after = editor.robot().activeJointPositions()[joint];
        // Outside the editing thread's cost: until the file is replaced.
        state.PauseTiming();
        if (!editor.project().waitForSaves() || !editor.project().retargetSaveStatus().error.empty()) {
            state.SkipWithError("the saver did not replace the file");
            return;
        }
        replacedMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - writeStart).count());
        state.ResumeTiming();
        if (after == before && moved) {
            moved = false;
            std::fprintf(stderr, "%s stayed at %g with offset %g\n", joint.c_str(), static_cast<double>(after), static_cast<double>(offsetDeg));
        }
    }
    percentiles(state, handOversMs, "gui_");
    percentiles(state, replacedMs, "replaced_");
    state.counters["moved"] = moved ? 1 : 0;
    state.counters["file_kb"] = static_cast<double>(fs::file_size(s.project / "retarget.json")) / 1024.0;
}
BENCHMARK(BM_OffsetEditUntilTheRobotMoves)->Unit(benchmark::kMillisecond);

// The atomic replacement of a 14 KB "retarget.json" alone.
void BM_AtomicRetargetWrite14KB(benchmark::State& state) {
    QTemporaryDir folder;
    const fs::path file = fs::path(folder.path().toStdString()) / "retarget.json";
    oru::RetargetConfig config;
    std::string text;
    while (text.size() < 14 * 1024) {
        oru::JointMapping mapping;
        mapping.retargetJoint = "joint_" + std::to_string(config.retargetJoints.size());
        config.retargetJoints.push_back(mapping);
        text = oru::writeRetargetConfig(config);
    }
    std::vector<double> samplesMs;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ilx::writeTextFile(file, text);
        samplesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    percentiles(state, samplesMs, "");
    state.counters["file_kb"] = static_cast<double>(text.size()) / 1024.0;
}
BENCHMARK(BM_AtomicRetargetWrite14KB)->Unit(benchmark::kMillisecond);

} // namespace
