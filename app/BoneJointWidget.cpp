/*
 * Builds and drives a bone's read-only rotation panel, and keeps one panel per bone name for the
 * run. The constructor lays out the widgets by hand (setupUi), sets their texts (retranslateUi),
 * fills default values (resetFields) and then wires the axis, sign and offset editors and a timer
 * to refresh. Each refresh reads the bone's local rotation from the editor's Robot, decomposes it
 * in the chosen axis order and writes Raw and Result. The timer runs only between showEvent and
 * hideEvent, and nothing here writes back to the robot.
 */
#include "app/BoneJointWidget.h"

#include "app/SlotGuard.h"
#include "editor/RobotEditor.h"
#include "engine/src/core/Log.h"
#include "retarget/SkeletonTables.h"
#include "robot/RotationMath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace oru {
namespace {

// π/180 as a float; dividing by it converts radians to degrees.
constexpr float kRadPerDeg = 0.017453292f;

// Fixed-point text with exactly `decimals` digits, e.g. number(-18.6479f, 2) gives "-18.65".
QString number(float value, int decimals) {
    return QString::number(static_cast<double>(value), 'f', decimals);
}

} // namespace

std::map<QString, QPointer<BoneJointWidget>>& boneJointWidgets() {
    // A function-local static, created on first use; a QPointer entry turns null when its dialog
    // is deleted.
    static std::map<QString, QPointer<BoneJointWidget>> widgets;
    return widgets;
}

BoneJointWidget* boneJointWidget(const QString& boneName, RobotEditor* editor, QWidget* parent) {
    // operator[] inserts an empty pointer for a new name, so one null test covers both a first
    // request and a deleted panel. `editor` and `parent` matter only when a panel is created; a
    // reused panel keeps the ones it was made with.
    QPointer<BoneJointWidget>& widget = boneJointWidgets()[boneName];
    if (widget.isNull()) widget = new BoneJointWidget(boneName, editor, parent);
    return widget.data();
}

BoneJointWidget::BoneJointWidget(const QString& boneName, RobotEditor* editor, QWidget* parent)
    : QDialog(parent), editor_(editor), boneIndex_(avatarBoneIndex(boneName.toStdString())) {
    // setupUi must run first, since retranslateUi and resetFields dereference the widgets it
    // creates.
    setupUi();
    ui.label_boneName->setText(boneName);
    retranslateUi();
    // resetFields runs before the change signals below are connected and ends with its own
    // refresh, so the panel opens with filled fields.
    resetFields();
    // The timer is created here but started only in showEvent.
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(kRefreshIntervalMs);
    connect(refreshTimer_, &QTimer::timeout, this, &BoneJointWidget::refresh);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(ui.pushButton_reset, &QPushButton::clicked, this, [this] { runGuarded(this, "Reset the bone panel", [this] { resetFields(); }); });
    // The panel defines no effect on the mapping: Apply is there, but does nothing.
    ui.pushButton_apply->setEnabled(false);
    // An edit in any row recomputes all three rows, since the axis order changes every angle.
    for (int row = 0; row < 3; ++row) {
        connect(ui.comboBox_axis[static_cast<std::size_t>(row)], &QComboBox::currentIndexChanged, this, &BoneJointWidget::refresh);
        connect(ui.checkBox_sign[static_cast<std::size_t>(row)], &QCheckBox::toggled, this, &BoneJointWidget::refresh);
        connect(ui.lineEdit_offset[static_cast<std::size_t>(row)], &QLineEdit::textChanged, this, &BoneJointWidget::refresh);
    }
}

void BoneJointWidget::setupUi() {
    setObjectName(QStringLiteral("BoneJointWidgetClass"));
    resize(731, 173);
    auto* layoutWidget = new QWidget(this);
    layoutWidget->setObjectName(QStringLiteral("horizontalLayoutWidget"));
    layoutWidget->setGeometry(9, 39, 714, 91);
    auto* horizontal = new QHBoxLayout(layoutWidget);
    horizontal->setObjectName(QStringLiteral("horizontalLayout"));
    horizontal->setSpacing(6);
    horizontal->setContentsMargins(0, 0, 0, 0);
    // Each call appends a vertical layout to the right of the previous ones, so the order of the
    // column() calls below is the on-screen column order.
    const auto column = [&](const char* name) {
        auto* layout = new QVBoxLayout();
        layout->setObjectName(QString::fromLatin1(name));
        layout->setSpacing(6);
        horizontal->addLayout(layout);
        return layout;
    };
    const auto named = [](QWidget* widget, const QString& name) {
        widget->setObjectName(name);
        return widget;
    };
    // Row names are 1-based, e.g. rowName("comboBox_axis", 0) gives "comboBox_axis1".
    const auto rowName = [](const char* stem, int row) { return QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(row + 1); };

    QVBoxLayout* boneColumn = column("verticalLayout_4");
    ui.label_boneName = new QLabel(layoutWidget);
    boneColumn->addWidget(named(ui.label_boneName, QStringLiteral("label_boneName")));
    ui.lineEdit_safeOffset = new QLineEdit(layoutWidget);
    // Accepts whole numbers from -180 to 180; intermediate text such as "-" still passes while
    // typing.
    ui.lineEdit_safeOffset->setValidator(new QIntValidator(-180, 180, ui.lineEdit_safeOffset));
    boneColumn->addWidget(named(ui.lineEdit_safeOffset, QStringLiteral("lineEdit_safeOffset")));
    ui.comboBox_safeOffsetOrder = new QComboBox(layoutWidget);
    boneColumn->addWidget(named(ui.comboBox_safeOffsetOrder, QStringLiteral("comboBox_safeOffsetOrder")));

    QVBoxLayout* axisColumn = column("verticalLayout");
    QVBoxLayout* signColumn = column("verticalLayout_2");
    QVBoxLayout* offsetColumn = column("verticalLayout_5");
    QVBoxLayout* jointColumn = column("verticalLayout_3");
    QVBoxLayout* radColumn = column("verticalLayout_6");
    QVBoxLayout* degColumn = column("verticalLayout_7");
    QVBoxLayout* origColumn = column("verticalLayout_8");
    for (int row = 0; row < 3; ++row) {
        const auto i = static_cast<std::size_t>(row);
        ui.comboBox_axis[i] = new QComboBox(layoutWidget);
        axisColumn->addWidget(named(ui.comboBox_axis[i], rowName("comboBox_axis", row)));
        ui.checkBox_sign[i] = new QCheckBox(layoutWidget);
        signColumn->addWidget(named(ui.checkBox_sign[i], rowName("checkBox_sign", row)));
        ui.lineEdit_offset[i] = new QLineEdit(layoutWidget);
        ui.lineEdit_offset[i]->setValidator(new QIntValidator(-180, 180, ui.lineEdit_offset[i]));
        offsetColumn->addWidget(named(ui.lineEdit_offset[i], rowName("lineEdit_offset", row)));
        ui.comboBox_joint[i] = new QComboBox(layoutWidget);
        jointColumn->addWidget(named(ui.comboBox_joint[i], rowName("comboBox_joint", row)));
        ui.lineEdit_rad[i] = new QLineEdit(layoutWidget);
        radColumn->addWidget(named(ui.lineEdit_rad[i], rowName("lineEdit_rad", row)));
        ui.lineEdit_deg[i] = new QLineEdit(layoutWidget);
        degColumn->addWidget(named(ui.lineEdit_deg[i], rowName("lineEdit_deg", row)));
        ui.lineEdit_orig[i] = new QLineEdit(layoutWidget);
        origColumn->addWidget(named(ui.lineEdit_orig[i], rowName("lineEdit_orig", row)));
        // These three fields are written only by refresh and resetFields.
        for (QLineEdit* field : {ui.lineEdit_rad[i], ui.lineEdit_deg[i], ui.lineEdit_orig[i]}) field->setReadOnly(true);
    }

    struct Label {
        const char* name;
        int x, width, height;
    };
    // Column headings at fixed x positions on the row y = 20. retranslateUi finds them by these
    // object names, so both lists must name the same labels.
    for (const Label& label : {Label{"label", 80, 53, 15}, Label{"label_2", 150, 53, 15}, Label{"label_4", 190, 41, 16},
                               Label{"label_3", 280, 81, 16}, Label{"label_5", 550, 53, 15}, Label{"label_6", 670, 53, 15}}) {
        auto* widget = new QLabel(this);
        widget->setObjectName(QString::fromLatin1(label.name));
        widget->setGeometry(label.x, 20, label.width, label.height);
    }
    ui.pushButton_apply = new QPushButton(this);
    ui.pushButton_apply->setObjectName(QStringLiteral("pushButton_apply"));
    ui.pushButton_apply->setGeometry(170, 140, 75, 23);
    ui.pushButton_cancel = new QPushButton(this);
    ui.pushButton_cancel->setObjectName(QStringLiteral("pushButton_cancel"));
    ui.pushButton_cancel->setGeometry(360, 140, 75, 23);
    ui.pushButton_reset = new QPushButton(this);
    ui.pushButton_reset->setObjectName(QStringLiteral("pushButton_reset"));
    ui.pushButton_reset->setGeometry(650, 140, 75, 23);
}

void BoneJointWidget::retranslateUi() {
    setWindowTitle(tr("BoneJointWidget"));
    const std::pair<const char*, QString> texts[] = {{"label", tr("Order")},      {"label_2", tr("Sign")},
                                                     {"label_4", tr("Offset")},   {"label_3", tr("Robot Joint")},
                                                     {"label_5", tr("Result")},   {"label_6", tr("Raw")}};
    for (const auto& [name, text] : texts)
        if (auto* label = findChild<QLabel*>(QString::fromLatin1(name))) label->setText(text);
    ui.pushButton_apply->setText(tr("Apply"));
    ui.pushButton_apply->setToolTip(tr("Bone panels change nothing: mappings are edited in Mapping."));
    ui.pushButton_cancel->setText(tr("Cancel"));
    ui.pushButton_reset->setText(tr("Reset"));
}

void BoneJointWidget::resetFields() {
    // This blocks only the dialog's own signals. The per-row blockers below are what stop each
    // edited field from triggering refresh.
    const QSignalBlocker blocker(this);
    ui.lineEdit_safeOffset->setText(QStringLiteral("0"));
    // Clearing before refilling keeps repeated resets from piling up duplicate items.
    ui.comboBox_safeOffsetOrder->clear();
    ui.comboBox_safeOffsetOrder->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    ui.comboBox_safeOffsetOrder->setCurrentIndex(0);
    // Robot entities as they are when the panel is made (or reset).
    QStringList entities{tr("None")};
    if (editor_ != nullptr)
        for (const ilx::Entity& entity : editor_->robotScene().robotEntities) entities << QString::fromStdString(entity.getName());
    for (int row = 0; row < 3; ++row) {
        const auto i = static_cast<std::size_t>(row);
        const QSignalBlocker axisBlocker(ui.comboBox_axis[i]);
        const QSignalBlocker signBlocker(ui.checkBox_sign[i]);
        const QSignalBlocker offsetBlocker(ui.lineEdit_offset[i]);
        ui.comboBox_axis[i]->clear();
        ui.comboBox_axis[i]->addItems({QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")});
        // Row i starts on axis i, giving the order X, Y, Z.
        ui.comboBox_axis[i]->setCurrentIndex(row);
        ui.checkBox_sign[i]->setChecked(true);
        ui.lineEdit_offset[i]->setText(QStringLiteral("0"));
        ui.comboBox_joint[i]->clear();
        ui.comboBox_joint[i]->addItems(entities);
        ui.comboBox_joint[i]->setCurrentIndex(0);
        for (QLineEdit* field : {ui.lineEdit_rad[i], ui.lineEdit_deg[i], ui.lineEdit_orig[i]}) field->setText(QStringLiteral("0"));
    }
    // One refresh after all rows are set, instead of one per changed field.
    refresh();
}

void BoneJointWidget::refresh() {
    try {
        // Indices 0, 1 and 2 stand for X, Y and Z, as filled in resetFields.
        const int axes[3] = {ui.comboBox_axis[0]->currentIndex(), ui.comboBox_axis[1]->currentIndex(),
                             ui.comboBox_axis[2]->currentIndex()};
        // The identity is kept when there is no editor or the bone name is not in the table.
        glm::quat local(1.0f, 0.0f, 0.0f, 0.0f);
        bool posed = false;
        if (editor_ != nullptr && boneIndex_ >= 0) {
            local = editor_->robot().state().localRotation[static_cast<std::size_t>(boneIndex_)];
            const float length = glm::length(local);
            // All zero until the first sample of the bone arrives.
            posed = std::isfinite(length) && length > 0.5f;
            // Dividing by the length hands the decomposition a unit quaternion even if the stored
            // one has drifted.
            if (posed) local /= length;
        }
        // Two equal axes back to back describe no decomposition.
        const bool decomposable = isValidAxisOrder(axes[0], axes[1], axes[2]) && axes[0] != axes[1] && axes[1] != axes[2];
        // Without a pose, Raw is 0 and Result is just the offset; when the order is not
        // decomposable, every output shows n/a instead.
        const glm::vec3 rawRad = posed && decomposable ? eulerDecompose(local, axes[0], axes[1], axes[2]) : glm::vec3(0.0f);
        for (int row = 0; row < 3; ++row) {
            const auto i = static_cast<std::size_t>(row);
            if (!decomposable) {
                for (QLineEdit* field : {ui.lineEdit_rad[i], ui.lineEdit_deg[i], ui.lineEdit_orig[i]}) field->setText(tr("n/a"));
                continue;
            }
            const float rawDeg = rawRad[row] / kRadPerDeg;
            const float sign = ui.checkBox_sign[i]->isChecked() ? 1.0f : -1.0f;
            const float offsetDeg = static_cast<float>(ui.lineEdit_offset[i]->text().toInt());  // "-" while typing: 0
            // Example: a raw angle of 0.5 rad is 28.65°. With the sign box unchecked and an offset
            // of 10, Result is -28.65 + 10 = -18.65°, shown as -0.3255 rad.
            const float resultDeg = sign * rawDeg + offsetDeg;
            ui.lineEdit_orig[i]->setText(number(rawDeg, 2));
            ui.lineEdit_deg[i]->setText(number(resultDeg, 2));
            ui.lineEdit_rad[i]->setText(number(resultDeg * kRadPerDeg, 4));
        }
    } catch (const std::exception& error) {
        ILX_ERROR("Bone panel refresh failed: {}", error.what());
    } catch (...) {
        ILX_ERROR("Bone panel refresh failed with an unknown exception");
    }
}

void BoneJointWidget::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Refreshing at once makes the fields current before the first timer tick, 100 ms later.
    refresh();
    refreshTimer_->start();
}

void BoneJointWidget::hideEvent(QHideEvent* event) {
    // Stopping on hide means a hidden panel does no work; the next showEvent restarts the timer.
    refreshTimer_->stop();
    QDialog::hideEvent(event);
}

} // namespace oru
