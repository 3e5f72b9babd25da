/*
 * Hosts the robot editor in a Qt widget. The constructor builds and initialises the editor, wraps
 * its native window with QWindow::fromWinId and lays a window container over the whole widget. A
 * failure on the way goes to showInitFailure, which deletes any half-built editor, shows the
 * reason in a label and queues an error box. Closing or destroying the view runs shutDownEditor,
 * which clears editor_ before working, so the editor is shut down and deleted at most once. Errors
 * the editor reports later go through reportLater as queued boxes.
 */
#include "app/RobotEditorView.h"

#include "app/SlotGuard.h"
#include "app/StartupTimeline.h"

#include "editor/RobotEditor.h"
#include "engine/src/core/Log.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

#include <exception>
#include <filesystem>

namespace oru {

void RobotEditorView::useXcbPlatform() {
    // Sets the platform only when the environment chose none, so a user's QT_QPA_PLATFORM wins; it
    // must run before QApplication reads the variable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
}

RobotEditorView::RobotEditorView(QWidget* parent) : QWidget(parent) {
    // 1. The widget.
    if (objectName().isEmpty()) setObjectName(QStringLiteral("RobotEditorViewClass"));
    resize(600, 400);
    setWindowTitle(QCoreApplication::translate("RobotEditorViewClass", "TestRenderWidget"));
    QMetaObject::connectSlotsByName(this);
    auto* layout = new QVBoxLayout(this);
    // Zero margins let the container, or the error label, fill the whole widget.
    layout->setContentsMargins(0, 0, 0, 0);

    // 2-4. The editor, told where "settings.json" lives before it reads it in init().
    try {
        editor_ = new RobotEditor(RobotEditor::editorConfig());
        editor_->setApplicationDirectory(std::filesystem::path(QCoreApplication::applicationDirPath().toStdWString()));
        editor_->init();
        startup::mark("editor initialised");
    } catch (const std::exception& error) {
        showInitFailure(QString::fromUtf8(error.what()));
        return;
    } catch (...) {
        showInitFailure(tr("unknown error"));
        return;
    }
    QPointer<RobotEditorView> self(this);
    // The QPointer becomes null once the view is destroyed, so a message from an editor outliving
    // the view is dropped.
    editor_->setFailureListener([self](const std::string& message) {
        if (self) self->reportLater(QString::fromStdString(message));
    });

    // 5-7. The native window, borderless, in a container filling the view.
    QWindow* foreign = QWindow::fromWinId(static_cast<WId>(editor_->getNativeWindowHandle()));
    // fromWinId gives null when the platform cannot wrap the handle; the initialised editor is
    // then shut down before the failure is shown.
    if (!foreign) {
        shutDownEditor();
        showInitFailure(tr("The 3D window cannot be embedded"));
        return;
    }
    // The frameless flags keep the embedded window from drawing its own decorations inside the
    // container.
    foreign->setFlags(foreign->flags() | Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    QWidget* container = QWidget::createWindowContainer(foreign, this);
    container->setObjectName(QStringLiteral("engineContainer"));
    layout->addWidget(container);
    // 8. Mapped at once; it shows when the container's top-level does.
    editor_->setWindowVisible(true);
    startup::mark("view embedded");
}

RobotEditorView::~RobotEditorView() { shutDownEditor(); }

void RobotEditorView::closeEvent(QCloseEvent* event) {
    shutDownEditor();
    QWidget::closeEvent(event);
}

void RobotEditorView::shutDownEditor() noexcept {
    // editor_ is cleared before shutdown, so a second call (closeEvent, then the destructor)
    // returns here.
    if (!editor_) return;
    RobotEditor* editor = editor_;
    editor_ = nullptr;
    try {
        editor->shutdown();
    } catch (const std::exception& error) {
        ILX_ERROR("Shutting the robot editor down failed: {}", error.what());
    } catch (...) {
        ILX_ERROR("Shutting the robot editor down failed");
    }
    try {
        delete editor;
    } catch (...) {
        ILX_ERROR("Destroying the robot editor failed");
    }
}

void RobotEditorView::showInitFailure(const QString& reason) {
    ILX_ERROR("The 3D view could not start: {}", reason.toStdString());
    if (editor_) {
        // init() failed half way: deleting releases what it built.
        RobotEditor* editor = editor_;
        editor_ = nullptr;
        try {
            delete editor;
        } catch (...) {
            ILX_ERROR("Destroying the half-built robot editor failed");
        }
    }
    initError_ = reason;
    auto* label = new QLabel(tr("The 3D view could not start:\n%1").arg(reason), this);
    label->setObjectName(QStringLiteral("initErrorLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout()->addWidget(label);
    reportLater(tr("The 3D view could not start:\n%1").arg(reason));
}

void RobotEditorView::reportLater(const QString& message) {
    // Queued: a modal box opened inside a frame (or inside the constructor) would run the
    // event loop, and with it frames, from within.
    showErrorLater(this, message);
}

} // namespace oru
