/*
 * Runs the joint mapping dialog: a four-column tree that mirrors the robot's entity hierarchy,
 * whose joint rows show and edit the first mapping the editor's configuration holds for that
 * joint. Edits come by three routes: the right-click menu (showContextMenu, then chooseRawJoint),
 * the Sign check box (itemChanged, then onItemChanged and changeSign) and the Offset cell's
 * delegate (commitOffset, then changeOffset). Each route first passes resolveJointRow, which
 * checks that the row still belongs to the editor's current robot and project. An accepted change
 * redraws its row through showMapping with signals blocked and ends in save(); followSave later
 * turns the saver's outcome into the status line.
 */
#include "app/JointTree.h"

#include "app/MappingEdits.h"
#include "editor/RobotEditor.h"
#include "editor/RobotJoint.h"
#include "engine/src/core/Log.h"
#include "engine/src/scene/Entity.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"
#include "retarget/SkeletonTables.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <exception>
#include <functional>
#include <optional>

namespace oru {
namespace {

const QColor kMeshBackground(64, 100, 64);
const QColor kJointBackground(200, 128, 128);
const QColor kLinkBackground(64, 64, 100);
// Joints a limit held back in the last step.
const QColor kLimitedBackground(235, 170, 40);
// Matches the four Column values; the widths array and the colouring loops are sized by it.
constexpr int kColumnCount = 4;

// Any index outside 0 to kRawJointCount - 1 gives an empty string, so an unmapped joint leaves the
// Standard Joint cell blank.
QString rawJointName(int index) {
    if (index < 0 || index >= kRawJointCount) return {};
    const std::string_view name = kRawJointNames[static_cast<std::size_t>(index)];
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Display text only, rounded to one decimal: a stored 1.26 shows as "1.3".
QString offsetText(float offsetDeg) {
    return QString::number(static_cast<double>(offsetDeg), 'f', 1);
}

// The shortest text that reads back to the stored float ("1.26", not "1.2599999904").
QString storedOffsetText(float offsetDeg) {
    // 32 bytes hold the shortest form of any float; the text is not null-terminated, so its length
    // comes from result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), offsetDeg);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

// Column 2: the stored offset as text, for the editor.
constexpr int kStoredOffsetRole = Qt::UserRole;

// Every row gets this role in addEntity; a row without it would read 0, which is RowKind::Link.
JointTree::RowKind rowKind(const QTreeWidgetItem* item) {
    return static_cast<JointTree::RowKind>(item->data(JointTree::NodeColumn, JointTree::kRowKindRole).toInt());
}

// Only the Offset cell of a mapped joint row gets an editor: Qt's editable flag is per row, and
// the other cells are a check box, a menu and a name. The editor starts from the stored offset
// (the cell shows one decimal) and hands what was typed to the tree, which checks it.
class OffsetDelegate : public QStyledItemDelegate {
public:
    // `editable` decides per index whether an editor opens; `commit` receives the typed text in
    // place of a model write.
    OffsetDelegate(std::function<bool(const QModelIndex&)> editable,
                   std::function<void(const QModelIndex&, const QString&)> commit, QObject* parent)
        : QStyledItemDelegate(parent), editable_(std::move(editable)), commit_(std::move(commit)) {}

    // Returning null opens no editor even though showMapping makes the whole row editable, so only
    // the cells that offsetEditable accepts can be typed into.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!editable_(index)) return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    // The field starts from the stored text, e.g. "1.26", not the shown "1.3"; accepting it
    // unchanged therefore writes nothing.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* field = qobject_cast<QLineEdit*>(editor)) field->setText(index.data(kStoredOffsetRole).toString());
        else QStyledItemDelegate::setEditorData(editor, index);
    }

    // The model is never written here for a line edit: the tree parses the text, stores it in the
    // editor and redraws the cell itself through showMapping.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* field = qobject_cast<QLineEdit*>(editor);
        if (field == nullptr) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        // Left as it was: nothing to write, and the stored value keeps its digits.
        if (field->text() == index.data(kStoredOffsetRole).toString()) return;
        // A typed "1,5" reaches changeOffset as it is; the comma is handled by parseOffsetDegrees.
        commit_(index, field->text());
    }

private:
    std::function<bool(const QModelIndex&)> editable_;
    std::function<void(const QModelIndex&, const QString&)> commit_;
};

} // namespace

// Builds the layout, the tree and the status label; the mapping itself stays empty until
// rebuild().
JointTree::JointTree(RobotEditor* editor, QWidget* parent) : QDialog(parent), editor_(editor) {
    setObjectName(QStringLiteral("JointTreeClass"));
    resize(825, 617);
    setWindowTitle(tr("JointTree"));

    // One layout on the dialog: the tree fills it and follows the dialog's size.
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);

    treeWidget_ = new QTreeWidget(this);
    treeWidget_->setObjectName(QStringLiteral("treeWidget"));
    treeWidget_->setMinimumWidth(800);
    treeWidget_->setColumnCount(kColumnCount);
    treeWidget_->setHeaderLabels({tr("URDF Node"), tr("Sign"), tr("Offset"), tr("Standard Joint")});
    // Start widths of Node, Sign, Offset and Standard Joint; the last one then grows to the widest
    // raw joint name plus 16 px of padding.
    int widths[] = {700, 50, 80, 100};
    // The longest raw joint name ("JointRightShoulder_Pitch") is wider than 100 px: shown whole.
    for (const std::string_view name : kRawJointNames)
        widths[StandardJointColumn] = std::max(widths[StandardJointColumn], treeWidget_->fontMetrics().horizontalAdvance(
                                                                              QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))) + 16);
    for (int column = 0; column < kColumnCount; ++column) treeWidget_->setColumnWidth(column, widths[column]);
    // Column 0 takes what the others leave, so all four stay in view (700 + 230 > 800).
    QHeaderView* header = treeWidget_->header();
    // Without this the last column would stretch as well and take the space that column 0 is meant
    // to get.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(NodeColumn, QHeaderView::Stretch);
    for (int column = SignColumn; column < kColumnCount; ++column) header->setSectionResizeMode(column, QHeaderView::Fixed);
    // The delegate's parent is the tree, a child of this dialog, so its lambdas never run after
    // `this` is gone.
    treeWidget_->setItemDelegate(new OffsetDelegate([this](const QModelIndex& index) { return offsetEditable(index); },
                                                    [this](const QModelIndex& index, const QString& typed) {
                                                        commitOffset(treeWidget_->itemFromIndex(index), typed);
                                                    },
                                                    treeWidget_));
    // The viewport sees a press before the view handles it, so pressedButtons_ is already set when
    // itemPressed fires.
    treeWidget_->viewport()->installEventFilter(this);
    layout->addWidget(treeWidget_);

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("label_status"));
    statusLabel_->setWordWrap(true);
    layout->addWidget(statusLabel_);

    // itemPressed serves both buttons: the left one highlights the joint, the right one opens the
    // raw joint menu.
    connect(treeWidget_, &QTreeWidget::itemPressed, this, &JointTree::showContextMenu);
    // Fires for check box toggles; writes made by the code itself happen under a QSignalBlocker
    // and do not reach here.
    connect(treeWidget_, &QTreeWidget::itemChanged, this, &JointTree::onItemChanged);
}

// Only records the buttons; the event is passed on, so the tree still handles the press.
bool JointTree::eventFilter(QObject* watched, QEvent* event) {
    // The buttons of the press that emits itemPressed (a synthetic press leaves
    // QApplication::mouseButtons() as it was).
    if (watched == treeWidget_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        pressedButtons_ = static_cast<QMouseEvent*>(event)->buttons();
    return QDialog::eventFilter(watched, event);
}

// Blocked so that clear() emits no itemChanged for rows that are going away. The highlight of the
// last selected joint is switched off with it.
void JointTree::clearItems() {
    const QSignalBlocker blocker(treeWidget_);
    treeWidget_->clear();
    root_ = {};
    configFile_.clear();
    if (RobotJoint* joint = selectedJoint_.getComponent<RobotJoint>()) joint->highlight = false;
    selectedJoint_ = {};
}

// Clears first, so a null editor or an invalid root leaves an empty tree with no stale root_ or
// configFile_.
void JointTree::rebuild(ilx::Entity root) {
    clearItems();
    if (editor_ == nullptr || !root.isValid()) return;
    const QSignalBlocker blocker(treeWidget_);
    root_ = root;
    // Stored so that resolveJointRow can refuse edits once another project's file is current.
    configFile_ = editor_->project().projectFolder() / "retarget.json";
    addEntity(root, nullptr);
    treeWidget_->expandAll();
}

void JointTree::rebuild() {
    rebuild(editor_ != nullptr ? editor_->robotRootEntity() : ilx::Entity());
}

// Depth first: each entity's row is created before its children's. An entity with both a
// MeshRenderer and a RobotJoint is listed as a Mesh row and gets no mapping cells.
void JointTree::addEntity(ilx::Entity entity, QTreeWidgetItem* parent) {
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(treeWidget_);
    RowKind kind = RowKind::Link;
    QString prefix = QStringLiteral("[Link] ");
    if (entity.hasComponent<ilx::MeshRenderer>()) {
        kind = RowKind::Mesh;
        prefix = QStringLiteral("[Mesh] ");
    } else if (entity.hasComponent<RobotJoint>()) {
        kind = RowKind::Joint;
        prefix = QStringLiteral("[Joint] ");
    }
    item->setData(NodeColumn, kRowKindRole, static_cast<int>(kind));
    // The entity's id is kept so that resolveJointRow can tell a renamed or recreated joint from
    // the one this row was built for.
    item->setData(NodeColumn, kEntityIdRole, static_cast<quint32>(ilx::entity_id::toInteger(entity.getId())));
    item->setText(NodeColumn, prefix + QString::fromStdString(entity.getName()));
    // Only joint rows carry the description name that every mapping lookup uses.
    if (kind == RowKind::Joint) {
        const RobotJoint* joint = entity.getComponent<RobotJoint>();
        item->setData(NodeColumn, kUrdfNameRole, QString::fromStdString(joint->urdfName));
        showMapping(item);
    }
    colourRow(item);
    // An entity without a Transform gets no child rows.
    if (const ilx::Transform* transform = entity.getComponent<ilx::Transform>())
        for (const ilx::Entity& child : transform->getChildren()) addEntity(child, item);
}

// With no mapping the row shows Sign checked and empty Offset and Standard Joint cells; a mapping
// with sign -1 shows it unchecked.
void JointTree::showMapping(QTreeWidgetItem* item) {
    const QSignalBlocker blocker(treeWidget_);
    const std::string name = item->data(NodeColumn, kUrdfNameRole).toString().toStdString();
    const RetargetConfig& config = editor_->robot().config();
    const JointMapping* mapping = firstMapping(config, name);
    item->setCheckState(SignColumn, mapping == nullptr || mapping->sign >= 1 ? Qt::Checked : Qt::Unchecked);
    item->setText(OffsetColumn, mapping != nullptr ? offsetText(mapping->offset) : QString());
    // Kept next to the rounded text for the delegate: it fills the editor and tells an untouched
    // edit apart from a real one.
    item->setData(OffsetColumn, kStoredOffsetRole, mapping != nullptr ? storedOffsetText(mapping->offset) : QString());
    item->setToolTip(OffsetColumn, mapping != nullptr ? tr("%1 deg").arg(storedOffsetText(mapping->offset)) : QString());
    item->setText(StandardJointColumn, mapping != nullptr ? rawJointName(mapping->rawJoint) : QString());
    // Sign and offset mean nothing without a raw joint: read-only until one is chosen.
    Qt::ItemFlags flags = item->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    // Unmapped rows lose both flags, so neither the check box nor the Offset editor can be used
    // until a raw joint is chosen.
    if (isMapped(config, name)) flags |= Qt::ItemIsEditable | Qt::ItemIsUserCheckable;
    item->setFlags(flags);
}

void JointTree::colourRow(QTreeWidgetItem* item) {
    // Blocked because setBackground also emits itemChanged.
    const QSignalBlocker blocker(treeWidget_);
    QColor colour = kLinkBackground;
    switch (rowKind(item)) {
    case RowKind::Mesh: colour = kMeshBackground; break;
    case RowKind::Joint:
        // Looked up by description name, the same key the caller passes to setLimitedJoints.
        colour = limitedJoints_.count(item->data(NodeColumn, kUrdfNameRole).toString().toStdString()) != 0
                     ? kLimitedBackground
                     : kJointBackground;
        break;
    case RowKind::Link: break;
    }
    for (int column = 0; column < kColumnCount; ++column) item->setBackground(column, colour);
}

void JointTree::setLimitedJoints(const std::set<std::string>& urdfJointNames) {
    // An unchanged set repaints nothing; otherwise every joint row is coloured again, so rows that
    // left the set get their kind's colour back.
    if (urdfJointNames == limitedJoints_) return;
    limitedJoints_ = urdfJointNames;
    for (QTreeWidgetItemIterator it(treeWidget_); *it != nullptr; ++it)
        if (rowKind(*it) == RowKind::Joint) colourRow(*it);
}

// Linear scan over all rows; the first joint row with that name wins.
QTreeWidgetItem* JointTree::jointRow(const std::string& urdfJointName) const {
    const QString name = QString::fromStdString(urdfJointName);
    for (QTreeWidgetItemIterator it(treeWidget_); *it != nullptr; ++it)
        if (rowKind(*it) == RowKind::Joint && (*it)->data(NodeColumn, kUrdfNameRole).toString() == name) return *it;
    return nullptr;
}

bool JointTree::offsetEditable(const QModelIndex& index) const {
    // Only column 2 is editable, and only while the editor exists and the row's joint has a raw
    // joint in range.
    if (index.column() != OffsetColumn || editor_ == nullptr) return false;
    const QTreeWidgetItem* item = treeWidget_->itemFromIndex(index);
    return item != nullptr && rowKind(item) == RowKind::Joint &&
           isMapped(editor_->robot().config(), item->data(NodeColumn, kUrdfNameRole).toString().toStdString());
}

// Accepts the row only if all four still hold: the editor has a joint of that name, the project's
// retarget.json is the one the tree was built from, that joint's entity id equals the row's, and
// the robot root is unchanged. Opening another project, say, fails the file test.
bool JointTree::resolveJointRow(QTreeWidgetItem* item, std::string& name) {
    if (item == nullptr || rowKind(item) != RowKind::Joint || editor_ == nullptr) return false;
    name = item->data(NodeColumn, kUrdfNameRole).toString().toStdString();
    const ilx::Entity entity = editor_->robotJointEntity(name);
    const bool sameProject = editor_->project().projectFolder() / "retarget.json" == configFile_;
    if (entity.isValid() && sameProject && ilx::entity_id::toInteger(entity.getId()) == item->data(NodeColumn, kEntityIdRole).toUInt() &&
        editor_->robotRootEntity() == root_)
        return true;
    ILX_WARN("Mapping edit of {} refused: the robot shown changed since the mapping was built", name);
    // Not now: the item is inside its own signal.
    QMetaObject::invokeMethod(this, [this] { clearItems(); }, Qt::QueuedConnection);
    showStatus(tr("The robot changed since the mapping was shown: open Mapping again."));
    return false;
}

void JointTree::showContextMenu(QTreeWidgetItem* item, int /*column*/) {
    try {
        // Falls back to the application's buttons when the filter saw no press, and resets the
        // recorded ones so a later press cannot reuse them.
        const Qt::MouseButtons buttons = pressedButtons_ != Qt::NoButton ? pressedButtons_ : QApplication::mouseButtons();
        pressedButtons_ = Qt::NoButton;
        if (item == nullptr || rowKind(item) != RowKind::Joint) return;
        std::string name;
        // An exact comparison: a press holding both buttons does neither action.
        if (buttons == Qt::RightButton) {
            if (!resolveJointRow(item, name)) return;
            QMenu menu(this);
            menu.setObjectName(QStringLiteral("rawJointMenu"));
            // Each entry carries its raw joint index; "None" carries kNoRawJoint.
            for (int index = 0; index < kRawJointCount; ++index) menu.addAction(rawJointName(index))->setData(index);
            menu.addAction(tr("None"))->setData(kNoRawJoint);
            const QAction* chosen = menu.exec(QCursor::pos());
            // The menu ran its own event loop: the robot may have gone meanwhile.
            if (chosen == nullptr || !resolveJointRow(item, name)) return;
            chooseRawJoint(item, name, chosen->data().toInt());
        } else if (buttons == Qt::LeftButton) {
            if (!resolveJointRow(item, name)) return;
            // The entity is looked up again by name, the same one that resolveJointRow has just
            // checked.
            highlightJoint(editor_->robotJointEntity(name));
        }
    } catch (const std::exception& error) {
        ILX_ERROR("Mapping menu failed: {}", error.what());
        showStatus(tr("The mapping was not changed: %1").arg(QString::fromUtf8(error.what())));
    }
}

// The previous joint is switched off only if its entity is still valid and not flagged for
// destruction. A `joint` without RobotJoint leaves nothing highlighted and selectedJoint_ as it
// was.
void JointTree::highlightJoint(ilx::Entity joint) {
    if (selectedJoint_.isValid() && !selectedJoint_.hasComponent<ilx::Entity::DestroyFlag>())
        if (RobotJoint* previous = selectedJoint_.getComponent<RobotJoint>()) previous->highlight = false;
    RobotJoint* component = joint.getComponent<RobotJoint>();
    if (component == nullptr) return;
    component->highlight = true;
    selectedJoint_ = joint;
}

void JointTree::chooseRawJoint(QTreeWidgetItem* item, const std::string& name, int rawJoint) {
    const JointMapping* existing = firstMapping(editor_->robot().config(), name);
    // Copied, because the edit may change that entry in place and the comparison below needs the
    // old values.
    const std::optional<JointMapping> before = existing != nullptr ? std::optional<JointMapping>(*existing) : std::nullopt;
    // A false return means the robot has no joint of that name; nothing is changed or saved.
    if (!editor_->mapRobotJoint(name, rawJoint)) {
        showStatus(tr("%1 cannot be mapped: the robot has no such joint.").arg(QString::fromStdString(name)));
        return;
    }
    // "None" leaves the joint without a source and its sign at -1.
    if (rawJoint == kNoRawJoint) editor_->setMappingSign(name, -1);
    showMapping(item);
    // Read again after the edit: choosing the raw joint a joint already has, with nothing else
    // changed, compares equal and is not saved; a joint with no entry before always saves.
    const JointMapping* after = firstMapping(editor_->robot().config(), name);
    if (before && after != nullptr && *before == *after) return;  // the same entry again: nothing to write
    save(tr("%1 driven by %2").arg(QString::fromStdString(name), rawJoint == kNoRawJoint ? tr("None") : rawJointName(rawJoint)));
}

void JointTree::onItemChanged(QTreeWidgetItem* item, int column) {
    try {
        // Qt reports every setData (colours too): only a changed value is written.
        if (item == nullptr || rowKind(item) != RowKind::Joint) return;
        // Only the Sign and Offset columns carry mapping values; changes in other columns are
        // ignored.
        if (column != SignColumn && column != OffsetColumn) return;
        std::string name;
        if (!resolveJointRow(item, name)) return;
        if (column == SignColumn) changeSign(item, name);
        else changeOffset(item, name, item->text(OffsetColumn));
    } catch (const std::exception& error) {
        ILX_ERROR("Mapping edit failed: {}", error.what());
        showStatus(tr("The mapping was not changed: %1").arg(QString::fromUtf8(error.what())));
    }
}

// An unmapped joint's check box is reset by showMapping rather than stored.
void JointTree::changeSign(QTreeWidgetItem* item, const std::string& name) {
    if (!isMapped(editor_->robot().config(), name)) {
        showMapping(item);  // read-only without a raw joint
        return;
    }
    // Checked means +1, unchecked means -1.
    const int sign = item->checkState(SignColumn) == Qt::Checked ? 1 : -1;
    // A false return from setMappingSign ends without saving.
    if (!editor_->setMappingSign(name, sign)) return;
    save(tr("%1: sign %2").arg(QString::fromStdString(name), sign > 0 ? QStringLiteral("+1") : QStringLiteral("-1")));
}

// Has its own handler because the delegate calls it from setModelData, outside the tree's slots.
void JointTree::commitOffset(QTreeWidgetItem* item, const QString& typed) {
    try {
        std::string name;
        if (!resolveJointRow(item, name)) return;
        changeOffset(item, name, typed);
    } catch (const std::exception& error) {
        ILX_ERROR("Mapping edit failed: {}", error.what());
        showStatus(tr("The mapping was not changed: %1").arg(QString::fromUtf8(error.what())));
    }
}

void JointTree::changeOffset(QTreeWidgetItem* item, const std::string& name, const QString& typed) {
    if (!isMapped(editor_->robot().config(), name)) {
        showMapping(item);
        return;
    }
    std::string why;
    // `why` receives the reason shown on the status line when the text is refused.
    const std::optional<float> offsetDeg = parseOffsetDegrees(typed.toStdString(), why);
    if (!offsetDeg) {
        showMapping(item);  // the cell shows the stored offset again
        showStatus(tr("Offset of %1 not changed: %2").arg(QString::fromStdString(name), QString::fromStdString(why)));
        return;
    }
    // showMapping runs even when nothing changed, so the cell shows the stored value rounded
    // again.
    const bool changed = editor_->setMappingOffset(name, *offsetDeg);
    showMapping(item);
    // The message uses nine significant digits: a stored 1.26f reads "1.25999999".
    if (changed) save(tr("%1: offset %2 deg").arg(QString::fromStdString(name)).arg(static_cast<double>(*offsetDeg), 0, 'g', 9));
}

// A true return from saveMappingChange only means the write was handed off; "saved" or "kept in
// memory" comes later from followSave. unsaved_ is cleared only there.
void JointTree::save(const QString& what) {
    std::string error;
    if (editor_->saveMappingChange(error)) {
        savePending_ = true;
        savingWhat_ = what;
        showStatus(what + tr(", saving..."));
        return;
    }
    // A refused hand-off keeps the edit in memory, and every later status line carries the error
    // until a write succeeds.
    savePending_ = false;
    unsaved_ = true;
    saveError_ = QString::fromStdString(error);
    ILX_ERROR("Mapping edit not saved: {}", error);
    showStatus(what + tr(", kept in memory."));
}

// Does nothing unless a hand-off is pending. While the saver still reports pending, it returns and
// looks again on the next tick.
void JointTree::followSave() {
    if (editor_ == nullptr || !savePending_) return;
    try {
        RobotProject& project = editor_->project();
        project.collectSaveOutcomes();
        const RetargetSaveStatus& status = project.retargetSaveStatus();
        if (status.pending) return;
        savePending_ = false;
        // The outcome of the last change decides: an empty error clears unsaved_, any other error
        // sets it.
        unsaved_ = !status.error.empty();
        saveError_ = QString::fromStdString(status.error);
        showStatus(savingWhat_ + (unsaved_ ? tr(", kept in memory.") : tr(", saved.")));
    } catch (const std::exception& error) {
        ILX_ERROR("Mapping save status not shown: {}", error.what());
    }
}

// While unsaved_ is set, every message is prefixed with the last save error.
void JointTree::showStatus(const QString& text) {
    if (unsaved_)
        statusLabel_->setText(tr("Mapping not saved: %1 (the next change tries again). %2").arg(saveError_, text));
    else
        statusLabel_->setText(text);
}

} // namespace oru
