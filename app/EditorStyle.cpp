/*
 * Defines the editor's dark look: a fixed palette of dark greys with a blue highlight, applied to
 * the whole application together with Qt's Fusion style.
 */
#include "app/EditorStyle.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyleFactory>

namespace oru {

QPalette editorPalette() {
    QPalette palette;
    // One grey serves as window, alternate rows and buttons, so panels and buttons blend.
    const QColor panel(53, 53, 53);
    palette.setColor(QPalette::Window, panel);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(25, 25, 25));
    palette.setColor(QPalette::AlternateBase, panel);
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, panel);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(42, 130, 218));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    // setColor filled every group; the disabled group gets its own grey texts.
    const QColor disabledText(127, 127, 127);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return palette;
}

void applyEditorStyle(QApplication& application) {
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The palette is set after the style, because switching the application style resets the
    // palette to the style's own colours.
    application.setPalette(editorPalette());
}

} // namespace oru
