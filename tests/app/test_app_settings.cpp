#include "app/AppSettings.h"

#include "engine/src/core/FileUtil.h"
#include "engine/src/core/Log.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using oru::AppSettings;

namespace {

// Collects the error lines the "ilx" logger writes while a test runs.
class ErrorLineSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines;

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        if (message.level >= spdlog::level::err)
            lines.emplace_back(message.payload.data(), message.payload.size());
    }
    void flush_() override {}
};

const char* const kFirstRunText = R"({
    "lastProjectPath": "D:/post_oru_projects",
    "localIP": "127.0.0.1",
    "serverIP": "127.0.0.1",
    "tcpPort": 7003,
    "udpPort": 7001,
    "useTCP": true
})";

// A record that differs from both the in-memory defaults and the first-run values in every
// member, so that "kept as it was" cannot pass by accident.
AppSettings editedSettings() {
    AppSettings settings;
    settings.lastProjectPath = "/srv/robots/walker";
    settings.useTCP = false;
    settings.serverIP = "10.0.0.7";
    settings.localIP = "10.0.0.8";
    settings.tcpPort = 8001;
    settings.udpPort = 8003;
    return settings;
}

class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vornix-settings-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        errors = std::make_shared<ErrorLineSink>();
        ilx::logger().sinks().push_back(errors);
    }
    void TearDown() override {
        auto& sinks = ilx::logger().sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), errors), sinks.end());
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }

    fs::path file() const { return dir / "settings.json"; }

    void writeFile(const std::string& text) const { ilx::writeTextFile(file(), text); }

    // Loads `text` over editedSettings() and expects one error line and nothing changed.
    void expectLoadFailsAndKeepsEverything(const std::string& text) {
        writeFile(text);
        AppSettings settings = editedSettings();
        errors->lines.clear();
        EXPECT_FALSE(oru::loadSettings(settings, dir)) << text;
        EXPECT_EQ(settings, editedSettings()) << text;
        ASSERT_EQ(errors->lines.size(), 1u) << text;
        EXPECT_EQ(errors->lines[0].rfind("Failed to parse settings file: ", 0), 0u) << errors->lines[0];
        EXPECT_EQ(ilx::readTextFile(file()), text) << "the file must not be rewritten";
    }

    fs::path dir;
    std::shared_ptr<ErrorLineSink> errors;
};

} // namespace

TEST_F(AppSettingsTest, RecordStartsWithTheInMemoryDefaults) {
    const AppSettings settings;
    EXPECT_EQ(settings.lastProjectPath, "");
    EXPECT_TRUE(settings.useTCP);
    EXPECT_EQ(settings.serverIP, "127.0.0.1");
    EXPECT_EQ(settings.localIP, "127.0.0.1");
    EXPECT_EQ(settings.tcpPort, 7001);
    EXPECT_EQ(settings.udpPort, 7003);
}

TEST_F(AppSettingsTest, FirstRunWritesTheFirstRunFileAndHoldsTheSameValues) {
    AppSettings settings = editedSettings();
    EXPECT_TRUE(oru::loadSettings(settings, dir));
    EXPECT_EQ(ilx::readTextFile(file()), kFirstRunText);
    EXPECT_EQ(settings.lastProjectPath, "D:/post_oru_projects");
    EXPECT_TRUE(settings.useTCP);
    EXPECT_EQ(settings.tcpPort, 7003);
    EXPECT_EQ(settings.udpPort, 7001);
    EXPECT_EQ(settings, oru::firstRunSettings());
    EXPECT_TRUE(errors->lines.empty());

    // The second start reads the file it wrote and leaves it as it is.
    AppSettings again;
    EXPECT_TRUE(oru::loadSettings(again, dir));
    EXPECT_EQ(again, oru::firstRunSettings());
    EXPECT_EQ(ilx::readTextFile(file()), kFirstRunText);
}

TEST_F(AppSettingsTest, EmptyObjectLoadsTheInMemoryDefaultsAndLeavesTheFileAlone) {
    writeFile("{}");
    AppSettings settings = editedSettings();
    EXPECT_TRUE(oru::loadSettings(settings, dir));
    EXPECT_EQ(settings, AppSettings{});
    EXPECT_EQ(ilx::readTextFile(file()), "{}");
}

TEST_F(AppSettingsTest, ReadingRulesForAcceptedValues) {
    struct Case {
        const char* text;
        std::int32_t tcpPort;
        std::int32_t udpPort;
    };
    const Case cases[] = {
        {R"({"tcpPort": 7003.9})", 7003, 7003},
        {R"({"tcpPort": 7003.9e0, "udpPort": 1.5e3})", 7003, 1500},
        {R"({"tcpPort": true, "udpPort": false})", 1, 0},
        {R"({"tcpPort": -0.9, "udpPort": 65535.99})", 0, 65535},
        {R"({"tcpPort": 0, "udpPort": 65535})", 0, 65535},
        {" \n\t{\"tcpPort\": 9000}\r\n ", 9000, 7003},
        {R"({"tcpPort": 1, "tcpPort": 2})", 2, 7003},  // the last of a repeated key wins
    };
    for (const Case& c : cases) {
        const AppSettings settings = oru::settingsFromJsonText(c.text);
        EXPECT_EQ(settings.tcpPort, c.tcpPort) << c.text;
        EXPECT_EQ(settings.udpPort, c.udpPort) << c.text;
        EXPECT_EQ(settings.serverIP, "127.0.0.1") << c.text;
    }

    // Every member read, unlisted keys ignored.
    const AppSettings all = oru::settingsFromJsonText(
        R"({"udpPort": 8003, "useTCP": false, "extra": [1, {"x": null}], "serverIP": "10.0.0.7",
            "lastProjectPath": "/srv/robots/walker", "localIP": "10.0.0.8", "tcpPort": 8001})");
    EXPECT_EQ(all, editedSettings());
}

TEST_F(AppSettingsTest, AnyWrongValueFailsTheWholeLoadWithOneLineAndKeepsTheRecord) {
    const char* const texts[] = {
        R"({"useTCP": 1})",
        R"({"useTCP": "true"})",
        R"({"serverIP": 5})",
        R"({"localIP": null})",
        R"({"lastProjectPath": ["a"]})",
        R"({"tcpPort": "7001"})",
        R"({"udpPort": null})",
        R"({"tcpPort": {}})",
        // The whole load fails even when other keys are fine.
        R"({"serverIP": "10.1.1.1", "tcpPort": 7001, "useTCP": 0})",
        // Not strict JSON.
        R"({"tcpPort": 7001,})",
        "{\"tcpPort\": 7001 // port\n}",
        R"({"tcpPort": /* port */ 7001})",
        R"({"tcpPort": 7001} {})",
        R"({"tcpPort": 7001}x)",
        R"({"tcpPort": 70)",
        "",
        "{\"serverIP\": \"\xff\xfe\"}",
        // Not an object.
        "[]",
        "\"127.0.0.1\"",
        "7001",
        "null",
    };
    for (const char* text : texts)
        expectLoadFailsAndKeepsEverything(text);
}

// Ports reach the SDK as 16 bits, and a real beyond the integer range has no defined
// conversion: both fail the load instead of wrapping or overflowing.
TEST_F(AppSettingsTest, PortsOutsideTheirRangeFailTheLoad) {
    const char* const texts[] = {
        R"({"tcpPort": 65536})",
        R"({"tcpPort": -1})",
        R"({"udpPort": -1.0})",
        R"({"udpPort": 65536.0})",
        R"({"tcpPort": 4294967296.5})",
        R"({"tcpPort": 1e300})",
        R"({"tcpPort": -1e300})",
        R"({"tcpPort": 1e999})",
        R"({"udpPort": 18446744073709551615})",
        R"({"udpPort": -9223372036854775808})",
    };
    for (const char* text : texts)
        expectLoadFailsAndKeepsEverything(text);
}

TEST_F(AppSettingsTest, SaveWritesTheKeysInByteOrderAndKeepsTheProjectPath) {
    writeFile(R"({"useTCP": true, "udpPort": 7003, "tcpPort": 7001, "serverIP": "127.0.0.1",
                  "localIP": "127.0.0.1", "lastProjectPath": "/home/ana/robots/prototype"})");
    AppSettings settings;
    ASSERT_TRUE(oru::loadSettings(settings, dir));
    // A dialog edit of the connection members, then accept.
    settings.useTCP = false;
    settings.serverIP = "192.168.1.20";
    settings.udpPort = 7010;
    ASSERT_TRUE(oru::saveSettings(settings, dir));
    EXPECT_EQ(ilx::readTextFile(file()), R"({
    "lastProjectPath": "/home/ana/robots/prototype",
    "localIP": "127.0.0.1",
    "serverIP": "192.168.1.20",
    "tcpPort": 7001,
    "udpPort": 7010,
    "useTCP": false
})");

    AppSettings reloaded = editedSettings();
    ASSERT_TRUE(oru::loadSettings(reloaded, dir));
    EXPECT_EQ(reloaded, settings);
}

// The mocap server's length unit: written only when it is not the default centimetres, so
// first-run files stay as they were; read by name, anything else refused; handed on to the
// connection options.
TEST_F(AppSettingsTest, PositionUnitIsWrittenOnlyWhenNotCentimetresAndReachesTheConnection) {
    AppSettings settings;
    EXPECT_EQ(oru::settingsToJsonText(settings).find("positionUnit"), std::string::npos);
    const std::pair<oru::LengthUnit, const char*> units[] = {
        {oru::LengthUnit::Metre, "m"}, {oru::LengthUnit::Millimetre, "mm"},
        {oru::LengthUnit::Inch, "in"}, {oru::LengthUnit::Auto, "auto"},
    };
    for (const auto& [unit, name] : units) {
        settings.positionUnit = unit;
        const std::string text = oru::settingsToJsonText(settings);
        EXPECT_NE(text.find(std::string("\"positionUnit\": \"") + name + "\""), std::string::npos) << text;
        EXPECT_EQ(oru::settingsFromJsonText(text), settings) << name;
        EXPECT_EQ(oru::mocapConnectionOptions(settings).positionUnit, unit) << name;
    }
    EXPECT_EQ(oru::settingsFromJsonText(R"({"positionUnit": "cm"})").positionUnit, oru::LengthUnit::Centimetre);
    for (const char* text : {R"({"positionUnit": "inch"})", R"({"positionUnit": "CM"})", R"({"positionUnit": 1})"})
        expectLoadFailsAndKeepsEverything(text);
}

TEST_F(AppSettingsTest, NonAsciiTextIsWrittenAsUtf8AndReadBack) {
    AppSettings settings;
    settings.lastProjectPath = "/home/jos\xc3\xa9/\xe6\x9c\xba\xe5\x99\xa8\xe4\xba\xba";
    ASSERT_TRUE(oru::saveSettings(settings, dir));
    const std::string text = ilx::readTextFile(file());
    EXPECT_NE(text.find("\"/home/jos\xc3\xa9/\xe6\x9c\xba\xe5\x99\xa8\xe4\xba\xba\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\\u"), std::string::npos) << text;
    AppSettings reloaded;
    ASSERT_TRUE(oru::loadSettings(reloaded, dir));
    EXPECT_EQ(reloaded, settings);
}

// Only a missing file means first run. A file-system error says nothing about whether the
// user's file is there: the record is kept and nothing is written.
TEST_F(AppSettingsTest, FileSystemErrorsOtherThanAbsenceNeverWriteFirstRunValues) {
    // A link that points at itself cannot be resolved (ELOOP).
    fs::create_symlink("settings.json", file());
    AppSettings settings = editedSettings();
    EXPECT_FALSE(oru::loadSettings(settings, dir));
    EXPECT_EQ(settings, editedSettings());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
    ASSERT_EQ(errors->lines.size(), 1u);
    EXPECT_NE(errors->lines[0].find("settings.json"), std::string::npos) << errors->lines[0];

    // A folder name longer than the file system allows (ENAMETOOLONG).
    errors->lines.clear();
    const fs::path tooLong = dir / std::string(300, 'x');
    EXPECT_FALSE(oru::loadSettings(settings, tooLong));
    EXPECT_EQ(settings, editedSettings());
    EXPECT_EQ(errors->lines.size(), 1u);

    // A folder in place of the file.
    fs::remove(file());
    fs::create_directory(file());
    errors->lines.clear();
    EXPECT_FALSE(oru::loadSettings(settings, dir));
    EXPECT_EQ(settings, editedSettings());
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(errors->lines.size(), 1u);
}

TEST_F(AppSettingsTest, FolderThatCannotBeSearchedKeepsTheUsersFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may search any folder";
    writeFile(R"({"tcpPort": 9100})");
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_write);
    AppSettings settings = editedSettings();
    EXPECT_FALSE(oru::loadSettings(settings, dir));
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(settings, editedSettings());
    EXPECT_EQ(ilx::readTextFile(file()), R"({"tcpPort": 9100})");
    EXPECT_EQ(errors->lines.size(), 1u);
}

TEST_F(AppSettingsTest, FailedWritesReportFalseWithOneLine) {
    // First run into a folder that does not exist: the first-run values are taken, the file
    // cannot be written, and the caller hears of it.
    AppSettings settings = editedSettings();
    EXPECT_FALSE(oru::loadSettings(settings, dir / "missing"));
    EXPECT_EQ(settings, oru::firstRunSettings());
    ASSERT_EQ(errors->lines.size(), 1u);
    EXPECT_NE(errors->lines[0].find("Failed to open file: "), std::string::npos) << errors->lines[0];

    // Text that is not UTF-8 cannot be written as JSON; the old file stays.
    writeFile(kFirstRunText);
    errors->lines.clear();
    settings.lastProjectPath = "/home/\xff\xfe";
    EXPECT_FALSE(oru::saveSettings(settings, dir));
    EXPECT_EQ(errors->lines.size(), 1u);
    EXPECT_EQ(ilx::readTextFile(file()), kFirstRunText);
}

TEST(ApplicationDirectory, IsTheFolderHoldingThisProgram) {
    const fs::path directory = oru::applicationDirectory();
    EXPECT_TRUE(directory.is_absolute());
    const fs::path program = fs::canonical(fs::path(program_invocation_name));
    EXPECT_EQ(fs::canonical(directory), program.parent_path());
}
