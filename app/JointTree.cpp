#include "app/JointTree.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace oru {

JointTree::JointTree(RobotEditor* editor, QWidget* parent) : QDialog(parent), editor_(editor) {
    setObjectName(QStringLiteral("JointTreeClass"));
    resize(825, 617);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWindowTitle(tr("JointTree"));

    auto* layoutWidget = new QWidget(this);
    layoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    layoutWidget->setGeometry(9, 9, 802, 601);
    auto* layout = new QVBoxLayout(layoutWidget);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetMaximumSize);

    treeWidget_ = new QTreeWidget(layoutWidget);
    treeWidget_->setObjectName(QStringLiteral("treeWidget"));
    treeWidget_->setMinimumWidth(800);
    treeWidget_->setColumnCount(4);
    treeWidget_->setHeaderLabels({tr("URDF Node"), tr("Sign"), tr("Offset"), tr("Standard Joint")});
    const int widths[] = {700, 50, 80, 100};
    for (int column = 0; column < 4; ++column) treeWidget_->setColumnWidth(column, widths[column]);
    layout->addWidget(treeWidget_);
}

void JointTree::clearItems() {
    treeWidget_->clear();
}

} // namespace oru
