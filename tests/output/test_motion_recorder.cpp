// The motion recorder: live takes through the editor's path (avatar update listener before the
// intake, a step after), their files byte for byte, names, refusals, failures and recovery.

#include "mocap/MocapManager.h"
#include "output/FrameRecord.h"
#include "output/MotionFileWriter.h"
#include "output/MotionRecorder.h"
#include "output/RecorderDatagramThread.h"
#include "output/TakeFiles.h"
#include "output/TakeRecovery.h"
#include "retarget/Robot.h"
#include "tests/mocap/FakeLumivo.h"
#include "tests/output/StreamingTestSupport.h"
#include "tests/output/test_offline_takes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <atomic>
#include <clocale>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <ctime>
#include <locale>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>

namespace oru {
namespace {

using test::FakeAvatarPose;
using test::fakeLumivo;
using test::readFile;
using test::ScratchFolder;
using test::writeFile;

// This handle goes into every fake avatar-updated event that the manager polls.
constexpr LMXHandle kAvatarHandle = 77;

// Noon of 2026-06-01 in local time, whatever the machine's zone.
std::chrono::system_clock::time_point fixedNoon() {
    // mktime reads the fields as local time. tm_isdst = -1 lets the library decide on daylight
    // saving, so the result is local noon in any zone. tm_year counts from 1900 and tm_mon counts
    // from zero.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 1;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}
// This is the stem the recorder gives a take started at fixedNoon. Every test that names files by
// it depends on the clock in fixedClockOptions.
constexpr const char* kNoonStem = "2026-06-01-12-00-00";

// By default frames go to a closed UDP port. Because the wall clock is fixed, takes started within
// a test collide on the same stem every time, which makes the suffix rules testable.
MotionRecorderOptions fixedClockOptions(std::uint16_t port = test::closedPort(SOCK_DGRAM)) {
    MotionRecorderOptions options;
    options.destinationPort = port;
    options.wallClock = fixedNoon;
    return options;
}

// A part file's text: while a take runs (and after a crash) the pages prepared for the next
// frames follow it as zeros.
std::string partText(const std::filesystem::path& part) {
    // If the text has no NUL byte, find returns npos and min keeps the whole text.
    std::string text = readFile(part);
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

// Folders to record into: the temporary folder and, where there is one, a memory file system,
// on which live parts are always written through their mapping.
std::vector<std::filesystem::path> recordingFolders(const ScratchFolder& scratch) {
    // The scratch folder is always included. The memory folder is added only when it can be
    // created. remove_all first clears any leftovers under the same process id, and the error_code
    // overloads keep a missing /dev/shm from throwing.
    std::vector<std::filesystem::path> folders{scratch.path()};
    std::error_code error;
    const std::filesystem::path memory = "/dev/shm/vornix_recorder_" + std::to_string(::getpid());
    std::filesystem::remove_all(memory, error);
    if (std::filesystem::create_directory(memory, error))
        folders.push_back(memory);
    return folders;
}
// This is decided by path prefix alone.
bool inMemory(const std::filesystem::path& folder) { return folder.string().starts_with("/dev/shm/"); }

std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // The names are sorted so that comparisons do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    // getline drops each newline. A last line with no newline, such as a torn row, still counts.
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The editor's path: the avatar update listener captures before the update goes into the
// Robot, and the Robot steps after the poll.
class RecorderTest : public ::testing::Test {
protected:
    // The fake's global state is reset first, so events and joints from an earlier test never
    // reach this manager. The listener reads the recorder member at call time, so tests that
    // replace the recorder are captured by the new one.
    void SetUp() override {
        fakeLumivo() = test::FakeLumivo{};
        ASSERT_TRUE(robot.loadConfig(configText(false).c_str()));
        manager.addAvatarUpdateListener([this] { recorder->capture(robot); });
        manager.connect(MocapConnectionOptions{});
    }

    static std::string configText(bool dataSmooth) {
        // Dumping the ordered object keeps the key order the file has.
        nlohmann::ordered_json config = nlohmann::ordered_json::parse(readFile(VORNIX_DEMO_PROJECT_DIR "/retarget.json"));
        config["dataSmooth"] = dataSmooth;
        // A name that sorts before every lowercase one, without a source: it sits at its offset.
        config["urdfJointNames"].push_back("Zeta_joint");
        config["retargetJoints"].push_back({{"rawJoint", kNoRawJoint}, {"retargetJoint", "Zeta_joint"}, {"offset", 12.5}, {"sign", 1}});
        return config.dump();
    }

    // One avatar update through the manager, then the editor's step.
    void frame(FakeAvatarPose pose = FakeAvatarPose::Rest) {
        // The fake joints and a single updated event are set, then pollEvents delivers the event.
        // The Robot steps after the capture, so each capture sees the state left by the previous
        // step.
        fakeLumivo().joints = test::fakeAvatarPose(pose);
        fakeLumivo().events = {test::avatarUpdatedEvent(kAvatarHandle)};
        manager.pollEvents();
        robot.step(0.0111f);
    }

    // The test fails unless exactly one take was saved. On failure an empty SavedTake is returned
    // so that the caller's checks still run.
    SavedTake stopAndWait() {
        recorder->stop();
        recorder->waitForSaves();
        std::vector<SavedTake> saved = recorder->takeSavedTakes();
        EXPECT_EQ(saved.size(), 1u);
        return saved.empty() ? SavedTake{} : saved.front();
    }

    ScratchFolder folder{"recorder"};
    Robot robot;
    MocapManager manager{&robot, test::fakeLumivoEntryPoints()};
    // The recorder is declared last, so it is destroyed before the manager that calls it through
    // the listener.
    std::unique_ptr<MotionRecorder> recorder = std::make_unique<MotionRecorder>(fixedClockOptions());
};

TEST_F(RecorderTest, ThreeUpdatesGiveThreeRecordsAndThreeRowsByteForByte) {
    std::string error;
    ASSERT_TRUE(recorder->start(folder.path(), error)) << error;
    std::vector<std::string> records;
    std::vector<std::map<std::string, float>> jointFrames;
    std::vector<std::array<float, 4>> roots;
    // The last two poses are the same, so the third capture sees a Robot that has already stepped
    // once into that pose.
    for (const FakeAvatarPose pose : {FakeAvatarPose::Rest, FakeAvatarPose::LeftArmRaised, FakeAvatarPose::LeftArmRaised}) {
        // What the listener will see: the Robot as the last step left it.
        records.emplace_back();
        // The record is serialized before frame() runs, because the listener captures the Robot
        // before the update and step that frame() causes.
        serializeFrame(robot, records.back(), false);
        jointFrames.push_back(robot.activeJointPositions());
        roots.emplace_back();
        robot.rootRotation(roots.back()[0], roots.back()[1], roots.back()[2], roots.back()[3]);
        frame(pose);
    }
    const SavedTake saved = stopAndWait();
    EXPECT_EQ(saved.error, "");
    EXPECT_EQ(saved.frameCount, 3u);
    EXPECT_EQ(saved.jsonPath, folder / (std::string(kNoonStem) + ".json"));
    EXPECT_EQ(saved.csvPath, folder / (std::string(kNoonStem) + ".csv"));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{std::string(kNoonStem) + ".csv", std::string(kNoonStem) + ".json"}));

    const std::string json = readFile(saved.jsonPath);
    // The file is a fixed header, the indented records joined by bare commas, then a closing of
    // "]\n}\n".
    EXPECT_EQ(json, "{\n\"frames\": [\n" + records[0] + "," + records[1] + "," + records[2] + "]\n}\n");
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(json);
    ASSERT_EQ(parsed["frames"].size(), 3u);

    const std::vector<std::string> csv = lines(readFile(saved.csvPath));
    // Three captures give the header plus three rows.
    ASSERT_EQ(csv.size(), 4u);
    // The first capture comes before the Robot's first step: its map is still empty, yet the
    // header has every mapped joint (the names of the later maps) and that row empty cells.
    ASSERT_TRUE(jointFrames[0].empty());
    // Joint columns follow the std::map order of the names, and every cell, the last included,
    // ends with a comma.
    std::string header = "time,root_rx,root_ry,root_rz,root_rw,";
    for (const auto& [name, value] : jointFrames[1]) header += name + ",";
    EXPECT_EQ(csv[0], header);
    // Uppercase sorts first: the joint without a source leads the joint columns.
    EXPECT_EQ(csv[0].substr(0, 47), "time,root_rx,root_ry,root_rz,root_rw,Zeta_joint");
    for (int row = 0; row < 3; ++row) {
        std::string expected;
        // The time is row times 0.01, so rows 0, 1 and 2 start with 0.000, 0.010 and 0.020.
        appendFixed3(expected, 0.01 * row);
        expected += ",";
        for (const float component : roots[row]) {
            appendFixed3(expected, component);
            expected += ",";
        }
        for (const auto& [name, value] : jointFrames[1]) {
            // Row 0 has only commas in its joint cells, because its map was empty. The later rows
            // look up each header name in their own map.
            if (row > 0) appendFixed3(expected, jointFrames[row].at(name));
            expected += ",";
        }
        EXPECT_EQ(csv[row + 1], expected) << row;
    }
    EXPECT_EQ(csv[1].substr(0, 6), "0.000,");
    EXPECT_EQ(csv[2].substr(0, 6), "0.010,");
    EXPECT_EQ(csv[3].substr(0, 6), "0.020,");
}

TEST_F(RecorderTest, TheCsvTakesTheSmoothedMapWhenSmoothingIsOn) {
    // Reloading the config turns smoothing on for this Robot.
    ASSERT_TRUE(robot.loadConfig(configText(true).c_str()));
    std::string error;
    // Two steps before Record leave the Robot with both maps filled and different from each other,
    // so the single captured row can only match one of them.
    frame(FakeAvatarPose::LeftArmRaised);
    frame(FakeAvatarPose::LeftArmRaised);
    ASSERT_TRUE(recorder->start(folder.path(), error)) << error;
    const RobotState& state = robot.state();
    const std::map<std::string, float> smoothed = state.joints.byName(RobotJointValue::SmoothedPosition);
    ASSERT_NE(smoothed, state.joints.byName(RobotJointValue::RawPosition))
        << "the two maps must differ for this test to tell them apart";
    // The expected row is built before the frame, from the state that the listener will capture.
    std::string expectedRow = "0.000,";
    std::array<float, 4> root{};
    robot.rootRotation(root[0], root[1], root[2], root[3]);
    for (const float component : root) {
        appendFixed3(expectedRow, component);
        expectedRow += ",";
    }
    for (const auto& [name, value] : smoothed) {
        appendFixed3(expectedRow, value);
        expectedRow += ",";
    }
    frame(FakeAvatarPose::Rest);
    const SavedTake saved = stopAndWait();
    const std::vector<std::string> csv = lines(readFile(saved.csvPath));
    // One capture gives the header plus one row.
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[1], expectedRow);
}

TEST_F(RecorderTest, AnEmptyTakeGivesAnEmptyListAndNoCsv) {
    std::string error;
    ASSERT_TRUE(recorder->start(folder.path(), error)) << error;
    const SavedTake saved = stopAndWait();
    EXPECT_EQ(saved.frameCount, 0u);
    EXPECT_TRUE(saved.csvPath.empty());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{std::string(kNoonStem) + ".json"});
    // The empty list is the header followed directly by the closing.
    EXPECT_EQ(readFile(saved.jsonPath), "{\n\"frames\": [\n]\n}\n");
    EXPECT_TRUE(nlohmann::json::parse(readFile(saved.jsonPath))["frames"].empty());
}

TEST_F(RecorderTest, StopsWithinOneSecondGiveSeparatePairsAndReplaceNothing) {
    // A JSON file of that name already exists, and a lone CSV of the next: both stay, and the
    // takes pair up under stems free for both of their files.
    writeFile(folder / (std::string(kNoonStem) + ".json"), "someone else's\n");
    // The bare stem is taken by a JSON file and stem-1 by a CSV file. A stem must be free for both
    // files, so the first take gets -2, and the second take, started at the same fixed instant,
    // gets -3.
    writeFile(folder / (std::string(kNoonStem) + "-1.csv"), "someone else's too\n");
    std::vector<SavedTake> saved;
    for (int take = 0; take < 2; ++take) {
        std::string error;
        ASSERT_TRUE(recorder->start(folder.path(), error)) << error;
        frame();
        // stop() returns without waiting. Both saves complete at the single waitForSaves below.
        recorder->stop();
    }
    recorder->waitForSaves();
    saved = recorder->takeSavedTakes();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].jsonPath.filename(), std::string(kNoonStem) + "-2.json");
    EXPECT_EQ(saved[0].csvPath.filename(), std::string(kNoonStem) + "-2.csv");
    EXPECT_EQ(saved[1].jsonPath.filename(), std::string(kNoonStem) + "-3.json");
    EXPECT_EQ(saved[1].csvPath.filename(), std::string(kNoonStem) + "-3.csv");
    EXPECT_EQ(readFile(folder / (std::string(kNoonStem) + ".json")), "someone else's\n");
    EXPECT_EQ(readFile(folder / (std::string(kNoonStem) + "-1.csv")), "someone else's too\n");
    // Six entries: the two foreign files and the two pairs.
    EXPECT_EQ(folder.entries().size(), 6u);  // no part file left
}

TEST_F(RecorderTest, StopWhileIdleDoesNothingAndASecondStartIsRefused) {
    // Stopping while idle must neither queue a save nor create a file.
    recorder->stop();
    recorder->waitForSaves();
    EXPECT_TRUE(recorder->takeSavedTakes().empty());
    EXPECT_TRUE(folder.entries().empty());

    std::string error;
    ASSERT_TRUE(recorder->start(folder.path(), error)) << error;
    // The refusal leaves the running take untouched, as recording() shows.
    EXPECT_FALSE(recorder->start(folder.path(), error));
    EXPECT_EQ(error, "a take is already being recorded");
    EXPECT_TRUE(recorder->recording());
}

TEST_F(RecorderTest, RecordIsRefusedWithoutAProjectOrAFolderThatTakesFiles) {
    std::string error;
    // An empty path means that no project is open.
    EXPECT_FALSE(recorder->start({}, error));
    EXPECT_EQ(error, "cannot record: no project is open");
    EXPECT_FALSE(recorder->start(folder / "gone", error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    EXPECT_FALSE(recorder->recording());

    // A folder the user cannot write: the superuser writes anywhere, so the attempt runs in a
    // child process as "nobody" when the tests run as root.
    const std::filesystem::path locked = folder / "locked";
    std::filesystem::create_directory(locked);
    // The folder can be read and entered but not written by anyone.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // As root the child switches to the unprivileged ids, and it exits with 3 if it cannot.
        // Exit 0 means Record was refused, 1 that it started.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        MotionRecorder asNobody(fixedClockOptions());
        std::string childError;
        const bool started = asNobody.start(locked, childError);
        ::write(pipeFds[1], childError.data(), childError.size());
        ::_exit(started ? 1 : 0);
    }
    ::close(pipeFds[1]);
    std::string childError(512, '\0');
    // The parent reads up to 512 bytes of the child's error. A failed or empty read leaves the
    // string empty.
    const ssize_t length = ::read(pipeFds[0], childError.data(), childError.size());
    childError.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "Record was not refused in a folder that cannot be written";
    EXPECT_NE(childError.find("cannot create"), std::string::npos) << childError;
    EXPECT_NE(childError.find("Permission denied"), std::string::npos) << childError;
    // A refused start must leave nothing behind in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

TEST_F(RecorderTest, AFailedWriteEndsTheTakeKeepingEveryWholeFrame) {
    // A file size limit stands in for a full disk: with the limit set before Record the parts
    // cannot be extended ahead and every frame is written; set during the take, the frames
    // first go through the pages prepared before it, then the next extension is refused. In
    // neither case may a mapped page lack storage (the process would die of SIGBUS).
    for (const std::filesystem::path& takeFolder : recordingFolders(folder)) {
        // The limit is set either before start, when no page can be prepared ahead, or after it,
        // when frames use the pages prepared already.
        for (const bool limitBeforeRecord : {true, false}) {
            SCOPED_TRACE(takeFolder.string() + (limitBeforeRecord ? ", limit before Record" : ", limit during the take"));
            // A new recorder for each case, so that every case starts idle.
            recorder = std::make_unique<MotionRecorder>(fixedClockOptions());
            std::string error;
            std::uint64_t captured = 0;
            std::uint64_t mappedBeforeTheEnd = 0;
            {
                // Room for a few records of about 20 KB.
                std::optional<test::FileSizeLimit> fullDisk;
                if (limitBeforeRecord) fullDisk.emplace(100 * 1024);
                // The braces end the limit before the saves run, so closing and renaming the files
                // are not limited.
                ASSERT_TRUE(recorder->start(takeFolder, error)) << error;
                if (!limitBeforeRecord) fullDisk.emplace(100 * 1024);
                ASSERT_TRUE(fullDisk->active());
                // captured counts the failing frame too, because the loop increments once more
                // before it sees that recording has stopped. That is why frameCount is captured
                // minus one.
                for (; captured < 400 && recorder->recording(); ++captured) {
                    // This is read before each frame, so its last value comes from before the
                    // frame that failed.
                    mappedBeforeTheEnd = recorder->status().mappedFrames;
                    frame(FakeAvatarPose::LeftArmRaised);
                }
            }
            ASSERT_FALSE(recorder->recording()) << "the take did not end at the file size limit";
            recorder->waitForSaves();
            const std::vector<SavedTake> saved = recorder->takeSavedTakes();
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_NE(saved[0].error.find("cannot write"), std::string::npos) << saved[0].error;
            EXPECT_NE(recorder->status().lastError.find("cannot write"), std::string::npos);
            // The frame that failed is not in either file; every frame before it is in both,
            // and nothing follows the closing.
            EXPECT_GT(saved[0].frameCount, 0u);
            EXPECT_EQ(saved[0].frameCount, captured - 1);
            const nlohmann::json json = nlohmann::json::parse(readFile(saved[0].jsonPath));
            EXPECT_EQ(json["frames"].size(), saved[0].frameCount);
            EXPECT_EQ(lines(readFile(saved[0].csvPath)).size(), saved[0].frameCount + 1);
            if (inMemory(takeFolder) && !limitBeforeRecord) {
                EXPECT_GT(mappedBeforeTheEnd, 0u) << "the frames before the limit did not go through the mapping";
            }
            // The files are removed so that the next case, started at the same fixed instant, gets
            // the bare stem again.
            std::filesystem::remove(saved[0].jsonPath);
            std::filesystem::remove(saved[0].csvPath);
        }
        if (inMemory(takeFolder)) std::filesystem::remove_all(takeFolder);
    }
}

TEST_F(RecorderTest, ClosingDuringATakeSavesIt) {
    std::string error;
    ASSERT_TRUE(recorder->start(folder.path(), error)) << error;
    frame();
    frame();
    // Destroying the recorder mid-take must finish the save, since the files are checked without
    // any waitForSaves.
    recorder.reset();
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{std::string(kNoonStem) + ".csv", std::string(kNoonStem) + ".json"}));
    EXPECT_EQ(nlohmann::json::parse(readFile(folder / (std::string(kNoonStem) + ".json")))["frames"].size(), 2u);
}

TEST_F(RecorderTest, EachFrameGoesOutAsOneIndentedDatagramUnlessAnotherSenderStreams) {
    test::UdpReceiver receiver;
    ASSERT_TRUE(receiver.bound());
    recorder = std::make_unique<MotionRecorder>(fixedClockOptions(receiver.port()));
    std::string error;
    ASSERT_TRUE(recorder->start(folder.path(), error)) << error;
    std::string expected;
    // The datagram carries the indented record of the state left by the previous step, the same
    // text the capture writes.
    serializeFrame(robot, expected, false);
    frame();
    const auto deadline = test::SteadyClock::now() + std::chrono::seconds(2);
    const std::optional<test::Datagram> datagram = receiver.receive(deadline);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->payload, expected);
    EXPECT_TRUE(recorder->status().sendingDatagrams);

    // While the streaming worker drives the robot the recorder keeps its frames to itself.
    recorder->setSendDatagrams(false);
    frame();
    frame();
    EXPECT_FALSE(receiver.receive(test::SteadyClock::now() + std::chrono::milliseconds(200)));
    EXPECT_EQ(recorder->status().frameCount, 3u);
    EXPECT_EQ(stopAndWait().frameCount, 3u);
}

TEST_F(RecorderTest, AClosedReceivingPortNeverStopsTheTake) {
    std::string error;
    ASSERT_TRUE(recorder->start(folder.path(), error)) << error;
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_TRUE(recorder->recording());
    // sendErrors is read only after the sending thread has drained, so the count includes these
    // frames.
    recorder->waitForDatagrams();
    EXPECT_GT(recorder->status().sendErrors, 0u);
    EXPECT_EQ(stopAndWait().frameCount, 5u);
}

TEST_F(RecorderTest, TheTimeColumnIsTheRowTimesOneHundredthExactlyUnderAGermanLocale) {
    // A German locale writes decimals with a comma. The rows must not depend on the locale.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (german == nullptr) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    std::locale::global(std::locale("de_DE.UTF-8"));
    std::string error;
    ASSERT_TRUE(recorder->start(folder.path(), error)) << error;
    // Capturing the same state directly 2603 times gives that many rows with no steps in between.
    for (int i = 0; i < 2603; ++i) recorder->capture(robot);
    const SavedTake saved = stopAndWait();
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
    const std::vector<std::string> csv = lines(readFile(saved.csvPath));
    ASSERT_EQ(csv.size(), 2604u);
    EXPECT_EQ(csv[2].substr(0, 6), "0.010,");
    // Accumulated single-precision steps would give 26.021 here.
    EXPECT_EQ(csv[2603].substr(0, 7), "26.020,");
    // No semicolon, the list separator such locales use, may appear either.
    EXPECT_EQ(csv[2603].find(";"), std::string::npos);
}

TEST_F(RecorderTest, ReportsItsProgressAndTheFreeSpace) {
    std::string error;
    ASSERT_TRUE(recorder->start(folder.path(), error)) << error;
    frame();
    frame();
    MotionRecorderStatus status = recorder->status();
    EXPECT_TRUE(status.recording);
    EXPECT_EQ(status.frameCount, 2u);
    // The parts' text; the zeros prepared after it are not written bytes.
    EXPECT_EQ(status.bytesWritten, partText(folder / (std::string(kNoonStem) + ".json.part")).size() +
                                       partText(folder / (std::string(kNoonStem) + ".csv.part")).size());
    // The free space is checked on the disk thread within a second of the start.
    const auto deadline = test::SteadyClock::now() + std::chrono::seconds(3);
    // The flag is polled every 20 ms for up to three seconds.
    while (!status.freeBytes && test::SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = recorder->status();
    }
    ASSERT_TRUE(status.freeBytes);
    // The expected flag is derived from the reported free bytes, so the check holds whatever space
    // the disk actually has.
    EXPECT_EQ(status.lowSpace, static_cast<double>(*status.freeBytes) < 90.0 * 17000.0 * 600.0);
}

// ---- The sending thread ------------------------------------------------------------------

TEST(RecorderDatagrams, EveryHandedRecordGoesOutOnceInOrderAndTheCallerKeepsABufferToReuse) {
    test::UdpReceiver receiver;
    ASSERT_TRUE(receiver.bound());
    // Any send error reported by the thread fails this test.
    RecorderDatagramThread sender([](const NetworkResult& result) { ADD_FAILURE() << result.message; });
    UdpSocket socket;
    ASSERT_TRUE(createUdpSocket(socket).ok());
    sender.begin(std::move(socket), receiver.port());
    // Handed in bursts faster than they can be sent (what a lagging thread sees), with sizes
    // that make a swapped-in buffer's old text visible if it leaked; a burst fits the
    // receiver's buffer.
    const auto text = [](int i) {
        // The padding is (i mod 7) times 3000 bytes, so sizes run from 0 to 18000 and then drop
        // back. A reused buffer that kept a longer record's tail would show extra text.
        return "{\"frame\": " + std::to_string(i) + ", \"pad\": \"" + std::string(std::size_t(i % 7) * 3000, 'x') + "\"}";
    };
    // Eight bursts of five records make 40 in all.
    constexpr int kBursts = 8;
    constexpr int kBurst = 5;
    std::string record;
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = burst * kBurst; i < (burst + 1) * kBurst; ++i) {
            record = text(i);
            // The record is handed in the caller's string, which is overwritten for the next
            // record at once.
            ASSERT_TRUE(sender.hand(record));
        }
        for (int i = burst * kBurst; i < (burst + 1) * kBurst; ++i) {
            const std::optional<test::Datagram> datagram = receiver.receive(test::SteadyClock::now() + std::chrono::seconds(2));
            ASSERT_TRUE(datagram) << "datagram " << i << " missing";
            // Datagrams are read after each whole burst, and they must arrive in handing order.
            EXPECT_EQ(datagram->payload, text(i));
        }
    }
    sender.end();
    // After end() nothing more arrives.
    EXPECT_FALSE(receiver.receive(test::SteadyClock::now() + std::chrono::milliseconds(100)));
}

TEST(RecorderDatagrams, AStuckSenderRefusesTheRecordAfterTheBoundedWaitAndASlowOneLosesNone) {
    // The thread is held inside its failure report (the second send to a closed port fails)
    // while records keep coming: the ring takes kSlots of them; the next waits for a slot, and
    // as none is freed within the bound, is refused.
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool held = false;
    bool released = false;
    std::atomic<int> failures{0};
    RecorderDatagramThread sender([&](const NetworkResult&) {
        std::unique_lock lock(holdMutex);
        // failures++ yields the old count, so only the first report is held, waiting for release
        // for up to ten seconds. Every later report returns at once.
        if (failures++ > 0) return;
        held = true;
        holdChanged.notify_all();
        holdChanged.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    });
    UdpSocket socket;
    ASSERT_TRUE(createUdpSocket(socket).ok());
    sender.begin(std::move(socket), test::closedPort(SOCK_DGRAM));
    std::string record = "first";
    ASSERT_TRUE(sender.hand(record));
    // waitSent lets "first" go out before "second" is handed, so the failure is reported for
    // "second".
    sender.waitSent();
    record = "second";
    ASSERT_TRUE(sender.hand(record));
    {
        std::unique_lock lock(holdMutex);
        ASSERT_TRUE(holdChanged.wait_for(lock, std::chrono::seconds(10), [&] { return held; }))
            << "the second send to a closed port did not fail";
    }
    std::size_t taken = 0;
    // Up to twice the ring size is tried. Exactly kSlots records must be taken, and the next must
    // be refused after the bounded wait.
    for (; taken < 2 * RecorderDatagramThread::kSlots; ++taken) {
        record = "queued " + std::to_string(taken);
        if (!sender.hand(record)) break;
    }
    EXPECT_EQ(taken, RecorderDatagramThread::kSlots);
    // The refused record must remain in the caller's string unchanged.
    EXPECT_EQ(record, "queued " + std::to_string(taken)) << "a refused record must stay with the caller";

    // Released while the next record waits for a slot: it is taken, not refused.
    std::thread release([&] {
        // The release comes after a fifth of the bounded wait, well inside it, so a slot frees
        // while the next record is still waiting.
        std::this_thread::sleep_for(RecorderDatagramThread::kFullRingWait / 5);
        std::lock_guard lock(holdMutex);
        released = true;
        holdChanged.notify_all();
    });
    record = "after the wait";
    EXPECT_TRUE(sender.hand(record)) << "a sender that frees a slot within the wait loses no record";
    release.join();
    // The held report returns once released, and waitSent then drains the ring before end().
    sender.waitSent();
    sender.end();
}

TEST(CsvNumbers, ThreeDecimalsAreTheCorrectlyRoundedTextOfEveryValue) {
    // The reference: std::to_chars, fixed, 3 decimals (rounding the exact binary value, ties to
    // even). Exact ties (x.xxx5 in binary), values a hair either side of them, signs, zeros,
    // the edges of the fast path, and many single- and double-precision values of every size.
    const auto reference = [](double value) {
        // 400 characters hold the fixed-notation text of any double with three decimals.
        char buffer[400];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 3).ptr);
    };
    std::vector<double> values = {0.0,    -0.0,     0.0625, -0.0625, 0.1875,   2.5625,  0.0005,  -0.0005, 0.0004999,
                                  1e-300, -1e-300,  0.001,  0.999,   0.9995,   -0.9995, 26.02,   26.021,  4294967.2955,
                                  4294967.2965, 4294967.296, 4294967.2975, 1e12, -1e12, 1.5707963267948966, -3.14159265};
    // 0.0625, 0.1875, 2.5625 and 1000.0625 are exact halves of a thousandth in binary. Ties go to
    // even, so 0.0625 gives 0.062 and 0.1875 gives 0.188. The neighbours below and above round
    // down and up.
    for (const double tie : {0.0625, 0.1875, 2.5625, 1000.0625})
        for (const double next : {std::nextafter(tie, 0.0), std::nextafter(tie, 1e9)}) values.push_back(next);
    std::mt19937_64 random(18);
    std::uniform_real_distribution<double> exponent(-12.0, 10.0);
    // Magnitudes run from 1e-12 to 1e10 with random signs, and each value is also tried as its
    // nearest float.
    for (int i = 0; i < 200000; ++i) {
        const double magnitude = std::pow(10.0, exponent(random));
        const double value = (random() & 1 ? -1.0 : 1.0) * magnitude;
        values.push_back(value);
        values.push_back(static_cast<float>(value));
        // Thousandths and a half, as floats and doubles near them.
        values.push_back((std::floor(magnitude * 1000.0) + 0.5) / 1000.0);
        values.push_back(static_cast<float>((std::floor(magnitude * 1000.0) + 0.5) / 1000.0));
    }
    int mismatches = 0;
    for (const double value : values) {
        std::string text;
        appendFixed3(text, value);
        // All mismatches are counted, but only the first ten are reported, in hexfloat so that
        // their exact bits show.
        if (text != reference(value) && ++mismatches <= 10)
            ADD_FAILURE() << std::hexfloat << value << ": " << text << " instead of " << reference(value);
    }
    EXPECT_EQ(mismatches, 0);
}

// ---- Crashes and recovery --------------------------------------------------------------------

TEST_F(RecorderTest, AKilledRecorderLeavesEveryCapturedFrameAndTheNextOpenRecoversThem) {
    constexpr int kCaptures = 7;
    for (const std::filesystem::path& takeFolder : recordingFolders(folder)) {
        SCOPED_TRACE(takeFolder.string());
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // The child records and then waits forever. SIGKILL ends it, so no destructor or save runs
        // and only what already reached the files remains.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            MotionRecorder doomed(fixedClockOptions());
            std::string childError;
            if (!doomed.start(takeFolder, childError)) ::_exit(2);
            for (int i = 0; i < kCaptures; ++i) {
                // frame() also fires the fixture's listener, whose recorder is idle. The take's
                // frames come from the doomed recorder's own capture.
                frame(i % 2 ? FakeAvatarPose::LeftArmRaised : FakeAvatarPose::Rest);
                doomed.capture(robot);
            }
            const std::uint64_t mapped = doomed.status().mappedFrames;
            ::write(ready[1], &mapped, sizeof mapped);
            while (true) ::pause();
        }
        ::close(ready[1]);
        std::uint64_t mapped = 0;
        ASSERT_EQ(::read(ready[0], &mapped, sizeof mapped), static_cast<ssize_t>(sizeof mapped));
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        // On a memory file system the frames went through the mapping: the copies must stay.
        if (inMemory(takeFolder)) {
            // On a memory file system every one of the seven frames must have gone through the
            // mapping.
            EXPECT_EQ(mapped, static_cast<std::uint64_t>(kCaptures));
        }

        const std::string jsonPart = std::string(kNoonStem) + ".json.part";
        const std::string csvPart = std::string(kNoonStem) + ".csv.part";
        ASSERT_EQ(entriesOf(takeFolder), (std::vector<std::string>{csvPart, jsonPart}));
        // The part files already hold every captured frame, then zeros prepared for the next.
        EXPECT_EQ(nlohmann::json::parse(partText(takeFolder / jsonPart))["frames"].size(), static_cast<std::size_t>(kCaptures));
        EXPECT_EQ(lines(partText(takeFolder / csvPart)).size(), static_cast<std::size_t>(kCaptures + 1));

        // The newer of the two parts' write times is converted to the system clock to predict the
        // recovered name.
        const auto lastWrite = std::chrono::file_clock::to_sys(
            std::max(std::filesystem::last_write_time(takeFolder / jsonPart), std::filesystem::last_write_time(takeFolder / csvPart)));
        const std::vector<RecoveredTake> recovered = recoverTakeParts(takeFolder);
        ASSERT_EQ(recovered.size(), 1u);
        EXPECT_TRUE(recovered[0].recovered) << recovered[0].message;
        EXPECT_EQ(recovered[0].frameCount, static_cast<std::uint64_t>(kCaptures));
        // Named from the parts' last write.
        EXPECT_EQ(recovered[0].jsonPath.filename().string(), takeStemFromLocalTime(std::chrono::time_point_cast<std::chrono::system_clock::duration>(lastWrite)) + ".json");
        EXPECT_EQ(recovered[0].csvPath.stem(), recovered[0].jsonPath.stem());
        EXPECT_NE(recovered[0].message.find("Recovered an interrupted take"), std::string::npos);
        // Cut to the text: the zeros are gone.
        EXPECT_EQ(nlohmann::json::parse(readFile(recovered[0].jsonPath))["frames"].size(), static_cast<std::size_t>(kCaptures));
        EXPECT_EQ(lines(readFile(recovered[0].csvPath)).size(), static_cast<std::size_t>(kCaptures + 1));
        EXPECT_EQ(readFile(recovered[0].csvPath).find('\0'), std::string::npos);
        // The two parts are replaced by the two finished files.
        EXPECT_EQ(entriesOf(takeFolder).size(), 2u);
        if (inMemory(takeFolder)) std::filesystem::remove_all(takeFolder);
    }
}

class TakeRecoveryTest : public ::testing::Test {
protected:
    // record(i) is a small indented record with i as its only number, and row(i) a CSV row with
    // time i under one joint column, a.
    static std::string record(int index) {
        return "{\n    \"sn\": \"xxxx\",\n    \"link_poses\": {\n        \"Hips\": [\n            " + std::to_string(index) +
               ".0\n        ]\n    }\n}";
    }
    static std::string row(int index) { return std::to_string(index) + ".000,0.000,0.000,0.000,1.000,0.500,\n"; }
    static constexpr const char* kHeader = "{\n\"frames\": [\n";
    static constexpr const char* kCsvHeader = "time,root_rx,root_ry,root_rz,root_rw,a,\n";

    ScratchFolder folder{"recovery"};
};

TEST_F(TakeRecoveryTest, TornPartsAreCutToTheFramesBothHoldAndClosed) {
    struct Case {
        const char* name;
        std::string json;
        std::string csv;
        std::uint64_t frames;
    };
    const std::string three = record(0) + "," + record(1) + "," + record(2);
    // Recovery keeps the whole frames that both files hold. For example, a torn third record with
    // three whole rows gives 2, and three records with a torn third row also give 2.
    const std::vector<Case> cases = {
        {"a record torn in the middle", kHeader + record(0) + "," + record(1) + "," + record(2).substr(0, 30),
         kCsvHeader + row(0) + row(1) + row(2), 2},
        {"a row torn in the middle", kHeader + three + "]\n}\n", kCsvHeader + row(0) + row(1) + row(2).substr(0, 9), 2},
        {"a hole of zeros after a power loss", kHeader + record(0) + "," + std::string(40, '\0'),
         kCsvHeader + row(0) + std::string(10, '\0'), 1},
        {"a record that does not parse", kHeader + record(0) + ",{\n    \"sn\": xxxx\n}]\n}\n", kCsvHeader + row(0) + row(1), 1},
        {"a whole record, then nothing", kHeader + record(0) + "," + record(1), kCsvHeader + row(0) + row(1) + row(2), 2},
        {"two records that do not parse at the end", kHeader + record(0) + ",{\n    \"sn\": xxxx\n},{\n    \"a\": [1,\n}]\n}\n",
         kCsvHeader + row(0) + row(1) + row(2), 1},
        {"created but nothing written", "", "", 0},
        {"only half a header", std::string(kHeader).substr(0, 5), kCsvHeader, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied before each case, so every case sees only its own pair.
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        writeFile(folder / "2026-01-01-00-00-00.json.part", c.json);
        writeFile(folder / "2026-01-01-00-00-00.csv.part", c.csv);
        const std::vector<RecoveredTake> recovered = recoverTakeParts(folder.path());
        ASSERT_EQ(recovered.size(), 1u);
        EXPECT_TRUE(recovered[0].recovered) << recovered[0].message;
        EXPECT_EQ(recovered[0].frameCount, c.frames);
        std::string expectedJson = kHeader;
        // The expected JSON joins the first frames records with commas and adds the closing.
        for (std::uint64_t i = 0; i < c.frames; ++i) expectedJson += (i ? "," : "") + record(static_cast<int>(i));
        EXPECT_EQ(readFile(recovered[0].jsonPath), expectedJson + "]\n}\n");
        // With no frames only the JSON file is written, and the folder holds just that one file.
        if (c.frames == 0) {
            EXPECT_TRUE(recovered[0].csvPath.empty());
            EXPECT_EQ(folder.entries().size(), 1u);
        } else {
            std::string expectedCsv = kCsvHeader;
            for (std::uint64_t i = 0; i < c.frames; ++i) expectedCsv += row(static_cast<int>(i));
            EXPECT_EQ(readFile(recovered[0].csvPath), expectedCsv);
            EXPECT_EQ(folder.entries().size(), 2u);
        }
    }
}

TEST_F(TakeRecoveryTest, ALiveTakeAndFilesThatAreNoTakeAreLeftAlone) {
    MotionRecorder live(fixedClockOptions());
    std::string error;
    ASSERT_TRUE(live.start(folder.path(), error)) << error;
    writeFile(folder / "notes.json.part", "my own notes\n");
    const std::vector<RecoveredTake> recovered = recoverTakeParts(folder.path());
    // Both the live take's parts and the lone notes part are reported, and neither is recovered.
    ASSERT_EQ(recovered.size(), 2u);
    for (const RecoveredTake& take : recovered) EXPECT_FALSE(take.recovered) << take.message;
    EXPECT_EQ(readFile(folder / "notes.json.part"), "my own notes\n");
    EXPECT_TRUE(std::filesystem::exists(folder / (std::string(kNoonStem) + ".json.part")));
    EXPECT_TRUE(live.recording());
}

TEST_F(TakeRecoveryTest, ARecoveredNameThatIsTakenGetsASuffix) {
    writeFile(folder / "a.json.part", kHeader + record(0) + "]\n}\n");
    writeFile(folder / "a.csv.part", kCsvHeader + row(0));
    // The first take is named from this write time.
    std::filesystem::last_write_time(folder / "a.json.part", std::filesystem::file_time_type::clock::now());
    const std::vector<RecoveredTake> first = recoverTakeParts(folder.path());
    ASSERT_EQ(first.size(), 1u);
    writeFile(folder / "b.json.part", kHeader + record(0) + "]\n}\n");
    writeFile(folder / "b.csv.part", kCsvHeader + row(0));
    // Giving the b parts the first output's write time makes them map to the same stem, so the
    // second take must take the -1 suffix.
    std::filesystem::last_write_time(folder / "b.json.part", std::filesystem::last_write_time(first[0].jsonPath));
    std::filesystem::last_write_time(folder / "b.csv.part", std::filesystem::last_write_time(first[0].jsonPath));
    const std::vector<RecoveredTake> second = recoverTakeParts(folder.path());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].jsonPath.stem().string(), first[0].jsonPath.stem().string() + "-1");
    EXPECT_EQ(second[0].csvPath.stem().string(), first[0].jsonPath.stem().string() + "-1");
    // Two finished pairs, four files in all.
    EXPECT_EQ(folder.entries().size(), 4u);
}

} // namespace
} // namespace oru
