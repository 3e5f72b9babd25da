#pragma once

#include "ui_MocapSettingsDlg.h"

#include <QDialog>

namespace oru {

// The mocap connection settings dialog: protocol, server and local addresses, the two ports.
// Its widgets are read and written by the settings flow (SettingsFlow.h).
class MocapSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit MocapSettingsDlg(QWidget* parent = nullptr);

    Ui::MocapSettingsDlg ui;
};

} // namespace oru
