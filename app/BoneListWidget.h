#pragma once

#include <QDialog>

class QListWidget;
class QListWidgetItem;

namespace oru {

class RobotEditor;

// The 59 avatar bones in the order of the avatar bone table, "Hips" first. Picking one
// clears the editor's selection; double-clicking one shows its bone panel
// (oru::BoneJointWidget), one per bone for the whole run.
class BoneListWidget : public QDialog {
    Q_OBJECT
public:
    // `editor` (owned by the view, may be null) outlives the dialog.
    BoneListWidget(RobotEditor* editor, QWidget* parent);

    QListWidget* listWidget() const { return listWidget_; }

private:
    void selectionChanged();
    void showBonePanel(QListWidgetItem* item);

    RobotEditor* editor_;
    QListWidget* listWidget_;
};

} // namespace oru
