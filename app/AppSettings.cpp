/*
 * Converts the settings record to and from its JSON text and keeps "settings.json" in the
 * executable's folder in step with it. loadSettings probes the file and either writes first-run
 * values when it is absent or parses it through settingsFromJsonText, whose per-key readers throw
 * on a wrong type or an out-of-range port. saveSettings serialises with settingsToJsonText. Load
 * and save catch every exception, log it and return false, so callers see only the boolean.
 */
#include "app/AppSettings.h"

#include "engine/src/core/FileUtil.h"
#include "engine/src/core/Log.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>
#include <system_error>

namespace oru {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The largest value a 16-bit port can hold, used both in the range test and in the error text.
constexpr std::int64_t kHighestPort = 65535;

// Builds the error but leaves throwing it to the caller; e.g. "useTCP": 1 gives "\"useTCP\" must
// be a boolean, but is number".
std::runtime_error wrongType(std::string_view key, std::string_view expected, const json& value) {
    return std::runtime_error(fmt::format("\"{}\" must be {}, but is {}", key, expected, value.type_name()));
}

std::runtime_error portOutOfRange(std::string_view key, const json& value) {
    return std::runtime_error(fmt::format("\"{}\" must lie in 0..{}, but is {}", key, kHighestPort, value.dump()));
}

std::string readString(const json& value, std::string_view key) {
    if (!value.is_string())
        throw wrongType(key, "a string", value);
    return value.get<std::string>();
}

bool readBoolean(const json& value, std::string_view key) {
    if (!value.is_boolean())
        throw wrongType(key, "a boolean", value);
    return value.get<bool>();
}

// Any JSON number (a real truncated toward zero) or a boolean (0 or 1). The range check comes
// before any conversion to an integer, so a huge or non-finite real cannot overflow it.
std::int32_t readPort(const json& value, std::string_view key) {
    // true is port 1 and false is port 0.
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // Unsigned is tested first because nlohmann also reports unsigned values as integers, so a
    // value above the int64 range is compared as unsigned rather than read back negative.
    if (value.is_number_unsigned()) {
        const std::uint64_t port = value.get<std::uint64_t>();
        if (port > static_cast<std::uint64_t>(kHighestPort))
            throw portOutOfRange(key, value);
        return static_cast<std::int32_t>(port);
    }
    if (value.is_number_integer()) {
        const std::int64_t port = value.get<std::int64_t>();
        if (port < 0 || port > kHighestPort)
            throw portOutOfRange(key, value);
        return static_cast<std::int32_t>(port);
    }
    // Example: 7001.9 truncates to 7001; -0.5 truncates to -0.0, which passes the >= 0.0 test and
    // gives 0; 65535.5 gives 65535.
    if (value.is_number_float()) {
        const double port = std::trunc(value.get<double>());
        // Negating the conjunction also rejects NaN, for which both comparisons are false.
        if (!(port >= 0.0 && port <= static_cast<double>(kHighestPort)))
            throw portOutOfRange(key, value);
        return static_cast<std::int32_t>(port);
    }
    throw wrongType(key, "a number or a boolean", value);
}

} // namespace

MocapConnectionOptions mocapConnectionOptions(const AppSettings& settings) {
    MocapConnectionOptions options;
    options.useTCP = settings.useTCP;
    options.serverIP = settings.serverIP;
    options.localIP = settings.localIP;
    options.tcpPort = settings.tcpPort;
    options.positionUnit = settings.positionUnit;
    options.udpPort = settings.udpPort;
    return options;
}

AppSettings firstRunSettings() {
    AppSettings settings;
    settings.lastProjectPath = "D:/post_oru_projects";
    settings.useTCP = true;
    settings.serverIP = "127.0.0.1";
    settings.localIP = "127.0.0.1";
    settings.tcpPort = 7003;
    settings.udpPort = 7001;
    return settings;
}

std::string settingsToJsonText(const AppSettings& settings) {
    // nlohmann::json keeps object members in a std::map: ascending byte order of the keys.
    json object = json::object();
    object["lastProjectPath"] = settings.lastProjectPath;
    object["useTCP"] = settings.useTCP;
    object["serverIP"] = settings.serverIP;
    object["localIP"] = settings.localIP;
    object["tcpPort"] = settings.tcpPort;
    object["udpPort"] = settings.udpPort;
    // Centimetre is left out, so a file that never named a unit reads back with the same default.
    if (settings.positionUnit != LengthUnit::Centimetre)
        object["positionUnit"] = std::string(lengthUnitName(settings.positionUnit));
    // The strict handler makes dump throw on a string that is not valid UTF-8 rather than altering
    // bytes.
    return object.dump(4, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
}

AppSettings settingsFromJsonText(std::string_view text) {
    // Strict: one complete value followed only by white space, no comments.
    const json root = json::parse(text, /*cb=*/nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    if (!root.is_object())
        throw std::runtime_error(fmt::format("settings must be a JSON object, but is {}", root.type_name()));

    // Absent keys keep the in-memory defaults; e.g. {"useTCP": false} yields UDP with tcpPort 7001
    // and udpPort 7003.
    AppSettings settings;
    // The first bad value throws and the partly filled record is discarded; e.g. {"tcpPort":
    // 70000} throws "\"tcpPort\" must lie in 0..65535, but is 70000".
    if (const auto it = root.find("lastProjectPath"); it != root.end())
        settings.lastProjectPath = readString(*it, "lastProjectPath");
    if (const auto it = root.find("useTCP"); it != root.end())
        settings.useTCP = readBoolean(*it, "useTCP");
    if (const auto it = root.find("serverIP"); it != root.end())
        settings.serverIP = readString(*it, "serverIP");
    if (const auto it = root.find("localIP"); it != root.end())
        settings.localIP = readString(*it, "localIP");
    if (const auto it = root.find("tcpPort"); it != root.end())
        settings.tcpPort = readPort(*it, "tcpPort");
    if (const auto it = root.find("udpPort"); it != root.end())
        settings.udpPort = readPort(*it, "udpPort");
    if (const auto it = root.find("positionUnit"); it != root.end()) {
        if (!parseLengthUnit(readString(*it, "positionUnit"), settings.positionUnit))
            throw std::runtime_error("\"positionUnit\" must be cm, m, mm, in or auto");
    }
    return settings;
}

bool saveSettings(const AppSettings& settings, const fs::path& applicationDirectory) {
    const fs::path path = applicationDirectory / kSettingsFileName;
    try {
        // Serialising inside the try turns a UTF-8 error from settingsToJsonText into a logged
        // false, like a write failure.
        ilx::writeTextFile(path, settingsToJsonText(settings));
        return true;
    } catch (const std::exception& e) {
        ILX_ERROR("Failed to save settings file: {}", e.what());
        return false;
    }
}

bool loadSettings(AppSettings& settings, const fs::path& applicationDirectory) {
    const fs::path path = applicationDirectory / kSettingsFileName;

    // Only a missing file (or a missing folder on the way) means "first run". Any other error
    // (a folder we may not search, a link loop, a name too long) says nothing about whether the
    // user's file is there, so it must not be replaced by first-run values.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // The type test comes before the error test because a missing path yields type not_found,
    // possibly together with a set error code; testing the error first would make every first run
    // fail.
    if (status.type() == fs::file_type::not_found) {
        settings = firstRunSettings();
        // settings keeps the first-run values even if this write fails; the result reports only
        // the write.
        return saveSettings(settings, applicationDirectory);
    }
    if (error) {
        ILX_ERROR("Failed to parse settings file: cannot access {}: {}", path.string(), error.message());
        return false;
    }

    try {
        // Parsing into a local and moving afterwards leaves settings unchanged when reading or
        // conversion throws.
        AppSettings loaded = settingsFromJsonText(ilx::readTextFile(path));
        settings = std::move(loaded);
        return true;
    } catch (const std::exception& e) {
        ILX_ERROR("Failed to parse settings file: {}", e.what());
        return false;
    }
}

fs::path applicationDirectory() {
    std::error_code error;
    // A Linux link to the running executable; the error_code overload reports failure in error
    // instead of throwing.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error && executable.has_parent_path())
        return executable.parent_path();
    std::error_code cwdError;
    fs::path fallback = fs::current_path(cwdError);
    ILX_WARN("cannot find the executable's folder ({}), using the working directory {}", error.message(),
             fallback.string());
    return fallback;
}

} // namespace oru
