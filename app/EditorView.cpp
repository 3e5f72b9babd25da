#include "app/EditorView.h"

#include "app/RobotEditorView.h"
#include "app/RobotEditorWindowEditor.h"

namespace oru {

EditorView createEditorView(QWidget* parent) {
    EditorView view;
    auto* robotView = new RobotEditorView(parent);
    view.widget = robotView;
    // A failed start leaves no editor: the view shows why and the window disables its commands.
    if (RobotEditor* editor = robotView->editor()) {
        view.robotEditor = editor;
        view.editor = std::make_unique<RobotEditorWindowEditor>(*editor);
    }
    return view;
}

} // namespace oru
