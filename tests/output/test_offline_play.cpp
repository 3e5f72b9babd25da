// vornix-play: reading recordings (and refusing bad ones with the fault's position), the
// playback schedule, and the program sending to a receiver on 127.0.0.1.

#include "tools/play/PlaybackSchedule.h"
#include "tools/play/Recording.h"

#include "output/FrameRecord.h"
#include "output/OfflineRetarget.h"
#include "output/test_offline_process.h"
#include "output/test_offline_takes.h"
#include "retarget/Robot.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

using oru::play::Recording;
using oru::test::ScratchFolder;
using SteadyClock = std::chrono::steady_clock;

// The vornix-play executable's path, from the VORNIX_PLAY_EXE macro; every end-to-end test below
// starts it as a child process.
const std::string kPlayExe = VORNIX_PLAY_EXE;

// True when `part` occurs anywhere in `text`. The tests match error messages by substring, so only
// the stable fragment of each message is checked.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Compact records of a short retargeted take, as vornix-retarget writes them.
std::vector<std::string> retargetedRecords(int frames) {
    std::vector<oru::test::TakeFrame> take(static_cast<std::size_t>(frames));
    // Only the left arm moves, by 10 * sin(0.2 k) degrees on its second channel: frame 0 is at
    // rest and frame 1 is about 1.99 degrees, so consecutive records differ.
    for (int k = 0; k < frames; ++k)
        take[static_cast<std::size_t>(k)].setRotation(oru::bone::LeftArm, 0.0, 10.0 * std::sin(0.2 * k), 0.0);
    std::vector<std::string> records;
    // Each record is appended empty and filled in place by serializeFrame. Records therefore stay
    // in frame order, and each string holds one record exactly as written.
    const oru::OfflineRecordSink sink = [&](const oru::Robot& robot, int64_t, double, std::string&) {
        records.emplace_back();
        oru::serializeFrame(robot, records.back(), true);
        return true;
    };
    const std::string config =
        oru::test::readFile(std::filesystem::path(VORNIX_DEMO_PROJECT_DIR) / "retarget.json");
    const oru::OfflineTakeResult result = oru::retargetBvhText(oru::test::takeText(take), config, {}, sink);
    // EXPECT rather than ASSERT, since the helper returns a value. A failed run yields fewer
    // records, which the callers' size checks then report.
    EXPECT_TRUE(result.ok) << result.error;
    return records;
}

// One record per line, each ending in a newline: the JSON Lines layout that readRecording detects.
std::string jsonLines(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& record : records)
        text += record + "\n";
    return text;
}

// The recorder's frames file of the same records, indented.
std::string framesFile(const std::vector<std::string>& records) {
    std::string text = "{\n\"frames\": [\n";
    for (std::size_t i = 0; i < records.size(); ++i)
        text += (i > 0 ? "," : "") + nlohmann::ordered_json::parse(records[i]).dump(4);
    return text + "]\n}\n";
}

TEST(OfflinePlayRecording, FramesFilesAndJsonLinesGiveTheSameCompactRecords) {
    const std::vector<std::string> records = retargetedRecords(4);
    ASSERT_EQ(records.size(), 4u);

    Recording lines;
    std::string error;
    ASSERT_TRUE(oru::play::readRecording(jsonLines(records), true, lines, error)) << error;
    EXPECT_EQ(lines.layout, Recording::Layout::JsonLines);
    // Compact records go out byte for byte as they were written.
    EXPECT_EQ(lines.datagrams, records);
    // Steps of 16666700 ns, about 1/60 s: the fourth record is at 3 × 16666700 = 50000100.
    EXPECT_EQ(lines.timestampsNs, (std::vector<int64_t>{0, 16666700, 33333400, 50000100}));

    Recording frames;
    ASSERT_TRUE(oru::play::readRecording(framesFile(records), true, frames, error)) << error;
    EXPECT_EQ(frames.layout, Recording::Layout::FramesJson);
    EXPECT_EQ(frames.datagrams, records);
    EXPECT_EQ(frames.timestampsNs, lines.timestampsNs);

    // White space, CRLF and blank lines do not matter; one line may hold the whole frames file.
    Recording loose;
    // needTimestamps is false here, so the loose input is checked only for its layout and records.
    ASSERT_TRUE(oru::play::readRecording("\r\n" + records[0] + "\r\n\r\n  " + records[1] + "  \r\n", false, loose, error))
        << error;
    EXPECT_EQ(loose.datagrams, (std::vector<std::string>{records[0], records[1]}));
    // The same Recording is read into again. Expecting one record shows that readRecording
    // replaces earlier content rather than appending to it.
    ASSERT_TRUE(oru::play::readRecording("{\"frames\":[" + records[2] + "]}", false, loose, error)) << error;
    EXPECT_EQ(loose.layout, Recording::Layout::FramesJson);
    EXPECT_EQ(loose.datagrams, (std::vector<std::string>{records[2]}));
}

TEST(OfflinePlayRecording, AMalformedRecordingIsRefusedWithThePositionOfTheFault) {
    struct Case {
        const char* name;
        std::string text;
        bool needTimestamps;
        const char* error;
    };
    // Two minimal records whose timestamps are [seconds, nanoseconds]. ok2 is 500 ns later, so
    // putting it first gives the "going back" case.
    const std::string ok1 = R"({"sn":"xxxx","timestamp":[0,0]})";
    const std::string ok2 = R"({"sn":"xxxx","timestamp":[0,500]})";
    const Case cases[] = {
        {"empty", " \n\n", false, "the recording is empty"},
        {"broken line", ok1 + "\n" + ok2 + "\n{\"sn\": }\n", false, "line 3, column 8: syntax error"},
        {"broken frames file", "{\n\"frames\": [\n{\n    \"sn\": \"xxxx\",\n    \"x\": 1.0.0\n}]\n}\n", false,
         "line 5, column"},
        {"not an object in frames", "{\"frames\": [" + ok1 + ", 7]}", false,
         "record 2 of \"frames\": a record must be a JSON object, this is number"},
        {"not an object on a line", ok1 + "\n[1, 2]\n", false, "line 2: a record must be a JSON object, this is array"},
        {"frames not a list", "{\"frames\": 3}", false, "neither JSON Lines nor a frames file"},
        {"no records", "{\"frames\": []}", false, "the recording holds no records"},
        {"no timestamp", ok1 + "\n{\"sn\":\"xxxx\"}\n", true, "line 2: no \"timestamp\""},
        {"timestamp going back", ok2 + "\n" + ok1 + "\n", true, "line 2: \"timestamp\" [0, 0] goes back in time"},
        {"nanoseconds out of range", R"({"timestamp":[1,1000000000]})", true, "out of range"},
        {"too large for a datagram", "{\"pad\":\"" + std::string(70000, 'x') + "\"}", false,
         "do not fit one datagram"},
        // Far too deep to write out again without running out of stack.
        {"nested too deep on a line", ok1 + "\n{\"pad\":" + std::string(200000, '[') + std::string(200000, ']') + "}\n",
         false, "line 2: nested deeper than 64 levels"},
        {"nested too deep in a frames file",
         "{\"frames\": [{\"pad\":" + std::string(200000, '[') + std::string(200000, ']') + "}]}", false,
         "the frames file is nested deeper than 64 levels"},
    };
    // Each case must fail, and its error must contain the expected fragment. This pins both the
    // cause and the reported line, column or record number.
    for (const Case& c : cases) {
        Recording recording;
        std::string error;
        EXPECT_FALSE(oru::play::readRecording(c.text, c.needTimestamps, recording, error)) << c.name;
        EXPECT_TRUE(contains(error, c.error)) << c.name << ": " << error;
    }
}

TEST(OfflinePlaySchedule, TimesComeFromTheStartAndLoopsKeepTheirPace) {
    // Three records at 90 sends per second. Send n is due n × 1e9 / 90 ns after the start,
    // truncated, so send 1 is at 11111111 ns. recordOf wraps, so send 4 gives 4 mod 3, record 1.
    const auto atRate = oru::play::PlaybackSchedule::atRate(3, 90.0);
    EXPECT_EQ(atRate.offsetNs(0), 0);
    EXPECT_EQ(atRate.offsetNs(1), 11111111);
    EXPECT_EQ(atRate.offsetNs(2), 22222222);
    EXPECT_EQ(atRate.recordOf(4), 1u);
    // No drift: the 90th send is one second in, to the nanosecond.
    EXPECT_EQ(atRate.offsetNs(90), 1000000000);
    // Send 324000 lands on exactly 3600 s. That holds only if each time is computed from the
    // start, not by adding 11111111 ns per send.
    EXPECT_EQ(atRate.offsetNs(90 * 3600), int64_t{3600} * 1000000000);

    const auto atTimes = oru::play::PlaybackSchedule::atTimestamps({1000000000, 1500000000, 3000000000});
    // Offsets count from the first timestamp (1.0 s), giving 0, 0.5 and 2.0 s. The second pass
    // starts at 3.0 s, one second after the last record, equal to the pass's mean gap (2 s over
    // two gaps), then repeats the same offsets.
    const std::vector<int64_t> expected = {0, 500000000, 2000000000, 3000000000, 3500000000, 5000000000, 6000000000};
    for (std::size_t send = 0; send < expected.size(); ++send)
        EXPECT_EQ(atTimes.offsetNs(static_cast<int64_t>(send)), expected[send]) << "send " << send;

    // A recording without length still loops at the stream's pace, never all at once.
    const auto still = oru::play::PlaybackSchedule::atTimestamps({7, 7});
    EXPECT_EQ(still.offsetNs(1), 0);
    EXPECT_EQ(still.offsetNs(2), 11111111);
    // A single record behaves the same way: send 3 is due at 3 × 11111111 ns.
    EXPECT_EQ(oru::play::PlaybackSchedule::atTimestamps({5}).offsetNs(3), 3 * 11111111);
}

// A robot controller stand-in on 127.0.0.1 with a free port.
class UdpReceiver {
public:
    UdpReceiver() {
        // Binding to port 0 lets the kernel pick a free loopback port, which getsockname then
        // reads back into port_ for the player's --port argument.
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // An 8 MiB receive buffer, so datagrams sent before the test starts reading are held
        // rather than dropped.
        int bufferBytes = 8 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    }
    ~UdpReceiver() { ::close(fd_); }

    int port() const { return port_; }

    struct Datagram {
        std::string payload;
        SteadyClock::time_point arrival;
    };

    // Receives until `count` datagrams arrived or nothing came for `quiet`.
    std::vector<Datagram> receive(std::size_t count, std::chrono::milliseconds quiet) {
        // The 64 KiB buffer holds any UDP payload whole. Each datagram becomes one entry, stamped
        // with the time it was read for the timing checks.
        std::vector<Datagram> datagrams;
        std::vector<char> buffer(65536);
        while (datagrams.size() < count) {
            pollfd readable{fd_, POLLIN, 0};
            // quiet applies to each wait separately, so a steady stream keeps receiving. A gap of
            // `quiet` with no data, or a poll error, ends the loop early with whatever arrived.
            if (::poll(&readable, 1, static_cast<int>(quiet.count())) <= 0)
                break;
            const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (got < 0)
                break;
            datagrams.push_back({std::string(buffer.data(), static_cast<std::size_t>(got)), SteadyClock::now()});
        }
        return datagrams;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(OfflinePlaybackEndToEnd, JsonLinesArriveCompleteInOrderOnePerDatagramAt90PerSecond) {
    ScratchFolder folder("play");
    // 91 records give 90 intervals, one second at the default pace.
    const std::vector<std::string> records = retargetedRecords(91);
    ASSERT_EQ(records.size(), 91u);
    oru::test::writeFile(folder / "take.jsonl", jsonLines(records));

    UdpReceiver receiver;
    oru::test::ChildProcess player(kPlayExe, {(folder / "take.jsonl").string(), "--port",
                                              std::to_string(receiver.port())});
    ASSERT_TRUE(player.started()) << player.error();
    // Receiving starts before wait, so datagrams are drained while the player runs. The 3000 ms
    // quiet ends it early only if sending stalls.
    const auto datagrams = receiver.receive(records.size(), std::chrono::milliseconds(3000));
    EXPECT_EQ(player.wait(std::chrono::seconds(10)), 0) << player.standardError();
    EXPECT_TRUE(contains(player.standardError(), "91 records sent")) << player.standardError();

    ASSERT_EQ(datagrams.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(datagrams[i].payload, records[i]) << "datagram " << i;
    // 90 intervals of 1/90 s: one second, within 2 percent.
    const double spanS = std::chrono::duration<double>(datagrams.back().arrival - datagrams.front().arrival).count();
    EXPECT_NEAR(spanS, 1.0, 0.02);
}

TEST(OfflinePlaybackEndToEnd, TimestampsSetThePace) {
    ScratchFolder folder("play_timestamps");
    // Timestamps of 4.0, 4.2 and 4.3 s: with --timestamps, the second and third records are due
    // 0.2 and 0.3 s after the first.
    oru::test::writeFile(folder / "take.jsonl", "{\"timestamp\":[4,0]}\n{\"timestamp\":[4,200000000]}\n"
                                                "{\"timestamp\":[4,300000000]}\n");
    UdpReceiver receiver;
    oru::test::ChildProcess player(kPlayExe, {(folder / "take.jsonl").string(), "--timestamps", "--port",
                                              std::to_string(receiver.port())});
    ASSERT_TRUE(player.started()) << player.error();
    const auto datagrams = receiver.receive(3, std::chrono::milliseconds(3000));
    EXPECT_EQ(player.wait(std::chrono::seconds(10)), 0) << player.standardError();
    ASSERT_EQ(datagrams.size(), 3u);
    EXPECT_EQ(datagrams[1].payload, "{\"timestamp\":[4,200000000]}");
    EXPECT_NEAR(std::chrono::duration<double>(datagrams[1].arrival - datagrams[0].arrival).count(), 0.2, 0.02);
    EXPECT_NEAR(std::chrono::duration<double>(datagrams[2].arrival - datagrams[0].arrival).count(), 0.3, 0.02);
}

TEST(OfflinePlaybackEndToEnd, SigtermStopsALoopPromptly) {
    ScratchFolder folder("play_loop");
    oru::test::writeFile(folder / "take.jsonl", "{\"i\":0}\n{\"i\":1}\n{\"i\":2}\n");
    UdpReceiver receiver;
    // At 200 per second, ten datagrams take about 45 ms, so the loop is still running when SIGTERM
    // comes.
    oru::test::ChildProcess player(kPlayExe, {(folder / "take.jsonl").string(), "--loop", "--rate", "200", "--port",
                                              std::to_string(receiver.port())});
    ASSERT_TRUE(player.started()) << player.error();
    // More than the file holds: the loop started over, in order.
    const auto datagrams = receiver.receive(10, std::chrono::milliseconds(3000));
    ASSERT_EQ(datagrams.size(), 10u);
    for (std::size_t i = 0; i < datagrams.size(); ++i)
        EXPECT_EQ(datagrams[i].payload, "{\"i\":" + std::to_string(i % 3) + "}");

    const auto signalled = SteadyClock::now();
    player.signal(SIGTERM);
    EXPECT_EQ(player.wait(std::chrono::seconds(5)), 0) << player.standardError();
    // The player must exit with code 0 within 500 ms of the signal, well short of the wait's 5 s
    // limit.
    EXPECT_LT(SteadyClock::now() - signalled, std::chrono::milliseconds(500));
    EXPECT_TRUE(contains(player.standardError(), "stopped")) << player.standardError();
}

TEST(OfflinePlaybackEndToEnd, AControllerThatIsNotListeningIsReported) {
    ScratchFolder folder("play_nobody");
    oru::test::writeFile(folder / "take.jsonl", "{\"i\":0}\n{\"i\":1}\n{\"i\":2}\n{\"i\":3}\n");
    // The receiver's destructor closes the socket, so freePort is a loopback port with nothing
    // bound to it when the player runs.
    int freePort = 0;
    {
        UdpReceiver gone; // a port that was free a moment ago and has no listener now
        freePort = gone.port();
    }
    const oru::test::ProgramRun run = oru::test::runProgram(
        kPlayExe, {(folder / "take.jsonl").string(), "--rate", "100", "--port", std::to_string(freePort)});
    // Exit code 1 for failed sends, as distinct from exit code 2 for the unreadable recording in
    // the next test.
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "Failed to send data: ")) << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "sends failed")) << run.standardError;
}

TEST(OfflinePlaybackEndToEnd, AMalformedRecordingSendsNothing) {
    ScratchFolder folder("play_bad");
    // The third line is cut off mid-object, so the whole file is refused before the first send.
    oru::test::writeFile(folder / "take.jsonl", "{\"i\":0}\n{\"i\":1}\n{\"i\":\n");
    UdpReceiver receiver;
    const oru::test::ProgramRun run =
        oru::test::runProgram(kPlayExe, {(folder / "take.jsonl").string(), "--port", std::to_string(receiver.port())});
    EXPECT_EQ(run.exitCode, 2) << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "take.jsonl: line 3, column")) << run.standardError;
    EXPECT_TRUE(contains(run.standardError, "nothing sent")) << run.standardError;
    // A short 200 ms wait suffices: runProgram has already waited for the player to end, so
    // nothing can still be on its way.
    EXPECT_TRUE(receiver.receive(1, std::chrono::milliseconds(200)).empty());
}

} // namespace
