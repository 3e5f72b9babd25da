// vornix-receive: a stand-in robot controller that shows the frame stream arriving (see --help).

#include "output/UdpSender.h"
#include "tools/common/CommandLine.h"
#include "tools/stream/StopSignal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Joint values shown per line; the record holds them all.
constexpr std::size_t kJointsShown = 4;
// Larger than any datagram, so none is cut short.
constexpr std::size_t kReceiveBufferBytes = 65536;

// Filled by the option callbacks in defineReceiveOptions; an empty seconds means no time limit.
struct ReceiveOptions {
    std::optional<double> seconds;
    std::uint16_t port = oru::kRobotControllerPort;
    std::vector<std::string> joints;  // empty: the record's first few
};

// Splits a comma list and drops empty names: "a,,b," gives {a, b}, and an empty list gives none,
// which falls back to the record's first joints.
std::vector<std::string> splitNames(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        if (!name.empty()) names.emplace_back(name);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return names;
}

// Every option of vornix-receive, in --help order.
void defineReceiveOptions(CLI::App& app, ReceiveOptions& options) {
    oru::tools::describeProgram(app, {
        "vornix-receive",
        "[--seconds N] [--port N] [--joints NAME,NAME...]",
        "Receives the robot frame stream on 127.0.0.1:9870 (one JSON record per datagram) and prints,\n"
        "each second, the frames received in that second and a few joint positions (radians) of the\n"
        "newest record. At the end it prints the intervals between datagrams.\n",
        "",
    });
    app.add_option_function<std::string>("--seconds", [&options](const std::string& value) {
           double seconds = 0.0;
           // The !(seconds > 0.0) form also refuses NaN, which fails every comparison; the 1e7
           // bound keeps start plus the duration well inside the steady clock's range.
           if (!oru::tools::readNumber(value, seconds) || !(seconds > 0.0) || seconds > 1e7)
               oru::tools::refuseValue("--seconds: expected seconds in (0, 1e7], got \"" + value + "\"");
           options.seconds = seconds;
       }, "stop after N seconds (default: run until Ctrl-C or SIGTERM)")->type_name("N");
    app.add_option_function<std::string>("--port", [&options](const std::string& value) {
           std::uint16_t port = 0;
           // Port 0 is refused because binding it would let the system pick an arbitrary port.
           if (!oru::tools::readNumber(value, port) || port == 0)
               oru::tools::refuseValue("--port: expected 1 to 65535, got \"" + value + "\"");
           options.port = port;
       }, "listen on this port instead of 9870")->type_name("N");
    app.add_option_function<std::string>("--joints", [&options](const std::string& value) {
           options.joints = splitNames(value);
       }, "the joints to show (default: the record's first four)")->type_name("A,B,...");
}

// Numbers print with three decimals; any other JSON value, such as null or a string, is shown as
// its JSON text.
std::string jointValue(std::string_view name, const nlohmann::ordered_json& value) {
    return value.is_number() ? fmt::format("{} {:.3f}", name, value.get<double>())
                             : fmt::format("{} {}", name, value.dump());
}

// "left_knee_joint 0.512  right_knee_joint 0.498 ... (of 31 joints)" from the record's
// "joint_positions": the chosen joints, or the first few.
std::string jointSummary(const nlohmann::ordered_json& record, const std::vector<std::string>& chosen) {
    const auto found = record.find("joint_positions");
    if (found == record.end() || !found->is_object()) return "no joint positions";
    std::vector<std::string> parts;
    if (chosen.empty()) {
        // ordered_json keeps the record's member order, so the default joints are the first four
        // as the sender wrote them.
        for (const auto& [name, value] : found->items()) {
            if (parts.size() == kJointsShown) break;
            parts.push_back(jointValue(name, value));
        }
    } else {
        for (const std::string& name : chosen) {
            const auto joint = found->find(name);
            // A chosen joint absent from the record shows as "name -" instead of being dropped, so
            // every chosen name appears on each line.
            parts.push_back(joint == found->end() ? name + " -" : jointValue(name, *joint));
        }
    }
    return fmt::format("{}  (of {} joints)", fmt::join(parts, "  "), found->size());
}

} // namespace

int main(int argc, char** argv) {
    ReceiveOptions parsed;
    CLI::App app;
    defineReceiveOptions(app, parsed);
    std::string error;
    // Exit status is 2 for a bad command line and 1 for a failure after parsing.
    switch (oru::tools::parseCommandLine(app, argc, argv, error)) {
    case oru::tools::ParseOutcome::HelpRequested:
        std::fputs(app.help().c_str(), stdout);
        return 0;
    case oru::tools::ParseOutcome::Failed:
        std::fputs(("vornix-receive: " + error + " (--help explains the options)\n").c_str(), stderr);
        return 2;
    case oru::tools::ParseOutcome::Parsed:
        break;
    }
    const std::optional<ReceiveOptions> options = parsed;
    if (!oru::tools::installStopSignals()) {
        std::fputs("vornix-receive: signal handlers could not be installed\n", stderr);
        return 1;
    }

    const int socketFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(options->port);
    // A failed socket() sets errno as well, so the one message covers both calls.
    if (socketFd < 0 || ::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "vornix-receive: cannot listen on 127.0.0.1:%d: %s\n", options->port,
                     std::strerror(errno));
        return 1;
    }
    std::printf("vornix-receive: listening on 127.0.0.1:%d\n", options->port);
    std::fflush(stdout);

    const SteadyClock::time_point start = SteadyClock::now();
    // Without --seconds the run ends only on a signal.
    const SteadyClock::time_point end =
        options->seconds ? start + std::chrono::duration_cast<SteadyClock::duration>(
                                       std::chrono::duration<double>(*options->seconds))
                         : SteadyClock::time_point::max();
    // Reports fall on whole seconds after start; nextReport advances by exactly one second each
    // time, so a late report does not shift the later ones.
    SteadyClock::time_point nextReport = start + std::chrono::seconds(1);
    std::vector<char> buffer(kReceiveBufferBytes);
    std::vector<double> intervalsMs;
    std::optional<SteadyClock::time_point> lastArrival;
    nlohmann::ordered_json newest;
    std::size_t framesThisSecond = 0;
    std::size_t notRecords = 0;

    while (!oru::tools::stopRequested()) {
        const SteadyClock::time_point now = SteadyClock::now();
        if (now >= end) break;
        if (now >= nextReport) {
            fmt::print("{:4} frames/s  {}\n", framesThisSecond,
                       newest.is_null() ? std::string("nothing received yet") : jointSummary(newest, options->joints));
            std::fflush(stdout);
            framesThisSecond = 0;
            nextReport += std::chrono::seconds(1);
            // Going back to the loop's top rechecks the stop request and the end time before
            // waiting again.
            continue;
        }
        const SteadyClock::time_point wakeAt = std::min(nextReport, end);
        // Poll waits until the next report or the end, whichever comes first; the added
        // millisecond makes up for truncation, e.g. 0.4 ms left gives 0 + 1 = 1 ms instead of a
        // zero timeout that would spin.
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() + 1;
        // Watching the stop-signal descriptor lets a signal end the wait at once; a wake-up
        // without socket data just loops back to the stop check.
        pollfd watched[2] = {{socketFd, POLLIN, 0}, {oru::tools::stopSignalFd(), POLLIN, 0}};
        if (::poll(watched, 2, static_cast<int>(waitMs)) <= 0 || !(watched[0].revents & POLLIN)) continue;

        const ssize_t received = ::recv(socketFd, buffer.data(), buffer.size(), 0);
        if (received < 0) continue;
        // The arrival counts toward the rate and the intervals before it is parsed, so datagrams
        // that are not records still count as frames.
        const SteadyClock::time_point arrival = SteadyClock::now();
        if (lastArrival)
            intervalsMs.push_back(std::chrono::duration<double, std::milli>(arrival - *lastArrival).count());
        lastArrival = arrival;
        ++framesThisSecond;
        // With allow_exceptions false, bad JSON comes back as a discarded value instead of
        // throwing.
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(
            buffer.data(), buffer.data() + received, nullptr, /*allow_exceptions=*/false);
        if (record.is_discarded() || !record.is_object()) {
            ++notRecords;
            continue;
        }
        // Only a JSON object replaces newest, so each report shows the last well-formed record.
        newest = std::move(record);
    }

    // Each interval lies between two arrivals, so the datagram count is intervals plus one, or
    // zero when nothing arrived.
    const std::size_t frames = intervalsMs.size() + (lastArrival ? 1 : 0);
    std::printf("vornix-receive: %zu datagrams, %zu of them not a record\n", frames, notRecords);
    if (intervalsMs.size() >= 2) {
        double sumMs = 0.0;
        for (const double intervalMs : intervalsMs) sumMs += intervalMs;
        const double meanMs = sumMs / static_cast<double>(intervalsMs.size());
        std::vector<double> deviationsMs;
        // Deviation is measured from 1000/90 ≈ 11.111 ms, the spacing of a 90 Hz stream, not from
        // the measured mean.
        for (const double intervalMs : intervalsMs) deviationsMs.push_back(std::abs(intervalMs - 1000.0 / 90.0));
        std::sort(deviationsMs.begin(), deviationsMs.end());
        // Takes index n·99/100 of the sorted deviations: with 200 intervals that is element 198,
        // the second largest.
        const double p99Ms = deviationsMs[(deviationsMs.size() * 99) / 100];
        const auto [smallest, largest] = std::minmax_element(intervalsMs.begin(), intervalsMs.end());
        fmt::print("vornix-receive: interval mean {:.3f} ms ({:.2f} frames/s), smallest {:.3f} ms, "
                   "largest {:.3f} ms, p99 deviation from 1/90 s {:.3f} ms\n",
                   meanMs, 1000.0 / meanMs, *smallest, *largest, p99Ms);
    }
    ::close(socketFd);
    return 0;
}
