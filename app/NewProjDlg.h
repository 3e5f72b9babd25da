#pragma once

#include "ui_NewProjDlg.h"

#include <QDialog>
#include <QString>

namespace oru {

// The inputs of a new project: name, root folder, robot description package and file,
// forward axis. Nothing validates them; the three "..." buttons open choosers, and a
// cancelled chooser leaves its field as it was.
class NewProjDlg : public QDialog {
    Q_OBJECT
public:
    // The project path starts as `projectRoot`, the package and description paths empty.
    explicit NewProjDlg(const QString& projectRoot, QWidget* parent = nullptr);

    Ui::NewProjDlgClass ui;

private slots:
    void chooseProjectPath();
    void chooseUrdfPackage();
    void chooseUrdfFile();
};

} // namespace oru
