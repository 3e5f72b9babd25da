#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumivo {

inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20; // 1 MiB

// Receives the lines that a LineAssembler cuts from a byte stream.
class LineSink {
public:
    virtual ~LineSink() = default;
    // One line without its terminator (LF, CR or CRLF; an empty line between CR and LF is
    // passed too). Valid only during the call.
    virtual void onLine(std::string_view line) = 0;
    // A line grew past the limit: it is discarded up to its end. Called once per such line.
    virtual void onLineTooLong() = 0;
};

// Cuts a byte stream into lines with bounded memory: at most maxLineBytes are ever held.
class LineAssembler {
public:
    explicit LineAssembler(std::size_t maxLineBytes = kMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

    void feed(std::string_view bytes, LineSink& sink);
    // The input ended (a datagram's end): the pending part, if any, is a complete line.
    void endOfInput(LineSink& sink);
    void reset();

private:
    void appendPartial(std::string_view piece, LineSink& sink);

    std::size_t maxLineBytes_;
    std::string partial_;     // start of a line whose end has not arrived
    bool discarding_ = false; // inside a line that was too long
};

} // namespace lumivo
