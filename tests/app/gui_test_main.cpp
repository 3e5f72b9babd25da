// The main of the GUI tests: one QApplication on the xcb platform, Qt's own dialogs (the
// platform's native ones cannot be driven), the editor's style, and recent-project lists
// kept in a folder of the test's own.

#include "app/EditorStyle.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "xcb", 1);
    QTemporaryDir configHome;
    setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VornixTest"));
    QCoreApplication::setApplicationName(QStringLiteral("Vornix Robot Editor GUI tests"));
    oru::applyEditorStyle(application);
    return RUN_ALL_TESTS();
}
