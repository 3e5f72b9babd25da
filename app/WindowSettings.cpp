/*
 * Wraps the settings loader and saver so that no exception leaves them: a throw is logged, and
 * either a throw or a false return becomes a reason for the user that names the settings file and
 * points to the log.
 */
#include "app/WindowSettings.h"

#include "engine/src/core/Log.h"

#include <fmt/format.h>

#include <exception>

namespace oru {
namespace {

// Gives the settings file's full path as text for the error reasons.
std::string settingsFileText(const std::filesystem::path& applicationDirectory) {
    return (applicationDirectory / kSettingsFileName).string();
}

} // namespace

bool loadWindowSettings(AppSettings& settings, const std::filesystem::path& applicationDirectory, std::string& error) {
    try {
        if (loadSettings(settings, applicationDirectory)) return true;
    } catch (const std::exception& failure) {
        ILX_ERROR("Loading the settings failed: {}", failure.what());
    }
    // Reached after a false return or a caught throw; `error` is written only here, so a success
    // leaves it unchanged.
    error = fmt::format("{} could not be read; see ilx.log", settingsFileText(applicationDirectory));
    return false;
}

bool saveWindowSettings(const AppSettings& settings, const std::filesystem::path& applicationDirectory,
                        std::string& error) {
    try {
        if (saveSettings(settings, applicationDirectory)) return true;
    } catch (const std::exception& failure) {
        ILX_ERROR("Saving the settings failed: {}", failure.what());
    }
    error = fmt::format("{} could not be written; see ilx.log", settingsFileText(applicationDirectory));
    return false;
}

} // namespace oru
