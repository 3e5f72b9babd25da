#pragma once

#include <QDialog>

class QListWidget;

namespace oru {

class RobotEditor;

// The 59 avatar bones in the order of the avatar bone table, "Hips" first.
class BoneListWidget : public QDialog {
    Q_OBJECT
public:
    // `editor` (owned by the view, may be null) outlives the dialog.
    BoneListWidget(RobotEditor* editor, QWidget* parent);

    QListWidget* listWidget() const { return listWidget_; }

private:
    RobotEditor* editor_;
    QListWidget* listWidget_;
};

} // namespace oru
