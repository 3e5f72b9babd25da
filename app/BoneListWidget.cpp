#include "app/BoneListWidget.h"

#include "retarget/SkeletonTables.h"

#include <QListWidget>
#include <QVBoxLayout>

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
    for (const auto& name : kAvatarBoneNames) listWidget_->addItem(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    layout->addWidget(listWidget_);
}

} // namespace oru
