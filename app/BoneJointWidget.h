#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>
#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace oru {

class RobotEditor;

// A bone's panel: three rows of axis, sign, offset and robot entity, and read-only fields
// with the bone's live rotation. Row i shows Raw, the angle about its axis box's axis when the
// bone's local rotation (the editor Robot's current pose) is decomposed in the three boxes'
// order (degrees), and Result = sign × Raw + offset (degrees and radians); refreshed 10 times
// a second while shown. It changes nothing: Apply stays disabled, Reset puts the fields back
// as they were when the panel was made, Cancel closes it.
class BoneJointWidget : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 100;

    // `editor` (owned by the view, may be null) outlives the widget.
    BoneJointWidget(const QString& boneName, RobotEditor* editor, QWidget* parent);

    // The designer's record (object names as the fields').
    struct Ui {
        QLabel* label_boneName = nullptr;
        QLineEdit* lineEdit_safeOffset = nullptr;
        QComboBox* comboBox_safeOffsetOrder = nullptr;
        std::array<QComboBox*, 3> comboBox_axis{};
        std::array<QCheckBox*, 3> checkBox_sign{};
        std::array<QLineEdit*, 3> lineEdit_offset{};
        std::array<QComboBox*, 3> comboBox_joint{};
        std::array<QLineEdit*, 3> lineEdit_rad{};   // Result, radians
        std::array<QLineEdit*, 3> lineEdit_deg{};   // Result, degrees
        std::array<QLineEdit*, 3> lineEdit_orig{};  // Raw, degrees
        QPushButton* pushButton_apply = nullptr;
        QPushButton* pushButton_cancel = nullptr;
        QPushButton* pushButton_reset = nullptr;
    } ui;

    // Reads the bone's rotation and fills the Result and Raw fields.
    void refresh();
    void resetFields();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setupUi();
    void retranslateUi();

    RobotEditor* editor_;
    int boneIndex_;  // in the avatar bone table; -1 for a name that is not in it
    QTimer* refreshTimer_;
};

// The bone panels made so far, by bone name, for the whole run. A panel deleted by its owner
// leaves a null pointer, never a dangling one.
std::map<QString, QPointer<BoneJointWidget>>& boneJointWidgets();

// The panel of `boneName`: the one made before, or a new one (stored in boneJointWidgets).
BoneJointWidget* boneJointWidget(const QString& boneName, RobotEditor* editor, QWidget* parent);

} // namespace oru
