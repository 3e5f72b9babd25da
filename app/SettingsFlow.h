#pragma once

#include "app/AppSettings.h"

#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

namespace oru {

class MocapSettingsDlg;
class WindowEditor;

// A port field's text as the settings take it: a whole number (base 10, surrounding blanks
// allowed) from 0 to 65535; any other text gives 0. A whole number outside that range has no
// value: it would reach the SDK wrapped to 16 bits.
std::optional<std::int32_t> portFromText(const QString& text);

// The dialog's fields from the record.
void fillMocapSettingsDialog(MocapSettingsDlg& dialog, const AppSettings& settings);

// The dialog's fields over `settings` (lastProjectPath untouched). A port outside 0..65535
// leaves `settings` as it was and returns false with `refusal` naming the field and the text.
bool readMocapSettingsDialog(const MocapSettingsDlg& dialog, AppSettings& settings, QString& refusal);

// The whole flow of Help > Settings: load the settings, show them, and on OK store and save
// them. A refused port shows a box naming the field, then the dialog again as typed; a failed
// load or save shows a box, and the record stays as it was.
void runMocapSettingsFlow(QWidget* parent, WindowEditor& editor);

} // namespace oru
