/*
 * Sets up the new-project dialog from its designer form and connects its three browse buttons to
 * file and folder choosers. Each chooser runs inside runGuarded and starts at the home folder. It
 * writes its pick into the matching text field only when something was picked, so a cancelled
 * chooser keeps the field as it was.
 */
#include "app/NewProjDlg.h"

#include "app/SlotGuard.h"

#include <QDir>
#include <QFileDialog>

namespace oru {

NewProjDlg::NewProjDlg(const QString& projectRoot, QWidget* parent) : QDialog(parent) {
    ui.setupUi(this);
    ui.projPathText->setText(projectRoot);
    connect(ui.projBathButton, &QPushButton::clicked, this, &NewProjDlg::chooseProjectPath);
    connect(ui.urdfPackageButton, &QPushButton::clicked, this, &NewProjDlg::chooseUrdfPackage);
    connect(ui.urdfButton, &QPushButton::clicked, this, &NewProjDlg::chooseUrdfFile);
}

void NewProjDlg::chooseProjectPath() {
    runGuarded(this, "Select project path", [this] {
        // ShowDirsOnly limits this chooser to folders.
        const QString folder = QFileDialog::getExistingDirectory(this, tr("Select Project Path"), QDir::homePath(),
                                                                 QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty()) ui.projPathText->setText(folder);
    });
}

void NewProjDlg::chooseUrdfPackage() {
    runGuarded(this, "Select URDF package", [this] {
        // The filter accepts only files named exactly package.xml.
        const QString file = QFileDialog::getOpenFileName(this, tr("Select URDF Package File"), QDir::homePath(),
                                                          tr("URDF Package Files (package.xml)"));
        if (!file.isEmpty()) ui.urdfPackagePathText->setText(file);
    });
}

void NewProjDlg::chooseUrdfFile() {
    runGuarded(this, "Select URDF file", [this] {
        const QString file =
            QFileDialog::getOpenFileName(this, tr("Select URDF File"), QDir::homePath(), tr("URDF Files (*.urdf)"));
        if (!file.isEmpty()) ui.urdfPathText->setText(file);
    });
}

} // namespace oru
