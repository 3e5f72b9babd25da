#pragma once

#include "engine/src/scene/EntityHandle.h"

#include <QDialog>

#include <filesystem>
#include <set>
#include <string>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace oru {

class RobotEditor;

// The joint mapping dialog: the robot's entity tree with the sign, offset and raw joint that
// drives every robot joint. Created hidden with the main window; the window rebuilds and shows
// it from Edit > Mapping and clears it when a project is opened or the robot goes.
//
// Every edit changes the editor's Robot at once (the next solved frame uses it) and ends in
// the editor's saveRetargetConfig(), which hands the "retarget.json" the configuration came
// from to the project's background saver. The status line says "saving" until the window's
// next tick after the file was replaced (followSave()), then "saved"; a failed write keeps
// the edit and the status line says "not saved" until a write succeeds. Nothing escapes a
// slot: failures are logged and shown on the status line.
class JointTree : public QDialog {
    Q_OBJECT
public:
    enum Column { NodeColumn = 0, SignColumn = 1, OffsetColumn = 2, StandardJointColumn = 3 };
    enum class RowKind { Link, Joint, Mesh };
    // Item data of column 0. Rows are told apart by these, never by their text: the scene
    // renames an entity whose name is taken (a joint called "Neck", say).
    static constexpr int kRowKindRole = Qt::UserRole;      // int(RowKind)
    static constexpr int kEntityIdRole = Qt::UserRole + 1; // quint32, the row's entity
    static constexpr int kUrdfNameRole = Qt::UserRole + 2; // QString, joint rows: the description's name

    // `editor` (owned by the view, may be null) outlives the dialog.
    JointTree(RobotEditor* editor, QWidget* parent);

    // Fills the tree with `root` and its descendants, joint rows showing their first mapping.
    void rebuild(ilx::Entity root);
    // The same with the editor's robot root.
    void rebuild();
    // Empties the tree; edits need a rebuild again.
    void clearItems();
    // Tints the rows of these robot joints (description names): the joints whose value a
    // limit (the ±179° clamp, the angle or the speed limit) changed in the last step. Other
    // rows take their kind's colour again.
    void setLimitedJoints(const std::set<std::string>& urdfJointNames);

    QTreeWidget* treeWidget() const { return treeWidget_; }
    QLabel* statusLabel() const { return statusLabel_; }
    // The joint row of a description name, or null.
    QTreeWidgetItem* jointRow(const std::string& urdfJointName) const;
    // The joint whose axis and name the 3D view highlights (the last left-clicked joint row).
    ilx::Entity selectedJoint() const { return selectedJoint_; }
    bool unsaved() const { return unsaved_; }
    // A change was handed to the saver and its outcome not shown yet.
    bool savePending() const { return savePending_; }
    // Takes the saver's outcomes and, once the last change's is in, shows it. The window
    // calls it every tick.
    void followSave();

public slots:
    void showContextMenu(QTreeWidgetItem* item, int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addEntity(ilx::Entity entity, QTreeWidgetItem* parent);
    // Sign, offset, raw joint and flags of a joint row from its first mapping; signals blocked.
    void showMapping(QTreeWidgetItem* item);
    void colourRow(QTreeWidgetItem* item);
    void onItemChanged(QTreeWidgetItem* item, int column);
    void changeSign(QTreeWidgetItem* item, const std::string& name);
    void changeOffset(QTreeWidgetItem* item, const std::string& name, const QString& typed);
    // What the Offset cell's editor gave.
    void commitOffset(QTreeWidgetItem* item, const QString& typed);
    void chooseRawJoint(QTreeWidgetItem* item, const std::string& name, int rawJoint);
    void highlightJoint(ilx::Entity joint);
    // The description name of a joint row whose entity is still the editor's joint of that
    // name in the project the tree was built for; otherwise the tree is cleared, the status
    // line says why, and false.
    bool resolveJointRow(QTreeWidgetItem* item, std::string& name);
    // Ends a change: the editor's saveRetargetConfig(); the status line follows the outcome.
    void save(const QString& what);
    void showStatus(const QString& text);
    bool offsetEditable(const QModelIndex& index) const;

    RobotEditor* editor_;
    QTreeWidget* treeWidget_;
    QLabel* statusLabel_;
    ilx::Entity selectedJoint_;                // invalid at start
    std::filesystem::path configFile_;         // the "retarget.json" the rows were built from
    ilx::Entity root_;                         // the robot root the rows were built from
    std::set<std::string> limitedJoints_;
    Qt::MouseButtons pressedButtons_ = Qt::NoButton; // of the last press on the tree
    bool unsaved_ = false;
    bool savePending_ = false;
    QString saveError_;
    QString savingWhat_; // the change whose save is pending
};

} // namespace oru
