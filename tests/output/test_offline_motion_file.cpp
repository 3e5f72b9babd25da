// The motion file writer: the recorder's JSON "frames" layout and CSV layout, JSON Lines, and
// files that appear whole or not at all.

#include "output/MotionFileWriter.h"

#include "output/test_offline_takes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using oru::MotionFileFormat;
using oru::MotionFileWriter;
using oru::test::readFile;
using oru::test::ScratchFolder;

// Indented records as serializeFrame writes them: several lines, no final line break.
const std::vector<std::string> kIndentedRecords = {
    "{\n    \"sn\": \"xxxx\",\n    \"delta_time\": 0.009999999776482582\n}",
    "{\n    \"sn\": \"xxxx\",\n    \"delta_time\": 0.5\n}",
    "{\n    \"sn\": \"xxxx\",\n    \"delta_time\": 1.0\n}",
};

std::string writeRecords(const std::filesystem::path& path, MotionFileFormat format,
                         const std::vector<std::string>& records) {
    MotionFileWriter writer(path, format);
    std::string error;
    EXPECT_TRUE(writer.open(error)) << error;
    for (const std::string& record : records)
        writer.addRecord(record);
    EXPECT_TRUE(writer.commit(error)) << error;
    return readFile(path);
}

TEST(OfflineMotionFile, FramesJsonHasTheRecordersLayoutExactly) {
    ScratchFolder folder("frames_layout");
    EXPECT_EQ(writeRecords(folder / "none.json", MotionFileFormat::FramesJson, {}), "{\n\"frames\": [\n]\n}\n");
    EXPECT_EQ(writeRecords(folder / "one.json", MotionFileFormat::FramesJson, {kIndentedRecords[0]}),
              "{\n\"frames\": [\n" + kIndentedRecords[0] + "]\n}\n");

    // Three records: two commas between them and nothing else.
    const std::string three = writeRecords(folder / "three.json", MotionFileFormat::FramesJson, kIndentedRecords);
    EXPECT_EQ(three, "{\n\"frames\": [\n" + kIndentedRecords[0] + "," + kIndentedRecords[1] + "," +
                         kIndentedRecords[2] + "]\n}\n");

    // Read back as JSON, the records come out as they went in.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(three);
    ASSERT_EQ(parsed["frames"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(parsed["frames"][i].dump(4), kIndentedRecords[i]);
}

TEST(OfflineMotionFile, JsonLinesHoldOneRecordPerLine) {
    ScratchFolder folder("jsonl");
    const std::vector<std::string> compact = {R"({"sn":"xxxx","delta_time":0.5})", R"({"sn":"xxxx"})"};
    EXPECT_EQ(writeRecords(folder / "a.jsonl", MotionFileFormat::JsonLines, compact),
              compact[0] + "\n" + compact[1] + "\n");
    EXPECT_EQ(writeRecords(folder / "none.jsonl", MotionFileFormat::JsonLines, {}), "");
}

TEST(OfflineMotionFile, ALongTakeHoldsEveryRecordInOrder) {
    // Some ten megabytes, so the disk is asked to write pieces of the file while records are
    // still added, and the last piece is not a whole one.
    ScratchFolder folder("long_take");
    std::vector<std::string> records;
    std::string expected = "{\n\"frames\": [\n";
    for (int frame = 0; frame < 2500; ++frame) {
        records.push_back("{\"frame\": " + std::to_string(frame) + ", \"pad\": \"" +
                          std::string(4000 + frame % 97, static_cast<char>('a' + frame % 26)) + "\"}");
        expected += (frame > 0 ? "," : "") + records.back();
    }
    expected += "]\n}\n";
    EXPECT_TRUE(writeRecords(folder / "long.json", MotionFileFormat::FramesJson, records) == expected);
}

TEST(OfflineMotionFile, CsvHasTheRecordersLayout) {
    ScratchFolder folder("csv");
    const std::filesystem::path path = folder / "take.csv";
    MotionFileWriter writer(path, MotionFileFormat::Csv);
    std::string error;
    ASSERT_TRUE(writer.open(error)) << error;
    // Upper case sorts before lower case, as in the joint map.
    const std::map<std::string, float> first = {{"b_joint", -1.5707964f}, {"a_joint", 0.01f}, {"Z_joint", 2.0f}};
    const std::map<std::string, float> wider = {{"Z_joint", 0.0f}, {"a_joint", 1.0f}, {"b_joint", 2.0f},
                                                {"c_joint", 3.0f}};
    const std::map<std::string, float> narrower = {{"a_joint", -0.0004f}};
    writer.addRow(0.0, {-0.0f, 0.0f, -0.0f, 1.0f}, first);
    writer.addRow(0.01f, {0.5f, -0.25f, 0.125f, 0.8f}, wider);
    writer.addRow(2.0 * 0.0166667, {0.0f, 0.0f, 0.0f, 1.0f}, narrower);
    ASSERT_TRUE(writer.commit(error)) << error;

    EXPECT_EQ(readFile(path),
              "time,root_rx,root_ry,root_rz,root_rw,Z_joint,a_joint,b_joint,\n"
              "0.000,-0.000,0.000,-0.000,1.000,2.000,0.010,-1.571,\n"
              // every row follows the header: a name it lacks is left out
              "0.010,0.500,-0.250,0.125,0.800,0.000,1.000,2.000,\n"
              // and a header name the row lacks is an empty cell, so no column shifts
              "0.033,0.000,0.000,0.000,1.000,,-0.000,,\n");
}

TEST(OfflineMotionFile, CsvQuotesNamesThatWouldShiftTheColumns) {
    ScratchFolder folder("csv_quoted");
    const std::filesystem::path path = folder / "take.csv";
    MotionFileWriter writer(path, MotionFileFormat::Csv);
    std::string error;
    ASSERT_TRUE(writer.open(error)) << error;
    writer.addRow(0.0, {0.0f, 0.0f, 0.0f, 1.0f}, {{"arm,left", 1.0f}, {"say \"hi\"", 2.0f}, {"plain", 3.0f}});
    ASSERT_TRUE(writer.commit(error)) << error;
    EXPECT_EQ(readFile(path), "time,root_rx,root_ry,root_rz,root_rw,\"arm,left\",plain,\"say \"\"hi\"\"\",\n"
                              "0.000,0.000,0.000,0.000,1.000,1.000,3.000,2.000,\n");
}

TEST(OfflineMotionFile, CsvWithoutRowsIsEmpty) {
    ScratchFolder folder("csv_empty");
    MotionFileWriter writer(folder / "take.csv", MotionFileFormat::Csv);
    std::string error;
    ASSERT_TRUE(writer.open(error)) << error;
    ASSERT_TRUE(writer.commit(error)) << error;
    EXPECT_EQ(readFile(folder / "take.csv"), "");
}

TEST(OfflineMotionFile, FixedPointNumbersRoundAndStayLocaleFree) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0.000"},
        {0.0005001, "0.001"},
        {-0.0004, "-0.000"},
        {3.14159265, "3.142"},
        {-1.5707963705062866, "-1.571"},
        {double(0.01f), "0.010"},
        {123456.7894, "123456.789"},
        {1e20, "100000000000000000000.000"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        oru::appendFixed3(out, c.value);
        EXPECT_EQ(out, std::string("x") + c.text) << c.value;
    }
}

TEST(OfflineMotionFile, NothingIsVisibleBeforeCommitAndNothingStaysAfterAbandon) {
    ScratchFolder folder("atomic");
    const std::filesystem::path path = folder / "take.jsonl";
    oru::test::writeFile(path, "old contents\n");
    {
        MotionFileWriter writer(path, MotionFileFormat::JsonLines);
        std::string error;
        ASSERT_TRUE(writer.open(error)) << error;
        writer.addRecord(R"({"sn":"xxxx"})");
        // The target still holds the old file; the new text sits in a hidden temporary file.
        EXPECT_EQ(readFile(path), "old contents\n");
        EXPECT_EQ(folder.entries().size(), 2u);
        writer.abandon();
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"take.jsonl"});
    }
    {
        // A writer dropped without commit leaves nothing either.
        MotionFileWriter writer(path, MotionFileFormat::JsonLines);
        std::string error;
        ASSERT_TRUE(writer.open(error)) << error;
        writer.addRecord(R"({"sn":"xxxx"})");
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"take.jsonl"});
    EXPECT_EQ(readFile(path), "old contents\n");

    // A commit replaces the old file whole.
    EXPECT_EQ(writeRecords(path, MotionFileFormat::JsonLines, {R"({"sn":"xxxx"})"}), "{\"sn\":\"xxxx\"}\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"take.jsonl"});
}

TEST(OfflineMotionFile, AFolderThatCannotBeWrittenIsReportedAndLeavesNothing) {
    ScratchFolder folder("unwritable");
    // A regular file where the folder should be: no one, not even root, can create files in it.
    oru::test::writeFile(folder / "not_a_folder", "x");
    MotionFileWriter writer(folder / "not_a_folder" / "take.json", MotionFileFormat::FramesJson);
    std::string error;
    EXPECT_FALSE(writer.open(error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_NE(error.find("take.json"), std::string::npos) << error;
    writer.addRecord("{}"); // ignored, no crash
    EXPECT_FALSE(writer.commit(error));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"not_a_folder"});
}

TEST(OfflineMotionFile, AFailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
    ScratchFolder folder("rename");
    // A folder in the target's place: the text is written, the final rename fails.
    std::filesystem::create_directories(folder / "take.json" / "inside");
    MotionFileWriter writer(folder / "take.json", MotionFileFormat::FramesJson);
    std::string error;
    ASSERT_TRUE(writer.open(error)) << error;
    writer.addRecord(kIndentedRecords[0]);
    EXPECT_FALSE(writer.commit(error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"take.json"});
    EXPECT_TRUE(std::filesystem::is_directory(folder / "take.json" / "inside"));
}

TEST(OfflineMotionFile, AFullDiskFailsTheFileAndKeepsTheOldOne) {
    ScratchFolder folder("full_disk");
    const std::filesystem::path path = folder / "take.jsonl";
    oru::test::writeFile(path, "old contents\n");
    const std::string record = "{\"sn\":\"" + std::string(4096, 'x') + "\"}";
    MotionFileWriter writer(path, MotionFileFormat::JsonLines);
    std::string error;
    {
        const oru::test::FileSizeLimit fullDisk(64 * 1024);
        ASSERT_TRUE(fullDisk.active());
        ASSERT_TRUE(writer.open(error)) << error;
        // More than the writer holds back, so the failure shows while records are still added.
        while (writer.error().empty() && writer.frameCount() < 1000)
            writer.addRecord(record);
        EXPECT_NE(writer.error().find("cannot write"), std::string::npos) << writer.error();
        EXPECT_FALSE(writer.finish(error));
    }
    EXPECT_NE(error.find("take.jsonl"), std::string::npos) << error;
    EXPECT_FALSE(writer.commit(error));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"take.jsonl"});
    EXPECT_EQ(readFile(path), "old contents\n");
}

} // namespace
