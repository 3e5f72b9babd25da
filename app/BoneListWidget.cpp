/*
 * Lists the avatar bones in a dialog and opens a bone's panel on double-click. Selection changes
 * are passed to the editor, and panels come from boneJointWidget, which reuses an existing panel
 * for the same name.
 */
#include "app/BoneListWidget.h"

#include "app/BoneJointWidget.h"
#include "editor/RobotEditor.h"
#include "engine/src/core/Log.h"
#include "retarget/SkeletonTables.h"

#include <QListWidget>
#include <QVBoxLayout>

#include <exception>

namespace oru {

BoneListWidget::BoneListWidget(RobotEditor* editor, QWidget* parent) : QDialog(parent), editor_(editor) {
    setObjectName(QStringLiteral("BoneListWidgetClass"));
    resize(341, 652);
    setWindowTitle(tr("BoneListWidget"));

    auto* layoutWidget = new QWidget(this);
    layoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    layoutWidget->setGeometry(10, 10, 321, 631);
    auto* layout = new QVBoxLayout(layoutWidget);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);

    listWidget_ = new QListWidget(layoutWidget);
    listWidget_->setObjectName(QStringLiteral("listWidget"));
    // Each name is converted with its explicit size rather than by relying on a terminating zero.
    for (const auto& name : kAvatarBoneNames) listWidget_->addItem(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    layout->addWidget(listWidget_);

    connect(listWidget_, &QListWidget::itemSelectionChanged, this, &BoneListWidget::selectionChanged);
    connect(listWidget_, &QListWidget::itemDoubleClicked, this, &BoneListWidget::showBonePanel);
}

void BoneListWidget::selectionChanged() {
    // Picking a bone hands the 3D view's manipulator nothing to hold.
    if (editor_ != nullptr && !listWidget_->selectedItems().isEmpty()) editor_->setSelectedEntity({});
}

void BoneListWidget::showBonePanel(QListWidgetItem* item) {
    try {
        // The list's current item takes precedence over the clicked item.
        const QListWidgetItem* current = listWidget_->currentItem() != nullptr ? listWidget_->currentItem() : item;
        if (current == nullptr) return;
        // The panel is parented to this dialog's parent, not to the list dialog, so it is not
        // deleted along with the list.
        BoneJointWidget* panel = boneJointWidget(current->text(), editor_, parentWidget());
        panel->show();
        panel->raise();
    } catch (const std::exception& error) {
        ILX_ERROR("The bone panel could not be shown: {}", error.what());
    }
}

} // namespace oru
