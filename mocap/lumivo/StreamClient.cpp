/*
 * Runs the network side of one connection. start connects through connectToServer, then starts a
 * thread in run that polls both the wake eventfd and the socket. Other threads queue lines with
 * sendLine and wake the loop. The loop passes queued lines to enqueue and flush, and reads with
 * readAvailable. It reports loss, refusal and silence to the LinkSink, and it drives onTimer. stop
 * raises the stop flags, wakes and joins the thread, then calls farewell and closes the socket.
 * The thread uses the sink by reference until it is joined.
 */
#include "mocap/lumivo/StreamClient.h"

#include <poll.h>

#include <cerrno>
#include <exception>
#include <system_error>

namespace lumivo {

StreamClient::~StreamClient() {
    // Derived destructors stop; this only guards against a thread left running by mistake.
    stopping_ = true;
    if (thread_.joinable()) {
        wake_.raise();
        thread_.join();
    }
}

LMXResult StreamClient::start(LinkSink& sink) {
    if (!wake_.valid())
        return LMX_E_SYSTEM;
    const LMXResult connected = connectToServer(sink);
    if (connected != LMX_OK)
        return connected;
    try {
        // The lambda captures sink by reference, so the sink must outlive the thread.
        thread_ = std::thread([this, &sink] { run(sink); });
    } catch (const std::system_error&) {
        return LMX_E_SYSTEM;
    }
    return LMX_OK;
}

void StreamClient::stop() {
    // stopped_ makes a second call return at once.
    if (stopped_)
        return;
    stopped_ = true;
    stopping_ = true;
    if (thread_.joinable()) {
        wake_.raise();
        thread_.join();
    }
    if (socket_.valid())
        farewell();
    socket_ = FileDescriptor();
}

bool StreamClient::sendLine(std::string_view line) {
    // Once the link is lost nothing more is queued, so the caller learns at once that the line
    // will not go out.
    if (lost_)
        return false;
    {
        std::lock_guard lock(outgoingMutex_);
        // The byte cap bounds memory held for a server that does not read. A line that would pass
        // it is refused whole, not cut.
        if (outgoingBytes_ + line.size() > kMaxOutgoingBytes)
            return false;
        outgoing_.emplace_back(line);
        outgoingBytes_ += line.size();
    }
    // The raise comes after the lock is released and wakes a loop blocked in poll, so the line is
    // picked up without waiting for a time-out.
    wake_.raise();
    return true;
}

// Any exception from the loop marks the link lost and is reported as LMX_ERROR_LINK_INTERNAL.
// Throws from the sink are swallowed, because an exception leaving a std::thread would call
// std::terminate.
void StreamClient::run(LinkSink& sink) {
    try {
        runLoop(sink);
    } catch (const std::exception& e) {
        lost_ = true;
        try {
            sink.onLinkError(LMX_ERROR_LINK_INTERNAL, e.what());
        } catch (...) {
        }
    } catch (...) {
        lost_ = true;
        try {
            sink.onLinkError(LMX_ERROR_LINK_INTERNAL, "unknown failure");
        } catch (...) {
        }
    }
}

void StreamClient::runLoop(LinkSink& sink) {
    std::int64_t lastDataNs = steadyNowNs();
    bool stallReported = false;
    bool refusedReported = false;
    while (!stopping_) {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(outgoingMutex_);
            // Swapping under the lock and zeroing the byte count frees room for new sendLine calls
            // while this batch is written outside the lock.
            lines.swap(outgoing_);
            outgoingBytes_ = 0;
        }
        if (!lines.empty() && !lost_)
            enqueue(std::move(lines));
        if (!lost_ && wantsWrite() && !flush()) {
            lost_ = true;
            sink.onLinkError(LMX_ERROR_CONNECTION_LOST, "sending to the server failed");
        }

        const std::int64_t nowNs = steadyNowNs();
        // Once the link is lost, only the wake fd can end the wait, so poll gets no time-out.
        // Otherwise the derived timer and the stall check below compete for the earlier deadline.
        std::int64_t deadlineNs = lost_ ? INT64_MAX : timerDeadlineNs(sink);
        if (!lost_ && !stallReported)
            deadlineNs = std::min(deadlineNs, lastDataNs + kStallNs + 1);
        const int timeoutMs = deadlineNs == INT64_MAX ? -1 : millisecondsUntil(deadlineNs, nowNs);

        pollfd fds[2] = {};
        fds[0].fd = wake_.fd();
        fds[0].events = POLLIN;
        // poll ignores an entry with a negative fd, so after loss only the wake fd is watched.
        fds[1].fd = lost_ ? -1 : socket_.get();
        fds[1].events = static_cast<short>(POLLIN | (wantsWrite() ? POLLOUT : 0));
        const int ready = ::poll(fds, 2, timeoutMs);
        // An interrupted poll (EINTR) just runs another round. Any other failure escapes to run
        // and ends the thread.
        if (ready < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "poll");
        if (fds[0].revents & POLLIN)
            wake_.drain();
        // Checking right after the drain lets stop end the loop without reading or sending more.
        if (stopping_)
            break;

        if (!lost_ && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            std::string detail;
            switch (readAvailable(sink, detail)) {
            case ReadResult::Data:
                lastDataNs = steadyNowNs();
                stallReported = false;
                refusedReported = false;
                break;
            case ReadResult::Idle:
                break;
            case ReadResult::Lost:
                lost_ = true;
                sink.onLinkError(LMX_ERROR_CONNECTION_LOST, detail);
                break;
            case ReadResult::Refused:
                // A refusal is reported only once until data arrives again, so repeated refusals
                // give a single error.
                if (!refusedReported)
                    sink.onLinkError(LMX_ERROR_CONNECTION_LOST, detail);
                refusedReported = true;
                break;
            }
        }
        if (!lost_ && (fds[1].revents & POLLOUT) && !flush()) {
            lost_ = true;
            sink.onLinkError(LMX_ERROR_CONNECTION_LOST, "sending to the server failed");
        }

        const std::int64_t afterNs = steadyNowNs();
        // stallReported limits the error to one per silence. A successful read clears it and
        // restarts the clock.
        if (!lost_ && !stallReported && afterNs - lastDataNs > kStallNs) {
            stallReported = true;
            sink.onLinkError(LMX_ERROR_STALLED, "no data from the server for more than 1 s");
        }
        // The derived timer hook runs every round while the link is up, whether the round ended by
        // data, a wake or a time-out.
        if (!lost_)
            onTimer(sink, afterNs);
    }
}

} // namespace lumivo
