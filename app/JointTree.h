#pragma once

#include <QDialog>

class QTreeWidget;

namespace oru {

class RobotEditor;

// The joint mapping dialog: the robot's entity tree with the sign, offset and raw joint that
// drives every robot joint. Created hidden with the main window; the window shows it from
// Edit > Mapping and clears it when another project opens.
class JointTree : public QDialog {
    Q_OBJECT
public:
    // `editor` (owned by the view, may be null) outlives the dialog.
    JointTree(RobotEditor* editor, QWidget* parent);

    void clearItems();
    QTreeWidget* treeWidget() const { return treeWidget_; }

private:
    RobotEditor* editor_;
    QTreeWidget* treeWidget_;
};

} // namespace oru
