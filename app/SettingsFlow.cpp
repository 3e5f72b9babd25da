/*
 * Moves the mocap settings between the settings record and the settings dialog, and runs the
 * settings command: load, fill the dialog, read it on OK, then store and save. Port text goes
 * through portFromText, and readPortField adds the refusal message. readMocapSettingsDialog checks
 * both ports before it writes any field, so a refused dialog leaves the record as it was.
 */
#include "app/SettingsFlow.h"

#include "app/MocapSettingsDlg.h"
#include "app/WindowEditor.h"
#include "engine/src/core/Log.h"

#include <QMessageBox>
#include <QRegularExpression>

namespace oru {

namespace {

// The highest port accepted, and the number the refusal message quotes.
constexpr std::int64_t kHighestPort = 65535;

// The refusal text is written only when the port has no value, which means a whole number outside
// 0..65535; text that is not a whole number parses to 0 and passes.
std::optional<std::int32_t> readPortField(const QLineEdit& field, const QString& fieldName, QString& refusal) {
    const std::optional<std::int32_t> port = portFromText(field.text());
    if (!port) {
        refusal = QObject::tr("The %1 must be a whole number from 0 to %2, not \"%3\".")
                      .arg(fieldName)
                      .arg(kHighestPort)
                      .arg(field.text());
    }
    return port;
}

} // namespace

std::optional<std::int32_t> portFromText(const QString& text) {
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    // Examples: "abc" or "" give 0, " 8080 " gives 8080, and "70000" or "-1" give no value.
    if (!wholeNumber.match(text).hasMatch()) return 0;
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < 0 || value > kHighestPort) return std::nullopt;  // !ok: beyond 64 bits
    return static_cast<std::int32_t>(value);
}

void fillMocapSettingsDialog(MocapSettingsDlg& dialog, const AppSettings& settings) {
    dialog.ui.server_ip_txt->setText(QString::fromStdString(settings.serverIP));
    dialog.ui.server_ip_txt_2->setText(QString::fromStdString(settings.localIP));
    dialog.ui.tcp_port_txt->setText(QString::number(settings.tcpPort));
    dialog.ui.udp_port_txt->setText(QString::number(settings.udpPort));
    dialog.ui.rb_tcp->setChecked(settings.useTCP);
    dialog.ui.rb_udp->setChecked(!settings.useTCP);
}

bool readMocapSettingsDialog(const MocapSettingsDlg& dialog, AppSettings& settings, QString& refusal) {
    // The TCP port is checked first, so when both ports are bad the refusal names only the TCP
    // port.
    const std::optional<std::int32_t> tcpPort = readPortField(*dialog.ui.tcp_port_txt, QObject::tr("TCP port"), refusal);
    if (!tcpPort) return false;
    const std::optional<std::int32_t> udpPort = readPortField(*dialog.ui.udp_port_txt, QObject::tr("UDP port"), refusal);
    if (!udpPort) return false;
    settings.useTCP = dialog.ui.rb_tcp->isChecked();
    settings.serverIP = dialog.ui.server_ip_txt->text().toStdString();
    settings.localIP = dialog.ui.server_ip_txt_2->text().toStdString();
    settings.tcpPort = *tcpPort;
    settings.udpPort = *udpPort;
    return true;
}

void runMocapSettingsFlow(QWidget* parent, WindowEditor& editor) {
    std::string error;
    if (!editor.loadSettings(error)) {
        // The dialog still opens, with the values in memory, so the user can write a good file.
        QMessageBox::critical(parent, QObject::tr("Error"), QString::fromStdString(error));
    }
    MocapSettingsDlg dialog(parent);
    fillMocapSettingsDialog(dialog, editor.settings());
    // Each OK either shows the dialog again after a refused port or ends the flow; Cancel ends the
    // loop and leaves the record unchanged.
    while (dialog.exec() == QDialog::Accepted) {
        // Starts from the current record, so fields the dialog does not show, such as
        // lastProjectPath, keep their values.
        AppSettings edited = editor.settings();
        QString refusal;
        if (!readMocapSettingsDialog(dialog, edited, refusal)) {
            QMessageBox::critical(parent, QObject::tr("Error"), refusal);
            continue;  // the dialog again, as typed
        }
        // The old record is kept so that a failed save can put it back; the file is written only
        // from the record with the new values in it.
        const AppSettings before = editor.settings();
        editor.settings() = edited;
        if (!editor.saveSettings(error)) {
            editor.settings() = before;
            ILX_ERROR("Settings not saved: {}", error);
            QMessageBox::critical(parent, QObject::tr("Error"), QString::fromStdString(error));
        }
        return;
    }
}

} // namespace oru
