// Reading the stream: BVH headers and frame lines as found in the wild, the reader's limits and
// resynchronisation, and the control lines.

#include "mocap/lumivo/BvhFrameParser.h"
#include "mocap/lumivo/BvhHeaderParser.h"
#include "mocap/lumivo/ControlLine.h"
#include "mocap/lumivo/LineAssembler.h"
#include "mocap/lumivo/Lumivo.h"
#include "mocap/lumivo/StreamReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumivo;

namespace {

// Everything a reader reports, as text, so that two runs can be compared whole.
class RecordingListener final : public StreamReaderListener {
public:
    // The joint and value counts in the log let a test compare skeletons without comparing joint
    // details.
    void onSkeleton(const BvhSkeleton& skeleton) override {
        log.push_back("skeleton " + std::to_string(skeleton.joints.size()) + " " + std::to_string(skeleton.valueCount));
        valueCount = skeleton.valueCount;
    }
    void onFrame(std::span<const double> values) override {
        // Each frame must carry exactly as many values as the skeleton reported most recently.
        EXPECT_EQ(values.size(), valueCount);
        frames.emplace_back(values.begin(), values.end());
        log.push_back("frame");
    }
    // The line arrives without its terminator, so the log holds "control @NOTICE\t1" and not the
    // CR or LF.
    void onControlLine(std::string_view line) override { log.push_back("control " + std::string(line)); }
    // Only the code is logged, because tests compare codes and not message wording.
    void onStreamError(std::uint32_t code, std::string_view) override { log.push_back("error " + std::to_string(code)); }

    std::vector<std::string> log;
    std::vector<std::vector<double>> frames;
    std::size_t valueCount = 0;
};

// Hips with position channels, a chest with an odd rotation order and its own position
// channels, an arm whose name has a space; CRLF, tabs, scientific notation, brace on the JOINT
// line, and a second root.
const char* kWildHeader =
    "HIERARCHY\r\n"
    "ROOT Hips\r\n"
    "{\r\n"
    "\tOFFSET\t0.0 +9.5e1 -1E-1\r\n"
    "\tCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\r\n"
    "\tJOINT Chest {\r\n"
    "\t\tOFFSET 0 1.05e+01 0\r\n"
    "\t\tCHANNELS 6 Yrotation Xposition Xrotation Yposition Zrotation Zposition\r\n"
    "\t\tJOINT Left Arm\r\n"
    "\t\t{\r\n"
    "\t\t\tOFFSET 12 0 0\r\n"
    "\t\t\tCHANNELS 1 xrotation\r\n"
    "\t\t\tEnd Site\r\n"
    "\t\t\t{\r\n"
    "\t\t\t\tOFFSET 20 0 0\r\n"
    "\t\t\t}\r\n"
    "\t\t}\r\n"
    "\t}\r\n"
    "}\r\n"
    "ROOT Prop\r\n{\r\n  OFFSET 1 2 3\r\n  CHANNELS 0\r\n}\r\n"
    "MOTION\r\n"
    "Frames:\t3\r\n"
    "Frame Time:\t8.3333e-3\r\n";

} // namespace

// Four joints: the End Site block adds no joint. Value count: Hips 6 (values 0 to 5), Chest 6
// starting at 6, Left Arm 1 at 12, Prop 0, which gives 13.
TEST(LumivoBvhHeader, ReadsHeadersAsFoundInTheWild) {
    const BvhHeaderResult result = parseBvhHeader(kWildHeader);
    ASSERT_EQ(result.errorCode, 0u) << result.errorText;
    const BvhSkeleton& s = result.skeleton;
    ASSERT_EQ(s.joints.size(), 4u);
    EXPECT_EQ(s.joints[0].name, "Hips");
    EXPECT_EQ(s.joints[1].name, "Chest");
    EXPECT_EQ(s.joints[2].name, "Left Arm");
    EXPECT_EQ(s.joints[3].name, "Prop");
    EXPECT_EQ(s.joints[0].parent, -1);
    EXPECT_EQ(s.joints[1].parent, 0);
    EXPECT_EQ(s.joints[2].parent, 1);
    EXPECT_EQ(s.joints[3].parent, -1);
    // "+9.5e1" reads as 95 and "-1E-1" as -0.1, so an explicit plus sign and an upper-case
    // exponent are both accepted.
    EXPECT_EQ(s.joints[0].offsetCm, (std::array<double, 3>{0.0, 95.0, -0.1}));
    EXPECT_EQ(s.joints[1].offsetCm, (std::array<double, 3>{0.0, 10.5, 0.0}));
    EXPECT_EQ(s.joints[1].channelCount, 6);
    EXPECT_EQ(s.joints[1].channels[0], BvhChannel::Yrotation);
    EXPECT_EQ(s.joints[1].channels[1], BvhChannel::Xposition);
    EXPECT_EQ(s.joints[1].channels[5], BvhChannel::Zposition);
    // The header spells this channel "xrotation", so channel names are matched without regard to
    // case.
    EXPECT_EQ(s.joints[2].channels[0], BvhChannel::Xrotation);
    EXPECT_EQ(s.joints[3].channelCount, 0);
    EXPECT_EQ(s.joints[1].firstValue, 6);
    EXPECT_EQ(s.joints[2].firstValue, 12);
    EXPECT_EQ(s.valueCount, 13u);
    EXPECT_DOUBLE_EQ(s.frameTimeS, 8.3333e-3);
}

// Every broken header, whatever its fault, gives the same code LMX_ERROR_HEADER_MALFORMED together
// with a non-empty text. Only size gives a different code, as the next test shows.
TEST(LumivoBvhHeader, RefusesBrokenHeadersWithTheirCode) {
    const std::string root = "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 3 Zrotation Xrotation Yrotation\n";
    const std::string motion = "MOTION\nFrames: 1\nFrame Time: 0.01\n";
    const std::pair<const char*, std::string> broken[] = {
        {"no MOTION", root + "}\n"},
        {"unclosed joint", root + motion},
        {"stray brace", root + "}\n}\n" + motion},
        {"unknown channel", "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 1 Xscale\n}\n" + motion},
        {"seven channels", "HIERARCHY\nROOT Hips\n{\nCHANNELS 7 Xrotation Xrotation Xrotation Xrotation Xrotation "
                           "Xrotation Xrotation\n}\n" + motion},
        {"channels twice", root + "CHANNELS 1 Xrotation\n}\n" + motion},
        {"bad offset", "HIERARCHY\nROOT Hips\n{\nOFFSET 0 zero 0\n}\n" + motion},
        {"nan offset", "HIERARCHY\nROOT Hips\n{\nOFFSET 0 nan 0\n}\n" + motion},
        {"absurd offset", "HIERARCHY\nROOT Hips\n{\nOFFSET 0 1e7 0\n}\n" + motion},
        {"joint outside root", "HIERARCHY\nJOINT Hips\n{\n}\n" + motion},
        {"root inside joint", root + "ROOT Other\n{\n}\n}\n" + motion},
        {"nameless joint", "HIERARCHY\nROOT\n{\n}\n" + motion},
        {"no joints", "HIERARCHY\n" + motion},
        {"end site outside", "HIERARCHY\nEnd Site\n{\n}\n" + motion},
        {"bad frame time", root + "}\nMOTION\nFrame Time: soon\n"},
        {"negative frame time", root + "}\nMOTION\nFrame Time: -0.01\n"},
        {"junk after MOTION", root + "}\nMOTION\nFrames: 1\nhello\n"},
        {"unknown keyword", root + "SCALE 1 1 1\n}\n" + motion},
    };
    // Each entry is parsed on its own, so each case contains exactly one fault.
    for (const auto& [what, text] : broken) {
        const BvhHeaderResult result = parseBvhHeader(text);
        EXPECT_EQ(result.errorCode, std::uint32_t{LMX_ERROR_HEADER_MALFORMED}) << what;
        EXPECT_FALSE(result.errorText.empty()) << what;
    }
}

TEST(LumivoBvhHeader, AcceptsAtMost1024Joints) {
    // Builds a chain of nested joints, each the child of the one before, so the limit is measured
    // on depth as well as count.
    const auto chain = [](int joints) {
        std::string text = "HIERARCHY\nROOT j0\n{\nOFFSET 0 0 0\nCHANNELS 1 Zrotation\n";
        for (int j = 1; j < joints; ++j)
            text += "JOINT j" + std::to_string(j) + "\n{\nOFFSET 0 1 0\nCHANNELS 1 Zrotation\n";
        for (int j = 0; j < joints; ++j)
            text += "}\n";
        return text + "MOTION\nFrame Time: 0.01\n";
    };
    const BvhHeaderResult largest = parseBvhHeader(chain(1024));
    ASSERT_EQ(largest.errorCode, 0u) << largest.errorText;
    EXPECT_EQ(largest.skeleton.joints.size(), 1024u);
    // One joint past the limit gives LMX_ERROR_HEADER_TOO_LARGE, not the malformed code.
    EXPECT_EQ(parseBvhHeader(chain(1025)).errorCode, std::uint32_t{LMX_ERROR_HEADER_TOO_LARGE});
}

TEST(LumivoBvhFrame, ReadsFrameLinesAndNamesTheFirstFault) {
    struct Case {
        const char* line;
        std::size_t expected;
        std::uint32_t code;
    };
    // expected is the value count the skeleton requires. The accepted magnitude reaches ±1000000
    // exactly, while -1000000.5 is already out of range. A value that underflows is accepted as 0,
    // but one that overflows (1e400) counts as out of range, as do NaN and infinity.
    const Case cases[] = {
        {"1 -2.5 3e2", 3, 0},
        {"\t+1.5\t\t-0.25e-1  7 \r", 3, 0},
        {"1e-400 0 0", 3, 0}, // underflows to 0: harmless
        {"1000000 -1000000 0", 3, 0},
        {"", 0, 0},
        {"1 2", 3, LMX_ERROR_FRAME_VALUE_COUNT},
        {"1 2 3 4", 3, LMX_ERROR_FRAME_VALUE_COUNT},
        {"", 3, LMX_ERROR_FRAME_VALUE_COUNT},
        {"1 two 3", 3, LMX_ERROR_FRAME_NOT_A_NUMBER},
        {"1 2,5 3", 3, LMX_ERROR_FRAME_NOT_A_NUMBER},
        {"1 0x10 3", 3, LMX_ERROR_FRAME_NOT_A_NUMBER},
        {"1 - 3", 3, LMX_ERROR_FRAME_NOT_A_NUMBER},
        {"1 nan 3", 3, LMX_ERROR_FRAME_VALUE_RANGE},
        {"1 -inf 3", 3, LMX_ERROR_FRAME_VALUE_RANGE},
        {"1 1e30 3", 3, LMX_ERROR_FRAME_VALUE_RANGE},
        {"1 1e400 3", 3, LMX_ERROR_FRAME_VALUE_RANGE},
        {"1 -1000000.5 3", 3, LMX_ERROR_FRAME_VALUE_RANGE},
    };
    std::vector<double> values;
    for (const Case& c : cases)
        EXPECT_EQ(parseFrameLine(c.line, c.expected, values), c.code) << '"' << c.line << '"';

    // The same line as the second case, parsed again to check the values written: tabs, a leading
    // plus and a trailing CR are skipped.
    ASSERT_EQ(parseFrameLine("\t+1.5\t\t-0.25e-1  7 \r", 3, values), 0u);
    EXPECT_EQ(values, (std::vector<double>{1.5, -0.025, 7.0}));
}

TEST(LumivoStreamReader, FollowsTheLinesThatComeNotTheFrameCount) {
    RecordingListener listener;
    StreamReader reader(listener);
    // The header says Frames: 3, but five frame lines follow and all five are reported.
    reader.feed(kWildHeader); // says Frames: 3
    for (int i = 0; i < 5; ++i)
        reader.feed("1 2 3 4 5 6 7 8 9 10 11 12 13\r\n");
    EXPECT_EQ(listener.log, (std::vector<std::string>{"skeleton 4 13", "frame", "frame", "frame", "frame", "frame"}));
    EXPECT_EQ(listener.frames[4][12], 13.0);
}

TEST(LumivoStreamReader, GivesTheSameResultHoweverTheBytesArePacketed) {
    // The stream holds a control line, the header, a good frame, "bad line" ended by a bare CR, a
    // second good frame, and a second header without Frame Time whose first value line "5" ends
    // it. Then come a CRLF-terminated control line and a final "6" with no terminator, which only
    // endDatagram delivers.
    const std::string stream = std::string("@NOTICE\t1\n") + kWildHeader + "1 2 3 4 5 6 7 8 9 10 11 12 13\n" +
                               "bad line\r" + "0 0 0 0 0 0 0 0 0 0 0 0 0\n" +
                               "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 1 Xposition\n}\nMOTION\n5\n" +
                               "@RESULT\t1\t0\r\n6";
    RecordingListener whole;
    StreamReader wholeReader(whole);
    wholeReader.feed(stream);
    wholeReader.endDatagram();
    EXPECT_EQ(whole.log, (std::vector<std::string>{"control @NOTICE\t1", "skeleton 4 13", "frame",
                                                    "error " + std::to_string(LMX_ERROR_FRAME_NOT_A_NUMBER), "frame",
                                                    "skeleton 1 1", "frame", "control @RESULT\t1\t0", "frame"}))
        << "a header without Frame Time ends at its first value line";

    // Piece sizes of 1 and 2 split every CRLF pair and every keyword. 7 and 64 cut lines at places
    // that differ from line to line.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
        RecordingListener pieces;
        StreamReader reader(pieces);
        for (std::size_t pos = 0; pos < stream.size(); pos += piece)
            reader.feed(std::string_view(stream).substr(pos, piece));
        reader.endDatagram();
        EXPECT_EQ(pieces.log, whole.log) << "pieces of " << piece;
        EXPECT_EQ(pieces.frames, whole.frames) << "pieces of " << piece;
    }
}

TEST(LumivoStreamReader, ADatagramEndsItsLineAndAHeaderWithoutFrameTime) {
    RecordingListener listener;
    StreamReader reader(listener);
    // With no header yet, "0 0 0" gives LMX_ERROR_FRAME_WITHOUT_HEADER once endDatagram ends the
    // line.
    reader.feed("0 0 0");
    reader.endDatagram();
    // The header ends on "Frames: 0" with no newline, and endDatagram completes it, which gives
    // "skeleton 1 3".
    reader.feed("HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 3 Xposition Yposition Zposition\n}\nMOTION\nFrames: 0");
    reader.endDatagram();
    // "1 2 " and "3" arrive in separate datagrams and are not joined: each is a line with too few
    // values. Only "4 5 6" becomes a frame.
    reader.feed("1 2 ");
    reader.endDatagram();
    reader.feed("3");
    reader.endDatagram();
    reader.feed("4 5 6");
    reader.endDatagram();
    EXPECT_EQ(listener.log, (std::vector<std::string>{"error " + std::to_string(LMX_ERROR_FRAME_WITHOUT_HEADER),
                                                       "skeleton 1 3",
                                                       "error " + std::to_string(LMX_ERROR_FRAME_VALUE_COUNT),
                                                       "error " + std::to_string(LMX_ERROR_FRAME_VALUE_COUNT), "frame"}));
}

TEST(LumivoStreamReader, ReportsFramesWithoutHeaderOnceAndAfterARejectedHeaderNotAtAll) {
    RecordingListener listener;
    StreamReader reader(listener);
    // Two value lines without a header produce a single error.
    reader.feed("1 2\n3 4\n");
    // The second "}" closes nothing, so the header is malformed. The value lines after it are then
    // dropped without further errors.
    reader.feed("HIERARCHY\nROOT Hips\n{\n}\n}\nMOTION\nFrame Time: 0.01\n1 2\n3 4\n");
    reader.reset();
    // After reset() the same kind of headerless line is reported again.
    reader.feed("5 6\n");
    EXPECT_EQ(listener.log, (std::vector<std::string>{"error " + std::to_string(LMX_ERROR_FRAME_WITHOUT_HEADER),
                                                       "error " + std::to_string(LMX_ERROR_HEADER_MALFORMED),
                                                       "error " + std::to_string(LMX_ERROR_FRAME_WITHOUT_HEADER)}))
        << "reset() starts a new connection";
}

TEST(LumivoLineAssembler, DiscardsAnOverlongLineOnceAndResynchronisesAtItsEnd) {
    struct Sink final : LineSink {
        void onLine(std::string_view line) override { lines.emplace_back(line); }
        void onLineTooLong() override { ++tooLong; }
        std::vector<std::string> lines;
        int tooLong = 0;
    } sink;
    // The limit is 8 characters per line, not counting the terminator.
    LineAssembler lines(8);
    lines.feed("12345678\nabc", sink);               // exactly the limit: kept
    // "abc", one hundred "defgh" pieces and then "xyz" form one overlong line. It is reported
    // once, no matter how many feeds it spans.
    for (int i = 0; i < 100; ++i)
        lines.feed("defgh", sink);                   // grows past the limit across feeds
    lines.feed("xyz\rnext\n123456789\nlast", sink);  // CR ends it; a single long line too
    lines.endOfInput(sink);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"12345678", "next", "last"}));
    // One report for the long line ended by CR and one for "123456789", which is nine characters.
    // "last" is delivered by endOfInput without a terminator.
    EXPECT_EQ(sink.tooLong, 2);
}

TEST(LumivoControlLine, ParsesServerLinesAndRefusesBrokenOnes) {
    // Fields are separated by tabs. Names after REQUIRED may contain spaces and hyphens.
    const ServerControlLine requiredLine = parseServerControlLine("@PROGRESS\t12\tREQUIRED\tT-Pose\tA Pose");
    const auto* required = std::get_if<ProgressRequiredLine>(&requiredLine);
    ASSERT_NE(required, nullptr);
    EXPECT_EQ(required->commandId, 12u);
    EXPECT_EQ(required->names, (std::vector<std::string>{"T-Pose", "A Pose"}));

    // The STEP fields are status, step name, countdown (0 here) and progress (55). 4294967295 is
    // the largest 32-bit command id.
    const ServerControlLine step = parseServerControlLine("@PROGRESS\t4294967295\tSTEP\t2\tWalk around\t0\t55");
    ASSERT_TRUE(std::holds_alternative<ProgressStepLine>(step));
    EXPECT_EQ(std::get<ProgressStepLine>(step).commandId, 4294967295u);
    EXPECT_EQ(std::get<ProgressStepLine>(step).status, 2u);
    EXPECT_EQ(std::get<ProgressStepLine>(step).stepName, "Walk around");
    EXPECT_EQ(std::get<ProgressStepLine>(step).progress, 55u);

    const ServerControlLine result = parseServerControlLine("@RESULT\t3\t-17");
    ASSERT_TRUE(std::holds_alternative<ResultLine>(result));
    // The result code is signed.
    EXPECT_EQ(std::get<ResultLine>(result).code, -17);
    const ServerControlLine notice = parseServerControlLine("@NOTICE\t3");
    ASSERT_TRUE(std::holds_alternative<NoticeLine>(notice));
    EXPECT_EQ(std::get<NoticeLine>(notice).notice, 3u);
    // REQUIRED with no names is still valid, and an unknown keyword, even a bare "@", gives
    // UnknownControlLine rather than MalformedControlLine.
    EXPECT_TRUE(std::holds_alternative<ProgressRequiredLine>(parseServerControlLine("@PROGRESS\t1\tREQUIRED")));
    EXPECT_TRUE(std::holds_alternative<UnknownControlLine>(parseServerControlLine("@SOMETHING\telse")));
    EXPECT_TRUE(std::holds_alternative<UnknownControlLine>(parseServerControlLine("@")));

    std::string tooMany = "@PROGRESS\t1\tREQUIRED";
    // 65 names after REQUIRED, too many for the parser.
    for (int i = 0; i < 65; ++i)
        tooMany += "\tn";
    // Refused lines include: a negative id or notice, an unknown progress kind, a STEP with one
    // field missing or a non-numeric status, a space inside a field, a result code of 2147483648
    // (one past the signed 32-bit maximum), a space in place of the tab, and a 256-character name.
    for (const std::string& line : std::vector<std::string>{
             "@PROGRESS", "@PROGRESS\t-1\tREQUIRED", "@PROGRESS\t1\tLATER", "@PROGRESS\t1\tSTEP\t1\tname\t3",
             "@PROGRESS\t1\tSTEP\tone\tname\t3\t0", "@PROGRESS\t1 \tSTEP\t1\tname\t3\t0", "@RESULT\t1",
             "@RESULT\t1\t2147483648", "@NOTICE", "@NOTICE\t-1", "@NOTICE 1", tooMany,
             "@PROGRESS\t1\tREQUIRED\t" + std::string(256, 'n'),
             // A name with a NUL inside cannot be handed out as C text whole.
             std::string("@PROGRESS\t1\tREQUIRED\tT-Pose\tA") + '\0' + "Pose",
             std::string("@PROGRESS\t1\tSTEP\t1\tA") + '\0' + "Pose\t3\t0"})
        EXPECT_TRUE(std::holds_alternative<MalformedControlLine>(parseServerControlLine(line))) << line;

    // Produces the line the server receives as a command, with its fields in argument order and
    // separated by tabs.
    EXPECT_EQ(formatCommandLine(7, 0, -2471), "@COMMAND\t7\t0\t-2471");
}
