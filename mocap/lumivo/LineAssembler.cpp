/*
 * Splits incoming byte chunks into lines at each CR or LF and hands them to a LineSink. Between
 * feed calls it holds only the unfinished start of a line. A line past the limit is dropped and
 * reported once, and discarding_ then swallows bytes up to the next terminator. endOfInput treats
 * any held part as a final line, and reset forgets both the held part and the flag.
 */
#include "mocap/lumivo/LineAssembler.h"

namespace lumivo {

void LineAssembler::appendPartial(std::string_view piece, LineSink& sink) {
    if (discarding_)
        return;
    // The held part and the new piece count together: a 600 KiB tail plus a 500 KiB piece passes 1
    // MiB, so the whole line goes. shrink_to_fit gives the memory back.
    if (partial_.size() + piece.size() > maxLineBytes_) {
        partial_.clear();
        partial_.shrink_to_fit();
        discarding_ = true;
        sink.onLineTooLong();
        return;
    }
    partial_.append(piece);
}

void LineAssembler::feed(std::string_view bytes, LineSink& sink) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            appendPartial(bytes, sink);
            return;
        }
        const std::string_view piece = bytes.substr(0, end);
        // CR and LF each end a piece, so CRLF yields the line and then an empty line, as LineSink
        // documents.
        bytes.remove_prefix(end + 1);
        // This terminator closes the overlong line. Clearing the flag lets the next line through
        // without sending the discarded tail.
        if (discarding_) {
            discarding_ = false;
            continue;
        }
        if (partial_.empty()) {
            // The common case: the whole line is in this chunk, no copy.
            if (piece.size() > maxLineBytes_)
                sink.onLineTooLong();
            else
                sink.onLine(piece);
            continue;
        }
        appendPartial(piece, sink);
        if (discarding_) {
            discarding_ = false;
            continue;
        }
        // A moved-from string is only valid but unspecified, so the clear puts partial_ back in a
        // known empty state.
        const std::string line = std::move(partial_);
        partial_.clear();
        sink.onLine(line);
    }
}

void LineAssembler::endOfInput(LineSink& sink) {
    if (!discarding_ && !partial_.empty()) {
        const std::string line = std::move(partial_);
        partial_.clear();
        sink.onLine(line);
    }
    discarding_ = false;
}

void LineAssembler::reset() {
    partial_.clear();
    discarding_ = false;
}

} // namespace lumivo
