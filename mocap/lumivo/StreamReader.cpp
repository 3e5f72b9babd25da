/*
 * Turns raw stream bytes into skeleton, frame, control and error callbacks on a
 * StreamReaderListener. Bytes go through a LineAssembler, which calls back onLine() or
 * onLineTooLong(). Each trimmed line is then routed by a three-state machine. NoSkeleton waits for
 * a header. Collecting gathers the header text from HIERARCHY on. Streaming parses frames with the
 * accepted header's valueCount_. A header ends at a "Frame Time" line after MOTION, at the first
 * value line after MOTION, or at the end of a datagram, and is then parsed whole by
 * parseBvhHeader().
 */
#include "mocap/lumivo/StreamReader.h"

#include "mocap/lumivo/BvhFrameParser.h"
#include "mocap/lumivo/BvhHeaderParser.h"
#include "mocap/lumivo/Lumivo.h"
#include "mocap/lumivo/TextScan.h"

namespace lumivo {
namespace {

// The first blank-separated word of a line.
std::string_view firstWord(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    return line.substr(0, end);
}

bool looksLikeValueLine(std::string_view line) {
    // Only reached with a non-empty trimmed line, so front() is valid; a leading digit, sign or
    // dot marks a frame line such as "-1.5 0 2".
    const char c = line.front();
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

} // namespace

void StreamReader::feed(std::string_view bytes) {
    lines_.feed(bytes, *this);
}

void StreamReader::endDatagram() {
    // The assembler is told the input ended before the header check, so any line it still delivers
    // for this datagram is seen first.
    lines_.endOfInput(*this);
    // A header datagram without "Frame Time:" ends with the datagram.
    if (state_ == State::Collecting && headerMotionSeen_)
        finishHeader();
}

void StreamReader::reset() {
    lines_.reset();
    state_ = State::NoSkeleton;
    headerText_.clear();
    headerText_.shrink_to_fit();
    headerJoints_ = 0;
    headerMotionSeen_ = false;
    headerlessReported_ = false;
}

void StreamReader::onLineTooLong() {
    listener_.onStreamError(LMX_ERROR_LINE_TOO_LONG, "line longer than 1 MiB");
}

void StreamReader::onLine(std::string_view rawLine) {
    const std::string_view line = trimmed(rawLine);
    if (line.empty())
        return;
    if (line.front() == '@') {
        listener_.onControlLine(line);
        return;
    }
    // HIERARCHY starts a new header from any state and discards a half-collected one; during
    // Streaming, hasSkeleton() turns false until the new header is accepted.
    if (equalsNoCase(firstWord(line), "HIERARCHY")) {
        state_ = State::Collecting;
        headerText_.clear();
        headerJoints_ = 0;
        headerMotionSeen_ = false;
        collectHeaderLine(line);
        return;
    }
    if (state_ == State::Collecting) {
        if (!(headerMotionSeen_ && looksLikeValueLine(line))) {
            collectHeaderLine(line);
            return;
        }
        // A server that leaves "Frame Time:" out: the first value line ends the header.
        finishHeader();
    }
    readFrame(line);
}

void StreamReader::collectHeaderLine(std::string_view line) {
    // The +1 is the newline appended below: with headerText_ at kMaxHeaderBytes - 10, a
    // 9-character line fits exactly and a 10-character one is rejected.
    if (headerText_.size() + line.size() + 1 > kMaxHeaderBytes) {
        rejectHeader(LMX_ERROR_HEADER_TOO_LARGE, "header longer than 4 MiB");
        return;
    }
    const std::string_view word = firstWord(line);
    // Counted here too, so that a runaway header stops early instead of at 4 MiB.
    if ((equalsNoCase(word, "ROOT") || equalsNoCase(word, "JOINT")) && ++headerJoints_ > kMaxBvhJoints) {
        rejectHeader(LMX_ERROR_HEADER_TOO_LARGE, "more than 1024 joints");
        return;
    }
    headerText_.append(line);
    headerText_.push_back('\n');
    // A "Frames:" line after MOTION does not match "Frame Time", so it is collected and the header
    // stays open.
    if (equalsNoCase(word, "MOTION"))
        headerMotionSeen_ = true;
    else if (headerMotionSeen_ && startsWithNoCase(line, "Frame Time"))
        finishHeader();
}

void StreamReader::finishHeader() {
    BvhHeaderResult result = parseBvhHeader(headerText_);
    headerText_.clear();
    headerText_.shrink_to_fit();
    if (result.errorCode != 0) {
        rejectHeader(result.errorCode, result.errorText);
        return;
    }
    // Streaming is set before onSkeleton(), so the listener already sees hasSkeleton() true;
    // clearing the flag lets a later headerless stretch be reported afresh.
    state_ = State::Streaming;
    headerlessReported_ = false;
    valueCount_ = result.skeleton.valueCount;
    listener_.onSkeleton(result.skeleton);
}

void StreamReader::rejectHeader(std::uint32_t code, std::string_view detail) {
    // After a rejection, the remaining lines of that header fall through to readFrame(), which
    // drops them without more errors.
    state_ = State::NoSkeleton;
    headerText_.clear();
    headerText_.shrink_to_fit();
    // The rejection is the report; the frames that follow are dropped without more errors.
    headerlessReported_ = true;
    listener_.onStreamError(code, detail);
}

void StreamReader::readFrame(std::string_view line) {
    if (state_ != State::Streaming) {
        if (!headerlessReported_) {
            headerlessReported_ = true;
            listener_.onStreamError(LMX_ERROR_FRAME_WITHOUT_HEADER, "frame data without a valid header");
        }
        return;
    }
    // Unlike headerless lines, every bad frame line is reported; values_ is reused from frame to
    // frame and is what onFrame() sees.
    const std::uint32_t error = parseFrameLine(line, valueCount_, values_);
    if (error != 0) {
        listener_.onStreamError(error, "bad frame line");
        return;
    }
    listener_.onFrame(values_);
}

} // namespace lumivo
