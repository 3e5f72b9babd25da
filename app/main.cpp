// vornix-editor: the Vornix Robot Editor's main window.

#include "app/EditorStyle.h"
#include "app/StartupTimeline.h"
#include "app/VornixRobotWindow.h"
#include "engine/src/core/Log.h"

#include <QApplication>

#include <mimalloc.h>

#include <cstdlib>
#include <exception>

int main(int argc, char* argv[]) {
    oru::startup::mark("main");
    // The engine window is embedded by its X11 id, which only the xcb platform can do; a
    // platform the user chose is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "xcb", 1);
    try {
        QApplication application(argc, argv);
        oru::startup::mark("Qt application");
        QCoreApplication::setOrganizationName(QStringLiteral("Vornix"));
        QCoreApplication::setApplicationName(QStringLiteral("Vornix Robot Editor"));
        ILX_INFO("Memory allocator: mimalloc {}", mi_version());
        oru::applyEditorStyle(application);
        oru::VornixRobotWindow window;
        window.show();
        oru::startup::mark("window shown");
        return application.exec();
    } catch (const std::exception& error) {
        ILX_ERROR("vornix-editor: {}", error.what());
        return 1;
    }
}
