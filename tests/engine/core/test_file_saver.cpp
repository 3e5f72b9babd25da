#include "engine/src/core/FileSaver.h"
#include "engine/src/core/FileUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class FileSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vornix-filesaver-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

// Holds the saver's writes until released, recording each write's text.
struct HeldWrites {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int started = 0;
    std::vector<std::string> written; // "<file name>=<text>", in the order written

    ilx::FileSaver::WriteFunction function() {
        return [this](const fs::path& path, std::string_view text) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
            written.push_back(path.filename().string() + "=" + std::string(text));
            ilx::writeTextFile(path, text);
        };
    }
    bool waitForStart(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return started >= count; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// While the first text of a.json is being written, two more of a.json and one of b.json queue:
// the older waiting text of a.json is dropped, the rest is written in the order given, and
// nothing older of a path lands after a newer one.
TEST_F(FileSaverTest, WritesInOrderAndANewerTextSupersedesAWaitingOlderOne) {
    HeldWrites held;
    std::vector<ilx::FileSaveOutcome> outcomes;
    {
        ilx::FileSaver saver(held.function());
        const fs::path a = dir / "a.json";
        const fs::path b = dir / "b.json";
        EXPECT_EQ(saver.save(a, "a1"), 1u);
        ASSERT_TRUE(held.waitForStart(1));
        EXPECT_TRUE(saver.busy());
        EXPECT_EQ(saver.save(a, "a2"), 2u);
        EXPECT_EQ(saver.save(b, "b1"), 3u);
        EXPECT_EQ(saver.save(dir / "." / "a.json", "a3"), 4u); // the same file, spelt otherwise
        EXPECT_FALSE(saver.waitUntilWritten(20ms)); // still held
        held.release();
        ASSERT_TRUE(saver.waitUntilWritten(5s));
        EXPECT_FALSE(saver.busy());
        outcomes = saver.takeOutcomes();
        EXPECT_TRUE(saver.takeOutcomes().empty());
        EXPECT_EQ(ilx::readTextFile(a), "a3");
        EXPECT_EQ(ilx::readTextFile(b), "b1");
    }
    EXPECT_EQ(held.written, (std::vector<std::string>{"a.json=a1", "b.json=b1", "a.json=a3"}));
    ASSERT_EQ(outcomes.size(), 3u);
    const std::uint64_t tickets[] = {1, 3, 4};
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].ticket, tickets[i]);
        EXPECT_TRUE(outcomes[i].saved) << outcomes[i].error;
    }
}

// A write that fails is reported with its reason and leaves the old file whole; the saver goes
// on with the next text.
TEST_F(FileSaverTest, AFailedWriteIsReportedAndTheNextOneStillLands) {
    ilx::FileSaver saver;
    const fs::path missing = dir / "no_such_folder" / "retarget.json";
    const fs::path good = dir / "retarget.json";
    ilx::writeTextFile(good, "old");
    saver.save(missing, "lost");
    saver.save(good, "new");
    ASSERT_TRUE(saver.waitUntilWritten(5s));
    const std::vector<ilx::FileSaveOutcome> outcomes = saver.takeOutcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_FALSE(outcomes[0].saved);
    EXPECT_NE(outcomes[0].error.find(missing.string()), std::string::npos) << outcomes[0].error;
    EXPECT_TRUE(outcomes[1].saved) << outcomes[1].error;
    EXPECT_EQ(ilx::readTextFile(good), "new");
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

// The saver's end writes what is still queued: nothing handed over is lost.
TEST_F(FileSaverTest, EndingTheSaverWritesWhatIsQueued) {
    HeldWrites held;
    {
        ilx::FileSaver saver(held.function());
        saver.save(dir / "a.json", "a1");
        ASSERT_TRUE(held.waitForStart(1));
        saver.save(dir / "b.json", "b1");
        held.release();
    }
    EXPECT_EQ(ilx::readTextFile(dir / "a.json"), "a1");
    EXPECT_EQ(ilx::readTextFile(dir / "b.json"), "b1");
}

} // namespace
