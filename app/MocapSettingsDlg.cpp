/*
 * Builds the mocap settings dialog's widgets from its designer form.
 */
#include "app/MocapSettingsDlg.h"

namespace oru {

MocapSettingsDlg::MocapSettingsDlg(QWidget* parent) : QDialog(parent) {
    ui.setupUi(this);
}

} // namespace oru
