#pragma once

#include "app/AppSettings.h"

#include <filesystem>
#include <string>

namespace oru {

// "settings.json" in `applicationDirectory` as the window's editors load and save it: the
// loader's and saver's rules (AppSettings.h), and on failure a reason for the user's box
// (the loader has logged the details). Neither throws.
bool loadWindowSettings(AppSettings& settings, const std::filesystem::path& applicationDirectory, std::string& error);
bool saveWindowSettings(const AppSettings& settings, const std::filesystem::path& applicationDirectory,
                        std::string& error);

} // namespace oru
