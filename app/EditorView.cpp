#include "app/EditorView.h"

#include "app/CoreWindowEditor.h"

#include <QCoreApplication>
#include <QLabel>

namespace oru {

EditorView createEditorView(QWidget* parent) {
    EditorView view;
    auto* placeholder = new QLabel(QObject::tr("No 3D view: streaming and mocap only"), parent);
    placeholder->setObjectName(QStringLiteral("RobotEditorViewClass"));
    placeholder->setAlignment(Qt::AlignCenter);
    view.widget = placeholder;
    view.editor = std::make_unique<CoreWindowEditor>(QCoreApplication::applicationDirPath().toStdString());
    return view;
}

} // namespace oru
