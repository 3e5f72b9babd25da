#pragma once

#include "mocap/MocapConnectionOptions.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace oru {

// The in-memory copy of "settings.json": the mocap connection settings and a project folder
// path. The member initialisers are the in-memory defaults, which are also the values of keys
// missing from an existing file.
//
// With useTCP the connection goes to (serverIP, tcpPort); without it the UDP remote end is
// (serverIP, tcpPort) and the local end (localIP, udpPort). Ports reach the SDK as 16-bit
// values, which is why loading refuses any port outside 0..65535.
struct AppSettings {
    std::string lastProjectPath;          // a project folder, UTF-8; carried through load and save
    bool useTCP = true;                   // true: TCP to the server; false: UDP
    std::string serverIP = "127.0.0.1";   // mocap server address
    std::string localIP = "127.0.0.1";    // local address, UDP mode only
    std::int32_t tcpPort = 7001;          // server port, both modes
    std::int32_t udpPort = 7003;          // local port, UDP mode only
    // The server's length unit ("positionUnit": cm, m, mm, in or auto); written to the file
    // only when it is not cm, so files that never set it stay as they were.
    LengthUnit positionUnit = LengthUnit::Centimetre;

    bool operator==(const AppSettings&) const = default;
};

// The mocap connection part of the settings, as the mocap manager and the streaming worker
// take it.
MocapConnectionOptions mocapConnectionOptions(const AppSettings& settings);

// The values written to a new file when none exists. They differ from the in-memory defaults
// in lastProjectPath and in the two ports, which are swapped.
AppSettings firstRunSettings();

// The file name, always inside the application directory.
inline constexpr std::string_view kSettingsFileName = "settings.json";

// Brings `settings` up to date from "settings.json" in `applicationDirectory`.
//  - File absent: `settings` takes the first-run values and the file is written with them.
//  - File present: it is read and converted over a fresh record of in-memory defaults; only
//    when the whole conversion succeeds is `settings` replaced.
//  - Any failure (unreadable file, invalid JSON, a value of the wrong type or out of range, a
//    file-system error other than absence) logs one error line and leaves `settings` and the
//    file as they were, except that a failed first-run write keeps the first-run values.
// Returns true when `settings` now reflects the file.
bool loadSettings(AppSettings& settings, const std::filesystem::path& applicationDirectory);

// Replaces "settings.json" in `applicationDirectory` with `settings` in the written form of
// settingsToJsonText. A failure logs one error line and returns false; the old file is then
// untouched (the writer is atomic).
bool saveSettings(const AppSettings& settings, const std::filesystem::path& applicationDirectory);

// The written form: keys in ascending byte order, four spaces of indentation, ": " between
// key and value, non-ASCII text as UTF-8, no line break at the end. Throws nlohmann's
// type_error when a text member is not valid UTF-8.
std::string settingsToJsonText(const AppSettings& settings);

// Reads a settings text over a fresh record of in-memory defaults. Unlisted keys are ignored;
// strings need JSON strings, "useTCP" a JSON boolean, a port any JSON number (a real is
// truncated toward zero) or a boolean, within 0..65535. Throws nlohmann's parse_error (or
// out_of_range for a number too large to parse) for text that is not strict JSON, and
// std::runtime_error naming the key for a value of the wrong type or out of range.
AppSettings settingsFromJsonText(std::string_view text);

// The folder of the running executable (the link /proc/self/exe). Falls back to the working
// directory, with a warning, when the link cannot be read.
std::filesystem::path applicationDirectory();

} // namespace oru
