#pragma once

class QApplication;
class QPalette;

namespace oru {

// The editor's dark palette. Tool tips are black on white so that they can be read, and
// disabled texts are grey (127, 127, 127) so that a disabled action looks disabled.
QPalette editorPalette();

// The "Fusion" style and the editor's palette for the whole application.
void applyEditorStyle(QApplication& application);

} // namespace oru
