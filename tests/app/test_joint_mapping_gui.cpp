// The joint mapping dialog and the bone panels in the real main window with its 3D editor,
// under Xvfb, driven as a user would: Edit > Mapping, a right click on a joint row and an entry
// of its menu, a click then a double click on the Offset cell, typing, Enter.

#include "app/BoneJointWidget.h"
#include "app/BoneListWidget.h"
#include "app/JointTree.h"
#include "app/MappingEdits.h"
#include "app/VornixRobotWindow.h"
#include "app/WindowEditor.h"
#include "editor/JointLimiterHold.h"
#include "editor/RobotEditor.h"
#include "editor/RobotJoint.h"
#include "engine/src/core/FileUtil.h"
#include "engine/src/scene/Entity.h"
#include "engine/src/scene/Scene.h"
#include "retarget/AvatarFrameRecord.h"
#include "retarget/RetargetConfig.h"
#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"
#include "tests/app/GuiTestSupport.h"
#include "tests/gui/XTestDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

namespace oru {
namespace {

namespace fs = std::filesystem;
using test::ModalAnswerer;
using test::waitUntil;

QString qs(const fs::path& path) {
    return QString::fromStdString(path.string());
}

RetargetConfig configOf(const fs::path& file) {
    RetargetConfig config;
    std::string error;
    EXPECT_TRUE(readRetargetConfig(ilx::readTextFile(file), config, error)) << error;
    return config;
}

// The file's identity: an atomic write replaces it, so a write shows even with the same bytes.
ino_t inodeOf(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

class JointMappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        settingsPath_ = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "settings.json";
        std::error_code code;
        if (fs::exists(settingsPath_, code)) savedSettings_ = ilx::readTextFile(settingsPath_);
        ilx::writeTextFile(settingsPath_, "{\"lastProjectPath\": \"\"}");
        project_ = folder() / "arm";
        fs::copy(VORNIX_MAPPING_FIXTURE_DIR, project_, fs::copy_options::recursive);
        WindowOptions options;
        options.robotsRoot = qs(folder() / "robots");
        window_ = std::make_unique<VornixRobotWindow>(nullptr, options);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_NE(window_->robotEditor(), nullptr);
    }
    void TearDown() override {
        if (window_) window_->close();
        window_.reset();
        if (savedSettings_) {
            ilx::writeTextFile(settingsPath_, *savedSettings_);
        } else {
            std::error_code code;
            fs::remove(settingsPath_, code);
        }
    }

    fs::path folder() const { return fs::path(temporary_.path().toStdString()); }
    RobotEditor& editor() { return *window_->robotEditor(); }
    JointTree& jointTree() { return *window_->jointTree(); }
    QTreeWidget& tree() { return *window_->jointTree()->treeWidget(); }
    fs::path retargetFile() const { return project_ / "retarget.json"; }
    QString status() { return jointTree().statusLabel()->text(); }

    // File > Open with `projectFile` typed into the dialog; the "Error" boxes it gave.
    QStringList open(const fs::path& projectFile) {
        ModalAnswerer answers;
        answers.then([projectFile](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(qs(projectFile));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        answers.then(test::pressOk());  // an "Error" box, when the open fails
        test::clickToolBar(*window_, window_->ui.actionOpen);
        waitUntil([&] { return answers.answered() >= 1 && !QApplication::activeModalWidget(); }, 20000);
        QTest::qWait(100);
        waitUntil([&] { return !QApplication::activeModalWidget(); }, 5000);
        return answers.boxes();
    }

    void openArm() {
        ASSERT_TRUE(open(project_ / "project.json").isEmpty());
        ASSERT_TRUE(window_->editor()->robotLoaded());
    }

    void showMapping() {
        test::clickToolBar(*window_, window_->ui.actionJointMapping);
        ASSERT_TRUE(waitUntil([&] { return jointTree().isVisible(); }, 3000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&jointTree()));
    }

    QTreeWidgetItem* row(const std::string& urdfName) {
        QTreeWidgetItem* item = jointTree().jointRow(urdfName);
        EXPECT_NE(item, nullptr) << urdfName;
        return item;
    }

    QPoint cell(QTreeWidgetItem* item, int column) {
        tree().scrollToItem(item);
        const QRect rect = tree().visualItemRect(item);
        // Column 0 begins after the row's indentation.
        if (column == 0) return QPoint(rect.left() + 12, rect.center().y());
        const int x = tree().header()->sectionViewportPosition(column);
        return QPoint(x + std::min(tree().header()->sectionSize(column) / 2, 40), rect.center().y());
    }

    // Right-clicks the cell and picks `entry` of the menu that opens (from a timer: the menu
    // runs its own loop). Returns whether a menu opened.
    bool rightClickAndPick(QTreeWidgetItem* item, int column, const QString& entry) {
        bool menuSeen = false;
        QTimer poll;
        poll.setInterval(30);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr || !menu->isVisible()) return;
            poll.stop();
            menuSeen = true;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions())
                if (action->text() == entry) chosen = action;
            if (chosen == nullptr) {
                ADD_FAILURE() << "no menu entry " << entry.toStdString();
                menu->close();
                return;
            }
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        poll.start();
        const QPoint at = cell(item, column);
        QTest::mousePress(tree().viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(tree().viewport(), Qt::RightButton, {}, at);
        // A menu that did not open leaves nothing to wait for but the poll's chance to see it.
        waitUntil([&] { return menuSeen; }, 500);
        poll.stop();
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) menu->close();
        EXPECT_TRUE(saveSettled());
        return menuSeen;
    }

    // A click, then a double click on the cell; the editor that opened, or null.
    QLineEdit* openEditor(QTreeWidgetItem* item, int column) {
        const QPoint at = cell(item, column);
        QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, at);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseDClick(tree().viewport(), Qt::LeftButton, {}, at);
        QTest::qWait(50);
        return cellEditor();
    }

    // The editor open on a cell, or null.
    QLineEdit* cellEditor() {
        for (QLineEdit* field : tree().viewport()->findChildren<QLineEdit*>())
            if (field->isVisible()) return field;
        return nullptr;
    }

    // The file is replaced by the project's saver: true once the tree shows the last
    // change's outcome.
    bool saveSettled() { return waitUntil([&] { return !jointTree().savePending(); }, 10000); }

    // Types into the Offset cell and, unless `settle` is false, waits for the save's outcome.
    void typeOffset(QTreeWidgetItem* item, const QString& text, bool settle = true) {
        QLineEdit* field = openEditor(item, JointTree::OffsetColumn);
        ASSERT_NE(field, nullptr) << "no editor on the Offset cell";
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return cellEditor() == nullptr; }, 2000));
        if (settle) {
            ASSERT_TRUE(saveSettled());
        }
    }

    test::ModalWatchdog watchdog_;
    QTemporaryDir temporary_;
    fs::path settingsPath_;
    std::optional<std::string> savedSettings_;
    fs::path project_;
    std::unique_ptr<VornixRobotWindow> window_;
};

TEST_F(JointMappingTest, TreeShowsTheRobotWithItsMappingsInFourVisibleColumns) {
    openArm();
    showMapping();
    ASSERT_EQ(tree().topLevelItemCount(), 1);
    EXPECT_EQ(tree().topLevelItem(0)->text(0), "[Link] root");
    EXPECT_EQ(tree().headerItem()->text(3), "Standard Joint");

    int kinds[3] = {0, 0, 0};
    for (QTreeWidgetItemIterator it(&tree()); *it != nullptr; ++it) {
        const auto kind = static_cast<JointTree::RowKind>((*it)->data(0, JointTree::kRowKindRole).toInt());
        ++kinds[static_cast<int>(kind)];
        const QColor expected = kind == JointTree::RowKind::Mesh    ? QColor(64, 100, 64)
                                : kind == JointTree::RowKind::Joint ? QColor(200, 128, 128)
                                                                    : QColor(64, 64, 100);
        for (int column = 0; column < 4; ++column) EXPECT_EQ((*it)->background(column).color(), expected);
        // Links and meshes keep Qt's default flags and show no check box.
        if (kind != JointTree::RowKind::Joint) {
            EXPECT_EQ((*it)->flags(), QTreeWidgetItem().flags()) << (*it)->text(0).toStdString();
            EXPECT_FALSE((*it)->data(1, Qt::CheckStateRole).isValid());
        }
    }
    EXPECT_EQ(kinds[static_cast<int>(JointTree::RowKind::Joint)], 4);
    EXPECT_GE(kinds[static_cast<int>(JointTree::RowKind::Mesh)], 2);

    // The first of two mappings of the shoulder; the elbow has none.
    QTreeWidgetItem* shoulder = row("shoulder_pitch");
    EXPECT_EQ(shoulder->text(0), "[Joint] shoulder_pitch");
    EXPECT_EQ(shoulder->checkState(1), Qt::Checked);
    EXPECT_EQ(shoulder->text(2), "5.0");
    EXPECT_EQ(shoulder->text(3), "JointLeftShoulder_Pitch");
    QTreeWidgetItem* elbow = row("elbow");
    EXPECT_EQ(elbow->checkState(1), Qt::Checked);
    EXPECT_EQ(elbow->text(2), "");
    EXPECT_EQ(elbow->text(3), "");
    EXPECT_FALSE(elbow->flags() & Qt::ItemIsUserCheckable);  // read-only until mapped

    // All four columns in view, column 0 taking what is left.
    const int viewport = tree().viewport()->width();
    EXPECT_LE(tree().header()->sectionViewportPosition(3) + tree().header()->sectionSize(3), viewport);
    EXPECT_EQ(tree().header()->sectionSize(1), 50);
    EXPECT_EQ(tree().header()->sectionSize(2), 80);
    // Wide enough for the longest raw joint name.
    EXPECT_GE(tree().header()->sectionSize(3), 100);
    EXPECT_GE(tree().header()->sectionSize(3), tree().fontMetrics().horizontalAdvance("JointRightShoulder_Pitch"));
    fs::create_directories("screenshots");
    EXPECT_TRUE(jointTree().grab().save("screenshots/joint_tree.png"));
}

TEST_F(JointMappingTest, RightClickMapsAJointAndNoneLeavesItWithoutSource) {
    openArm();
    showMapping();
    const std::string before = ilx::readTextFile(retargetFile());

    // Link and mesh rows open no menu.
    QTreeWidgetItem* link = nullptr;
    QTreeWidgetItem* mesh = nullptr;
    for (QTreeWidgetItemIterator it(&tree()); *it != nullptr; ++it) {
        if (link == nullptr && (*it)->text(0).startsWith("[Link] ") && (*it)->parent() != nullptr) link = *it;
        if (mesh == nullptr && (*it)->text(0).startsWith("[Mesh] ")) mesh = *it;
    }
    ASSERT_NE(link, nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(rightClickAndPick(link, 0, "JointLeftElbow"));
    EXPECT_FALSE(rightClickAndPick(mesh, 3, "JointLeftElbow"));
    EXPECT_EQ(ilx::readTextFile(retargetFile()), before);

    // "JointLeftElbow" (index 3): a new mapping with the elbow's range, written at once.
    QTreeWidgetItem* elbow = row("elbow");
    ASSERT_TRUE(rightClickAndPick(elbow, 3, "JointLeftElbow"));
    RetargetConfig written = configOf(retargetFile());
    const JointMapping* mapping = firstMapping(written, "elbow");
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->rawJoint, 3);
    EXPECT_FLOAT_EQ(mapping->min, -2.0f);
    EXPECT_FLOAT_EQ(mapping->max, 0.25f);
    EXPECT_EQ(mapping->sign, 1);
    EXPECT_EQ(written.retargetJoints, editor().robot().config().retargetJoints);
    EXPECT_EQ(elbow->text(3), "JointLeftElbow");
    EXPECT_TRUE(elbow->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(status().contains("saved")) << status().toStdString();
    // The same entry again changes nothing and writes nothing.
    const ino_t inode = inodeOf(retargetFile());
    ASSERT_TRUE(rightClickAndPick(row("elbow"), 0, "JointLeftElbow"));
    EXPECT_EQ(inodeOf(retargetFile()), inode);

    // The continuous wrist keeps its mapping's limits instead of freezing at (0, 0).
    ASSERT_TRUE(rightClickAndPick(row("wrist_roll"), 0, "JointLeftWrist_Roll"));
    written = configOf(retargetFile());
    EXPECT_EQ(firstMapping(written, "wrist_roll")->rawJoint, 5);
    EXPECT_FLOAT_EQ(firstMapping(written, "wrist_roll")->min, -2.5f);
    EXPECT_FLOAT_EQ(firstMapping(written, "wrist_roll")->max, 2.5f);

    // "None": raw joint 64, sign -1; after a rebuild unticked, no standard joint, read-only.
    ASSERT_TRUE(rightClickAndPick(row("elbow"), 0, "None"));
    written = configOf(retargetFile());
    EXPECT_EQ(firstMapping(written, "elbow")->rawJoint, 64);
    EXPECT_EQ(firstMapping(written, "elbow")->sign, -1);
    jointTree().hide();
    showMapping();
    elbow = row("elbow");
    EXPECT_EQ(elbow->checkState(1), Qt::Unchecked);
    EXPECT_EQ(elbow->text(3), "");
    EXPECT_FALSE(elbow->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(openEditor(elbow, JointTree::OffsetColumn), nullptr);
}

TEST_F(JointMappingTest, OffsetCellTakesDegreesAndRefusesWhatIsNoOffset) {
    openArm();
    showMapping();
    // 12.5 stored in the first of the shoulder's two mappings; the second stays.
    typeOffset(row("shoulder_pitch"), "12.5");
    RetargetConfig written = configOf(retargetFile());
    EXPECT_EQ(written.retargetJoints[0].offset, 12.5f);
    EXPECT_EQ(written.retargetJoints[1].offset, -30.0f);
    EXPECT_EQ(row("shoulder_pitch")->text(2), "12.5");

    // A decimal comma; shown with one decimal, stored as typed.
    typeOffset(row("shoulder_pitch"), "1,26");
    EXPECT_EQ(configOf(retargetFile()).retargetJoints[0].offset, 1.26f);
    jointTree().hide();
    showMapping();
    EXPECT_EQ(row("shoulder_pitch")->text(2), "1.3");
}

TEST_F(JointMappingTest, RefusedOffsetsLeaveTheFileByteIdenticalAndOnlyOffsetsOpenAnEditor) {
    openArm();
    showMapping();
    typeOffset(row("shoulder_pitch"), "1.26");
    ASSERT_EQ(configOf(retargetFile()).retargetJoints[0].offset, 1.26f);

    // Refused: the cell shows the stored offset again, the status line says why, the file is
    // not touched.
    const std::string before = ilx::readTextFile(retargetFile());
    const ino_t inode = inodeOf(retargetFile());
    for (const char* text : {"abc", "inf", "nan", "1e50", "400", ""}) {
        SCOPED_TRACE(text);
        typeOffset(row("shoulder_pitch"), text);
        EXPECT_EQ(row("shoulder_pitch")->text(2), "1.3");
        EXPECT_TRUE(status().contains("not changed")) << status().toStdString();
    }
    EXPECT_EQ(ilx::readTextFile(retargetFile()), before);
    EXPECT_EQ(inodeOf(retargetFile()), inode);
    EXPECT_EQ(editor().robot().config().retargetJoints[0].offset, 1.26f);

    // The same value again writes nothing.
    typeOffset(row("shoulder_pitch"), "1.26");
    EXPECT_EQ(inodeOf(retargetFile()), inode);

    // Names and raw joints open no editor; neither does the offset of an unmapped joint.
    EXPECT_EQ(openEditor(row("shoulder_pitch"), JointTree::NodeColumn), nullptr);
    EXPECT_EQ(openEditor(row("shoulder_pitch"), JointTree::StandardJointColumn), nullptr);
    EXPECT_EQ(openEditor(row("elbow"), JointTree::OffsetColumn), nullptr);
    EXPECT_EQ(row("shoulder_pitch")->text(0), "[Joint] shoulder_pitch");
}

TEST_F(JointMappingTest, SignBoxWritesOnlyWhenTheSignChanges) {
    openArm();
    showMapping();
    QTreeWidgetItem* shoulder = row("shoulder_pitch");
    const ino_t inode = inodeOf(retargetFile());
    // Colours and the limiter tint are no edits.
    jointTree().setLimitedJoints({"shoulder_pitch", "Neck"});
    EXPECT_EQ(shoulder->background(2).color(), QColor(235, 170, 40));
    EXPECT_EQ(row("elbow")->background(2).color(), QColor(200, 128, 128));
    jointTree().setLimitedJoints({});
    EXPECT_EQ(shoulder->background(2).color(), QColor(200, 128, 128));
    EXPECT_EQ(inodeOf(retargetFile()), inode);

    // A click on the box: sign -1 in the first mapping, written.
    const QRect rect = tree().visualItemRect(shoulder);
    const QPoint box(tree().header()->sectionViewportPosition(1) + 12, rect.center().y());
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, box);
    ASSERT_TRUE(waitUntil([&] { return shoulder->checkState(1) == Qt::Unchecked; }, 2000));
    ASSERT_TRUE(saveSettled());
    RetargetConfig written = configOf(retargetFile());
    EXPECT_EQ(written.retargetJoints[0].sign, -1);
    EXPECT_EQ(written.retargetJoints[1].sign, -1);
    EXPECT_NE(inodeOf(retargetFile()), inode);

    // An unmapped joint's box does not move.
    QTreeWidgetItem* elbow = row("elbow");
    const QPoint elbowBox(box.x(), tree().visualItemRect(elbow).center().y());
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, elbowBox);
    QTest::qWait(100);
    EXPECT_EQ(elbow->checkState(1), Qt::Checked);
    EXPECT_EQ(firstMapping(editor().robot().config(), "elbow"), nullptr);
}

// The scene renames the joint "Neck" when an entity of that name exists (the avatar's bone):
// the row still maps and highlights the joint of that description name.
TEST_F(JointMappingTest, NeckMapsAndHighlightsThoughItsEntityIsRenamed) {
    editor().getScene().createEntity("Neck");
    openArm();
    showMapping();
    const ilx::Entity neck = editor().robotJointEntity("Neck");
    ASSERT_TRUE(neck.isValid());
    EXPECT_NE(neck.getName(), "Neck");
    QTreeWidgetItem* neckRow = row("Neck");
    ASSERT_NE(neckRow, nullptr);
    EXPECT_EQ(neckRow->text(0), QString::fromStdString("[Joint] " + neck.getName()));

    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, cell(neckRow, 0));
    EXPECT_TRUE(neck.getComponent<RobotJoint>()->highlight);
    EXPECT_EQ(jointTree().selectedJoint(), neck);
    const ilx::Entity shoulder = editor().robotJointEntity("shoulder_pitch");
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, cell(row("shoulder_pitch"), 0));
    EXPECT_FALSE(neck.getComponent<RobotJoint>()->highlight);
    EXPECT_TRUE(shoulder.getComponent<RobotJoint>()->highlight);

    ASSERT_TRUE(rightClickAndPick(row("Neck"), 0, "JointHead_Yaw"));
    RetargetConfig written = configOf(retargetFile());
    const JointMapping* mapping = firstMapping(written, "Neck");
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->rawJoint, 29);
    EXPECT_FLOAT_EQ(mapping->min, -0.8f);
    EXPECT_FLOAT_EQ(mapping->max, 0.8f);
    EXPECT_EQ(written.retargetJoints.size(), 4u);

    // A name no joint entity carries is refused.
    EXPECT_FALSE(editor().mapRobotJoint("head_link", 3));
    EXPECT_FALSE(editor().mapRobotJoint("no_such_joint", 3));
    EXPECT_EQ(editor().robot().config().retargetJoints.size(), 4u);

}

// The guide's pictures (docs/mapping.md), on the demo humanoid: its mapping dialog, and its
// left elbow highlighted in the 3D view.
TEST_F(JointMappingTest, GuideScreenshotsOfTheDemoRobot) {
    const fs::path demo = folder() / "demo";
    fs::copy(VORNIX_DEMO_PROJECT_DIR, demo, fs::copy_options::recursive);
    ASSERT_TRUE(open(demo / "project.json").isEmpty());
    showMapping();
    QTreeWidgetItem* elbow = row("left_elbow_joint");
    ASSERT_NE(elbow, nullptr);
    EXPECT_EQ(elbow->text(3), "JointLeftElbow");
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, cell(elbow, 0));
    EXPECT_TRUE(editor().robotJointEntity("left_elbow_joint").getComponent<RobotJoint>()->highlight);
    tree().scrollToItem(row("waist_yaw_joint"), QAbstractItemView::PositionAtTop);
    fs::create_directories("screenshots");
    EXPECT_TRUE(jointTree().grab().save("screenshots/joint_tree_demo.png"));
    jointTree().hide();
    editor().frameRobot();
    QTest::qWait(1500);
    vornix::guitest::XTestDriver x;
    ASSERT_TRUE(x.available());
    EXPECT_TRUE(vornix::guitest::writePng("screenshots/joint_mapping_highlight.png", x.grabScreen()));
}

TEST_F(JointMappingTest, FailedWriteKeepsTheEditAndSaysNotSavedUntilAWriteSucceeds) {
    openArm();
    showMapping();
    const std::string before = ilx::readTextFile(retargetFile());
    // A file that cannot be written (root writes read-only files anyway; a zero file size
    // limit fails every write, as a full disk does).
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = previous;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
    typeOffset(row("shoulder_pitch"), "20");
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(status().contains("not saved")) << status().toStdString();
    EXPECT_TRUE(jointTree().unsaved());
    EXPECT_EQ(ilx::readTextFile(retargetFile()), before);
    EXPECT_EQ(editor().robot().config().retargetJoints[0].offset, 20.0f);
    EXPECT_EQ(row("shoulder_pitch")->text(2), "20.0");

    // A refused offset does not clear the warning; the next write does.
    typeOffset(row("shoulder_pitch"), "abc");
    EXPECT_TRUE(status().contains("not saved")) << status().toStdString();
    typeOffset(row("shoulder_pitch"), "21");
    EXPECT_FALSE(status().contains("not saved")) << status().toStdString();
    EXPECT_FALSE(jointTree().unsaved());
    EXPECT_EQ(configOf(retargetFile()).retargetJoints[0].offset, 21.0f);
}

// The main window hands the editor's limiter view to the tree every frame: a joint its angle
// limit holds back is tinted while steps keep limiting it, and the tint goes once the hold time
// has passed after the last such step. The notes are taken only while a view shows them.
TEST_F(JointMappingTest, TreeTintsAJointTheLimitHoldsBackUntilTheHoldTimeHasPassed) {
    openArm();
    showMapping();
    // Every mapping of the shoulder held at a single angle, so every step limits it.
    for (JointMapping& mapping : editor().robot().config().retargetJoints) {
        if (mapping.retargetJoint != "shoulder_pitch") continue;
        mapping.min = mapping.max = 0.2f;
        mapping.useAngleLimit = true;
    }
    const QColor jointColour = row("elbow")->background(0).color();
    const QColor limitedColour(235, 170, 40);
    ASSERT_EQ(row("shoulder_pitch")->background(0).color(), jointColour);

    AvatarFrameRecord frame;
    frame.present.fill(true);
    std::chrono::steady_clock::time_point lastLimitedStep;
    const auto stepLimited = [&] {
        ++frame.frameNumber;
        editor().robot().queueAvatarFrame(frame);
        ASSERT_TRUE(editor().robot().step(0.0f));  // measured: the view notes each step once
        lastLimitedStep = std::chrono::steady_clock::now();
    };
    // Steps for longer than the hold time: the mark is renewed by each.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    bool tinted = false;
    while (std::chrono::steady_clock::now() < until) {
        stepLimited();
        QTest::qWait(30);
        tinted = tinted || row("shoulder_pitch")->background(0).color() == limitedColour;
    }
    ASSERT_TRUE(tinted || waitUntil([&] { return row("shoulder_pitch")->background(0).color() == limitedColour; }, 2000));
    EXPECT_TRUE(editor().limitedJoints().count("shoulder_pitch"));
    for (int column = 0; column < 4; ++column) EXPECT_EQ(row("shoulder_pitch")->background(column).color(), limitedColour);
    EXPECT_EQ(row("elbow")->background(0).color(), jointColour);

    // No more steps: the tint stays for the hold time, then goes.
    ASSERT_TRUE(waitUntil([&] { return row("shoulder_pitch")->background(0).color() == jointColour; }, 5000));
    const auto heldFor = std::chrono::steady_clock::now() - lastLimitedStep;
    EXPECT_GE(heldFor, std::chrono::nanoseconds(JointLimiterHold::kHoldNs));
    for (int column = 0; column < 4; ++column) EXPECT_EQ(row("shoulder_pitch")->background(column).color(), jointColour);

    // With the tree closed and the "Robot" panel hidden nothing shows the notes: the steps skip them.
    ASSERT_FALSE(editor().robotPanelShown());
    EXPECT_TRUE(editor().robot().limiterNotes());
    jointTree().close();
    EXPECT_TRUE(waitUntil([&] { return !editor().robot().limiterNotes(); }, 3000));
}

TEST_F(JointMappingTest, FailedOpenLeavesTheOtherProjectsFileUnchanged) {
    // A second project whose configuration does not load.
    const fs::path other = folder() / "other";
    fs::copy(VORNIX_MAPPING_FIXTURE_DIR, other, fs::copy_options::recursive);
    ilx::writeTextFile(other / "retarget.json", "{\"retargetJoints\": {}}");
    const std::string otherBefore = ilx::readTextFile(other / "retarget.json");

    openArm();
    showMapping();
    EXPECT_FALSE(open(other / "project.json").isEmpty());
    EXPECT_EQ(editor().project().projectFolder(), project_);

    // Edits after the failed open go to the open project's file only.
    typeOffset(row("shoulder_pitch"), "-45");
    EXPECT_EQ(configOf(retargetFile()).retargetJoints[0].offset, -45.0f);
    EXPECT_EQ(ilx::readTextFile(other / "retarget.json"), otherBefore);

    // Opening another project clears the tree: its rows were the old robot's.
    const fs::path third = folder() / "third";
    fs::copy(VORNIX_MAPPING_FIXTURE_DIR, third, fs::copy_options::recursive);
    EXPECT_TRUE(open(third / "project.json").isEmpty());
    EXPECT_EQ(tree().topLevelItemCount(), 0);
}

// An edit is saved on the project's saver thread: the status line says so until the file is
// replaced. Whatever ends the project (opening another, closing the window) first lets the
// save land in the file the edit was made for.
TEST_F(JointMappingTest, APendingSaveLandsInItsOwnProjectBeforeTheProjectGoes) {
    openArm();
    showMapping();
    typeOffset(row("shoulder_pitch"), "7", false);
    EXPECT_TRUE(jointTree().savePending() ? status().contains("saving") : status().contains("saved"))
        << status().toStdString();
    EXPECT_FALSE(status().contains("not saved"));
    const fs::path other = folder() / "other";
    fs::copy(VORNIX_MAPPING_FIXTURE_DIR, other, fs::copy_options::recursive);
    EXPECT_TRUE(open(other / "project.json").isEmpty());
    EXPECT_EQ(configOf(retargetFile()).retargetJoints[0].offset, 7.0f);
    EXPECT_FALSE(editor().project().retargetSaveStatus().pending);

    // Back in the first project; an edit, and the window closes at once.
    EXPECT_TRUE(open(project_ / "project.json").isEmpty());
    showMapping();
    typeOffset(row("shoulder_pitch"), "8", false);
    window_->close();
    window_.reset();
    EXPECT_EQ(configOf(retargetFile()).retargetJoints[0].offset, 8.0f);
    // The other project's file only took its own open's rewrite.
    EXPECT_EQ(configOf(other / "retarget.json").retargetJoints[0].offset,
              configOf(fs::path(VORNIX_MAPPING_FIXTURE_DIR) / "retarget.json").retargetJoints[0].offset);
}

TEST_F(JointMappingTest, BonePanelsOnePerBoneShowTheRotationAndWriteNothing) {
    openArm();
    const std::string before = ilx::readTextFile(retargetFile());
    const auto mappings = editor().robot().config().retargetJoints;
    test::clickMenu(*window_, window_->ui.menuView, window_->ui.actionBoneList);
    ASSERT_TRUE(waitUntil([&] { return window_->boneList() != nullptr && window_->boneList()->isVisible(); }, 3000));
    QListWidget* list = window_->boneList()->listWidget();
    ASSERT_EQ(list->count(), 59);
    EXPECT_EQ(list->item(0)->text(), "Hips");
    EXPECT_EQ(list->item(58)->text(), "LeftHandPinky3");

    // A pose with the left forearm turned 30 degrees about the Robot's X axis.
    AvatarFrameRecord frame;
    frame.present.fill(true);
    // The Robot holds an SDK rotation (x, y, z, w) as (-z, x, -y, w): its X axis is the SDK's
    // -Z axis.
    const float half = 0.5f * 30.0f * 0.017453292f;
    frame.joints[bone::LeftForeArm].localRotation = {0.0f, 0.0f, -std::sin(half), std::cos(half)};
    for (int i = 0; i < Robot::kIntakeQueueDepth; ++i) {
        editor().robot().queueAvatarFrame(frame);
        editor().robot().step(0.011f);
    }

    // Selecting a bone drops the 3D selection; double clicks show one panel per bone.
    editor().setSelectedEntity(editor().robotRootEntity());
    for (int click = 0; click < 2; ++click) {
        QListWidgetItem* item = list->item(bone::LeftForeArm);
        list->scrollToItem(item);
        const QPoint at = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    EXPECT_FALSE(editor().selectedEntity().isValid());
    ASSERT_EQ(boneJointWidgets().count("LeftForeArm"), 1u);
    BoneJointWidget* panel = boneJointWidgets().at("LeftForeArm");
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }, 2000));
    int panels = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<BoneJointWidget*>(widget) != nullptr && widget->isVisible()) ++panels;
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(panel->ui.label_boneName->text(), "LeftForeArm");
    EXPECT_FALSE(panel->ui.pushButton_apply->isEnabled());
    EXPECT_EQ(panel->ui.comboBox_joint[0]->itemText(0), "None");
    EXPECT_EQ(panel->ui.comboBox_joint[0]->itemText(1), "root");

    // Raw: 30 degrees about X, the first box; Result follows sign and offset.
    ASSERT_TRUE(waitUntil([&] { return panel->ui.lineEdit_orig[0]->text() == "30.00"; }, 2000))
        << panel->ui.lineEdit_orig[0]->text().toStdString();
    EXPECT_EQ(panel->ui.lineEdit_orig[1]->text(), "0.00");
    panel->ui.checkBox_sign[0]->setChecked(false);
    QTest::keyClick(panel->ui.lineEdit_offset[0], Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(panel->ui.lineEdit_offset[0], "10");
    ASSERT_TRUE(waitUntil([&] { return panel->ui.lineEdit_deg[0]->text() == "-20.00"; }, 2000))
        << panel->ui.lineEdit_deg[0]->text().toStdString();
    EXPECT_EQ(panel->ui.lineEdit_rad[0]->text(), "-0.3491");
    // The box order decides the decomposition: X moved to the second box.
    panel->ui.comboBox_axis[0]->setCurrentIndex(1);
    panel->ui.comboBox_axis[1]->setCurrentIndex(0);
    ASSERT_TRUE(waitUntil([&] { return panel->ui.lineEdit_orig[1]->text() == "30.00"; }, 2000));
    // Validators: no 500 in an offset.
    QTest::keyClicks(panel->ui.lineEdit_offset[1], "500");
    EXPECT_NE(panel->ui.lineEdit_offset[1]->text(), "0500");

    // Reset puts the fields back.
    QTest::mouseClick(panel->ui.pushButton_reset, Qt::LeftButton);
    EXPECT_EQ(panel->ui.comboBox_axis[0]->currentIndex(), 0);
    EXPECT_EQ(panel->ui.comboBox_axis[1]->currentIndex(), 1);
    EXPECT_TRUE(panel->ui.checkBox_sign[0]->isChecked());
    EXPECT_EQ(panel->ui.lineEdit_offset[0]->text(), "0");
    EXPECT_EQ(panel->ui.lineEdit_orig[0]->text(), "30.00");

    EXPECT_EQ(ilx::readTextFile(retargetFile()), before);
    EXPECT_EQ(editor().robot().config().retargetJoints, mappings);
    QTest::mouseClick(panel->ui.pushButton_cancel, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 2000));
}

} // namespace
} // namespace oru
