#pragma once

#include "app/WindowEditor.h"

#include <memory>

class QWidget;

namespace oru {

class RobotEditor;

// The central view of the main window and the editor behind it.
struct EditorView {
    QWidget* widget = nullptr;              // a child of the window
    std::unique_ptr<WindowEditor> editor;   // null when the editor could not start
    RobotEditor* robotEditor = nullptr;     // the 3D editor, for the mapping dialogs; may be null
};

// Creates the view as a child of `parent` with its editor, which loads the settings.
EditorView createEditorView(QWidget* parent);

} // namespace oru
