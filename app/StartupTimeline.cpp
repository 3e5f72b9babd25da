#include "app/StartupTimeline.h"

#include "engine/src/core/FileUtil.h"
#include "engine/src/core/Log.h"

#include <fmt/format.h>

#include <time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <vector>

namespace oru::startup {
namespace {

struct Milestone {
    const char* name;
    std::int64_t msSinceStart;
};

struct Timeline {
    std::vector<Milestone> milestones;
    bool logged = false;
};

Timeline& timeline() {
    static Timeline instance;
    return instance;
}

// Milliseconds since the process started: the kernel's start time (clock ticks since boot,
// field 22 of /proc/self/stat) against the boot clock now. 0 when it cannot be read.
std::int64_t msSinceProcessStart() {
    static const std::int64_t startNsSinceBoot = [] () -> std::int64_t {
        try {
            const std::string stat = ilx::readTextFile("/proc/self/stat");
            // The command name may hold spaces and parentheses: the fields after it count from
            // its last ')'; starttime is the 20th of those.
            std::size_t at = stat.rfind(')');
            if (at == std::string::npos) return -1;
            for (int field = 0; field < 20 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
            if (at == std::string::npos) return -1;
            std::uint64_t ticks = 0;
            const char* first = stat.data() + at + 1;
            if (std::from_chars(first, stat.data() + stat.size(), ticks).ec != std::errc()) return -1;
            const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
            if (ticksPerSecond <= 0) return -1;
            return static_cast<std::int64_t>(ticks) * 1'000'000'000 / ticksPerSecond;
        } catch (const std::exception&) {
            return -1;
        }
    }();
    if (startNsSinceBoot < 0) return 0;
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return (nowNs - startNsSinceBoot) / 1'000'000;
}

} // namespace

void mark(const char* milestone) noexcept {
    try {
        Timeline& line = timeline();
        if (!line.logged) line.milestones.push_back({milestone, msSinceProcessStart()});
    } catch (...) {
        // A start-up note is not worth failing for.
    }
}

std::string timelineText() {
    std::string text = "Start-up (ms since the process started):";
    const char* separator = " ";
    for (const Milestone& milestone : timeline().milestones) {
        text += fmt::format("{}{} {}", separator, milestone.name, milestone.msSinceStart);
        separator = ", ";
    }
    return text;
}

void logOnce() noexcept {
    try {
        Timeline& line = timeline();
        if (line.logged) return;
        ILX_INFO("{}", timelineText());
        line.logged = true;
    } catch (...) {
    }
}

bool logged() noexcept { return timeline().logged; }

} // namespace oru::startup
