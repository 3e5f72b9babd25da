#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oru::play {

// The largest payload of one IPv4 UDP datagram.
inline constexpr std::size_t kMaxDatagramBytes = 65507;

// A recording made ready to send: every record compact, in file order.
struct Recording {
    enum class Layout { FramesJson, JsonLines };

    Layout layout = Layout::JsonLines;
    std::vector<std::string> datagrams; // one compact record each, members in file order
    std::vector<int64_t> timestampsNs;  // each record's "timestamp" in nanoseconds (seconds and
                                        // nanosecond remainder joined); only when asked for
};

// Reads a recording: the recorder's JSON file ({"frames": [records]}, any white space) or JSON
// Lines (one record per line; blank lines are skipped). The layout is told by the first line
// that holds something: a JSON object on its own is JSON Lines unless it is the whole text
// and has "frames". Every record must be a JSON object that fits one datagram, and the text
// may nest at most 64 levels deep; with `needTimestamps` a record must carry "timestamp":
// [seconds, nanoseconds] (integers, seconds 0 to 2^31 - 1, nanoseconds 0 to 999999999) that
// never goes back. Anything else refuses the whole recording, with the position of the fault
// in `error` ("line 3, column 17: ..." or "record 12 (line 40): ..."). Nothing is thrown but
// allocation failure.
bool readRecording(std::string_view text, bool needTimestamps, Recording& recording, std::string& error);

} // namespace oru::play
