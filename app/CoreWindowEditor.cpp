#include "app/CoreWindowEditor.h"

#include "engine/src/core/FileUtil.h"
#include "engine/src/core/Log.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <system_error>

namespace oru {
namespace fs = std::filesystem;

namespace {

// How often the manager is polled without a scene to draw: the rate of the editor's frames.
constexpr std::chrono::milliseconds kPollInterval{11};

// "project.json": an object whose "projName" and "urdfFile", when present, are strings.
void checkProjectFile(const fs::path& path) {
    const nlohmann::json project = nlohmann::json::parse(ilx::readTextFile(path), nullptr, true, false);
    if (!project.is_object()) throw std::runtime_error("the project file is not a JSON object");
    for (const char* key : {"projName", "urdfFile"}) {
        const auto it = project.find(key);
        if (it != project.end() && !it->is_string())
            throw std::runtime_error(fmt::format("\"{}\" must be a string, but is {}", key, it->type_name()));
    }
}

} // namespace

CoreWindowEditor::CoreWindowEditor(fs::path applicationDirectory, PreviewWorkerOptions streaming)
    : applicationDirectory_(std::move(applicationDirectory)),
      mocap_(settings_, nullptr, streaming.sdk),
      worker_(streaming) {
    oru::loadSettings(settings_, applicationDirectory_);
}

CoreWindowEditor::~CoreWindowEditor() {
    worker_.stop();
    worker_.wait();
}

bool CoreWindowEditor::loadSettings(std::string& error) {
    if (oru::loadSettings(settings_, applicationDirectory_)) return true;
    error = fmt::format("{} could not be read; see ilx.log", (applicationDirectory_ / kSettingsFileName).string());
    return false;
}

bool CoreWindowEditor::saveSettings(std::string& error) {
    if (oru::saveSettings(settings_, applicationDirectory_)) return true;
    error = fmt::format("{} could not be written; see ilx.log", (applicationDirectory_ / kSettingsFileName).string());
    return false;
}

bool CoreWindowEditor::createProject(const std::string&, const fs::path&, const fs::path&, std::string& error) {
    error = "Importing a robot needs the 3D view, which is not available";
    return false;
}

bool CoreWindowEditor::openProject(const fs::path& projectFilePath, std::string& error) {
    std::error_code code;
    if (!fs::is_regular_file(projectFilePath, code)) {
        error = "Project file does not exist: " + projectFilePath.string();
        return false;
    }
    try {
        checkProjectFile(projectFilePath);
    } catch (const std::exception& failure) {
        error = std::string("Failed to parse project file: ") + failure.what();
        return false;
    }
    std::string text;
    if (!readStreamingConfig(projectFilePath.parent_path() / "retarget.json", text, error)) return false;
    projectFolder_ = projectFilePath.parent_path();
    return true;
}

std::chrono::milliseconds CoreWindowEditor::tick() {
    if (!running_) return std::chrono::milliseconds(1000);
    if (mocap_.connected()) mocap_.pollEvents();
    return kPollInterval;
}

} // namespace oru
