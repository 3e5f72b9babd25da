#pragma once

#include "mocap/lumivo/BvhSkeleton.h"
#include "mocap/lumivo/LineAssembler.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumivo {

inline constexpr std::size_t kMaxHeaderBytes = std::size_t{4} << 20; // 4 MiB

// What a StreamReader finds in the stream.
class StreamReaderListener {
public:
    virtual ~StreamReaderListener() = default;
    // A header was accepted; the frames that follow are of this skeleton.
    virtual void onSkeleton(const BvhSkeleton& skeleton) = 0;
    // One frame of the current skeleton: skeleton.valueCount values, valid during the call.
    virtual void onFrame(std::span<const double> values) = 0;
    // A line starting with '@', trimmed.
    virtual void onControlLine(std::string_view line) = 0;
    // Malformed data (an LMX_ERROR_* code) and a short description for the log.
    virtual void onStreamError(std::uint32_t code, std::string_view detail) = 0;
};

// Decodes the server's byte stream (docs/mocap-link.md): headers, frame lines and control
// lines, with every limit enforced. Transport-free, so the same reader serves TCP, UDP, the
// tests, the fuzz target and the benchmark. Never throws on bad input.
class StreamReader : private LineSink {
public:
    explicit StreamReader(StreamReaderListener& listener) : listener_(listener) {}

    // Bytes of a TCP stream, or the body of one datagram followed by endDatagram().
    void feed(std::string_view bytes);
    void endDatagram();
    // Forget everything (a new connection).
    void reset();

    bool hasSkeleton() const { return state_ == State::Streaming; }

private:
    enum class State {
        NoSkeleton, // before the first header, or after a rejected one
        Collecting, // between HIERARCHY and the end of the header
        Streaming,  // frames of an accepted header
    };

    void onLine(std::string_view line) override;
    void onLineTooLong() override;
    void collectHeaderLine(std::string_view line);
    void finishHeader();
    void rejectHeader(std::uint32_t code, std::string_view detail);
    void readFrame(std::string_view line);

    StreamReaderListener& listener_;
    LineAssembler lines_;
    State state_ = State::NoSkeleton;
    std::string headerText_;
    int headerJoints_ = 0;
    bool headerMotionSeen_ = false;
    std::size_t valueCount_ = 0;
    bool headerlessReported_ = false; // 1009 already reported for this stretch
    std::vector<double> values_;
};

} // namespace lumivo
