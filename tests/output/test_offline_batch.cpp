// vornix-retarget: the list of takes, the command line, and the program itself on batches with
// good and broken takes.

#include "tools/retarget/RetargetCommandLine.h"
#include "tools/retarget/TakeBatch.h"

#include "output/test_offline_process.h"
#include "output/test_offline_takes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using oru::test::ScratchFolder;
using oru::test::TakeFrame;

// Both paths come from the VORNIX_RETARGET_EXE and VORNIX_DEMO_PROJECT_DIR macros, so the
// end-to-end tests run the built program against the demo project.
const std::string kRetargetExe = VORNIX_RETARGET_EXE;
const std::string kDemoProject = VORNIX_DEMO_PROJECT_DIR;

// Builds the text of a take with `frames` frames, where the left forearm and right upper leg swing
// along sine curves. For example, at phase 0 and k = 15 the forearm angle is -40 * sin(1.5), about
// -39.9. Different phases give takes whose frames differ.
std::string movingTake(int frames, double phase) {
    std::vector<TakeFrame> take(static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k)
        take[static_cast<std::size_t>(k)]
            .setRotation(oru::bone::LeftForeArm, 0.0, 0.0, -40.0 * std::sin(0.1 * k + phase))
            .setRotation(oru::bone::RightUpLeg, 0.0, 20.0 * std::sin(0.07 * k + phase), 0.0);
    return oru::test::takeText(take);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Files that differ only in their folder still share a stem. The listing must therefore refuse the
// later one rather than let it overwrite the first one's output.
TEST(OfflineTakeList, FoldersGiveTheirBvhFilesInNameOrderAndNamesMustDiffer) {
    ScratchFolder folder("take_list");
    std::filesystem::create_directories(folder / "clips" / "nested");
    std::filesystem::create_directories(folder / "more");
    std::filesystem::create_directories(folder / "empty");
    for (const char* name : {"clips/walk.bvh", "clips/Run.BVH", "clips/notes.txt", "clips/nested/deep.bvh",
                             "more/walk.bvh", "single.bvh"})
        oru::test::writeFile(folder / name, "x");

    // The inputs mix two folders of takes, a single file, a path that does not exist and a folder
    // with nothing in it. Each input that gives no take still yields one entry that carries a
    // refusal.
    const std::vector<oru::offline::BatchTake> takes = oru::offline::listBatchTakes(
        {folder / "clips", folder / "more", folder / "single.bvh", folder / "missing.bvh", folder / "empty"},
        "out");
    // Six entries: two from clips (notes.txt and nested/deep.bvh are left out), one from more, the
    // single file, and one refusal each for the missing file and the empty folder.
    ASSERT_EQ(takes.size(), 6u);
    // "Run.BVH" comes before "walk.bvh" because 'R' sorts before 'w'. The upper-case extension
    // still counts as .bvh, and the stem keeps its case.
    EXPECT_EQ(takes[0].input, folder / "clips" / "Run.BVH");
    EXPECT_EQ(takes[0].outputStem, std::filesystem::path("out") / "Run");
    EXPECT_EQ(takes[1].input, folder / "clips" / "walk.bvh");
    EXPECT_TRUE(takes[1].refusal.empty());
    // A second "walk" would overwrite the first one's files.
    EXPECT_EQ(takes[2].input, folder / "more" / "walk.bvh");
    EXPECT_TRUE(contains(takes[2].refusal, "already used")) << takes[2].refusal;
    EXPECT_EQ(takes[3].outputStem, std::filesystem::path("out") / "single");
    EXPECT_TRUE(contains(takes[4].refusal, "no such file")) << takes[4].refusal;
    EXPECT_TRUE(contains(takes[5].refusal, "no .bvh file")) << takes[5].refusal;
}

TEST(OfflineCommandLine, ArgumentsAreReadAndBadOnesNamed) {
    struct Case {
        std::vector<const char*> arguments;
        const char* error; // nullptr: accepted
    };
    // Each case lists only the arguments after the program name. A null error means the line must
    // parse; otherwise the error text must contain the given words.
    const Case cases[] = {
        {{"proj", "take.bvh"}, nullptr},
        {{"proj", "a.bvh", "b", "-o", "out", "--format", "jsonl,csv", "--start", "5", "--end", "9", "--jobs", "3"},
         nullptr},
        {{"proj"}, "missing INPUT"},
        {{}, "missing PROJECT_FOLDER"},
        {{"proj", "a.bvh", "--format", "json,xml"}, "unknown format \"xml\""},
        {{"proj", "a.bvh", "--start", "-1"}, "--start: expected a frame number"},
        {{"proj", "a.bvh", "--start", "5", "--end", "5"}, "--end 5 must be greater than --start 5"},
        {{"proj", "a.bvh", "--jobs", "0"}, "--jobs: expected a number from 1"},
        {{"proj", "a.bvh", "--jobs"}, "--jobs needs a value"},
        {{"proj", "a.bvh", "--fast"}, "unknown option --fast"},
    };
    for (const Case& c : cases) {
        // The program name is put first, as argv[0], so the parser sees the same layout a real
        // launch gives it.
        std::vector<const char*> argv = {"vornix-retarget"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string error;
        bool help = false;
        const auto line = oru::offline::parseRetargetCommandLine(static_cast<int>(argv.size()), argv.data(), error, help);
        if (c.error == nullptr) {
            EXPECT_TRUE(line.has_value()) << error;
        } else {
            EXPECT_FALSE(line.has_value());
            EXPECT_TRUE(contains(error, c.error)) << error;
        }
    }

    // "jsonl" is listed twice. The formats checked below show that a repeat is dropped and the
    // first-seen order is kept.
    const char* full[] = {"vornix-retarget", "proj", "a.bvh", "b", "-o", "out", "--format", "jsonl,csv,jsonl",
                          "--start", "5", "--end", "9", "--jobs", "3"};
    std::string error;
    bool help = false;
    // 14 is the number of entries in `full`.
    const auto line = oru::offline::parseRetargetCommandLine(14, full, error, help);
    ASSERT_TRUE(line.has_value()) << error;
    EXPECT_EQ(line->projectFolder, "proj");
    EXPECT_EQ(line->inputs, (std::vector<std::filesystem::path>{"a.bvh", "b"}));
    EXPECT_EQ(line->outputFolder, "out");
    EXPECT_EQ(line->formats, (std::vector<oru::MotionFileFormat>{oru::MotionFileFormat::JsonLines,
                                                                  oru::MotionFileFormat::Csv}));
    EXPECT_EQ(line->range.startFrame, 5);
    EXPECT_EQ(line->range.endFrame, 9);
    EXPECT_EQ(line->jobs, 3);
}

TEST(OfflineProgramsEndToEnd, ABrokenTakeAmongGoodOnesIsReportedAndSkipped) {
    ScratchFolder folder("batch");
    std::filesystem::create_directories(folder / "takes");
    oru::test::writeFile(folder / "takes" / "first.bvh", movingTake(50, 0.0));
    oru::test::writeFile(folder / "takes" / "second.bvh", movingTake(70, 1.0));
    std::string broken = movingTake(30, 2.0);
    // Searching from size() - 2 skips the take's final line break, so lastLine is the break before
    // the last frame row. The bad row therefore goes in just before the last frame.
    const std::size_t lastLine = broken.rfind('\n', broken.size() - 2);
    broken.insert(lastLine + 1, "0 96 0 oops\n");
    oru::test::writeFile(folder / "takes" / "broken.bvh", broken);
    // The bad row follows 29 good frame rows, so with H header lines it sits on line H + 29 + 1 =
    // H + 30.
    const int brokenLine = oru::test::headerLineCount() + 30;

    const oru::test::ProgramRun run = oru::test::runProgram(
        kRetargetExe, {kDemoProject, (folder / "takes").string(), "-o", (folder / "out").string(), "--jobs", "2"});
    // Exit code 1 marks a batch that ran but had a failed take. The setup failures in the last
    // test give 2 instead.
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    // The report names the file, the line, and which value on that line could not be read: "oops"
    // is the fourth value in "0 96 0 oops".
    EXPECT_TRUE(contains(run.standardError, "broken.bvh:" + std::to_string(brokenLine) + ": value 4 \"oops\""))
        << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "first.bvh: 50 frames")) << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "second.bvh: 70 frames")) << run.standardError;
    // 120 frames are the 50 of first.bvh plus the 70 of second.bvh; the broken take adds none.
    EXPECT_TRUE(contains(run.standardError, "2 takes done, 1 failed, 120 frames written")) << run.standardError;

    // The good takes are written, the broken one leaves nothing, not even a temporary file.
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "out"))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    // No --format was given, so each good take gets a .json and a .csv file and nothing else.
    EXPECT_EQ(written, (std::vector<std::string>{"first.csv", "first.json", "second.csv", "second.json"}));
    // One CSV row per frame, after the header.
    const std::string csv = oru::test::readFile(folder / "out" / "second.csv");
    // 71 line breaks: one for the header plus one for each of the 70 frames.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 71);
}

TEST(OfflineProgramsEndToEnd, OneJobAndTwoJobsWriteTheSameBytes) {
    ScratchFolder folder("jobs");
    const std::string clips = VORNIX_CLIPS_DIR;
    // Each job count writes into its own folder, named "1" or "2", so the two runs can be compared
    // afterwards.
    for (const char* jobs : {"1", "2"}) {
        const oru::test::ProgramRun run =
            oru::test::runProgram(kRetargetExe, {kDemoProject, clips, "-o", (folder / jobs).string(), "--format",
                                                 "jsonl", "--jobs", jobs});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_TRUE(contains(run.standardError, "2 takes done, 0 failed, 1200 frames written")) << run.standardError;
    }
    // The outputs must match byte for byte, whatever order the jobs finish their takes in.
    for (const char* name : {"calm.jsonl", "legs.jsonl"})
        EXPECT_EQ(oru::test::readFile(folder / "1" / name), oru::test::readFile(folder / "2" / name)) << name;
}

TEST(OfflineProgramsEndToEnd, ABadProjectOrOutputFolderStopsBeforeAnyTakeIsRead) {
    ScratchFolder folder("bad_project");
    oru::test::writeFile(folder / "take.bvh", movingTake(5, 0.0));
    std::filesystem::create_directories(folder / "no_config");
    std::filesystem::create_directories(folder / "bad_config");
    // The configuration is cut off inside an array, so it is present but cannot be parsed.
    oru::test::writeFile(folder / "bad_config" / "retarget.json", "{\"retargetJoints\": [");
    // Because a_file is a regular file, an output folder below it cannot be created.
    oru::test::writeFile(folder / "a_file", "x");

    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{(folder / "no_config").string(), (folder / "take.bvh").string(), "-o", (folder / "out").string()},
         "retarget.json"},
        {{(folder / "bad_config").string(), (folder / "take.bvh").string(), "-o", (folder / "out").string()},
         "is not a valid retarget configuration"},
        {{kDemoProject, (folder / "take.bvh").string(), "-o", (folder / "a_file" / "out").string()},
         "cannot create the output folder"},
        {{kDemoProject, (folder / "take.bvh").string(), "--end", "0"}, "--end 0 must be greater than --start 0"},
    };
    for (const Case& c : cases) {
        const oru::test::ProgramRun run = oru::test::runProgram(kRetargetExe, c.arguments);
        // Every setup or command-line error gives exit code 2. The missing "takes done" summary
        // and the missing out folder show that the program stopped before it listed or read any
        // take.
        EXPECT_EQ(run.exitCode, 2) << run.standardError;
        EXPECT_TRUE(contains(run.standardError, c.message)) << run.standardError;
        EXPECT_FALSE(contains(run.standardError, "takes done")) << run.standardError;
        EXPECT_FALSE(std::filesystem::exists(folder / "out"));
    }
}

} // namespace
