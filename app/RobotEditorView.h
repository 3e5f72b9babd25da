#pragma once

#include <QString>
#include <QWidget>

class QCloseEvent;
class QLabel;

namespace oru {

class RobotEditor;

// The Qt widget that shows the robot editor: it creates the editor, initialises it (which
// makes its hidden native window and GL context) and embeds that window, borderless, in a
// window container that fills the widget. The host ticks the engine (EngineTicker).
//
// When initialisation fails the editor is deleted, the widget shows the reason and an "Error"
// box opens once the event loop runs; editor() is then null.
class RobotEditorView : public QWidget {
    Q_OBJECT

public:
    explicit RobotEditorView(QWidget* parent = nullptr);
    ~RobotEditorView() override;

    // Owned by the view; null after a failed initialisation or after the view shut it down.
    RobotEditor* editor() const { return editor_; }
    // Why initialisation failed; empty when it did not.
    const QString& initError() const { return initError_; }

    // The editor's window is embedded by its X11 id, which needs Qt's xcb platform: call
    // before the QApplication is created (a platform chosen in the environment is kept).
    static void useXcbPlatform();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // shutdown() and deletion, once; nothing escapes.
    void shutDownEditor() noexcept;
    void showInitFailure(const QString& reason);
    void reportLater(const QString& message);

    RobotEditor* editor_ = nullptr;
    QString initError_;
};

} // namespace oru
