#pragma once

#include "mocap/lumivo/LinkSettings.h"
#include "mocap/lumivo/StreamClient.h"

#include <string>

namespace lumivo {

// The stream over TCP: connect to the server (bounded by kConnectTimeoutNs), read its bytes,
// write command lines ending in LF.
class TcpStreamClient final : public StreamClient {
public:
    explicit TcpStreamClient(const Endpoint& server) : server_(server) {}
    ~TcpStreamClient() override { stop(); }

private:
    LMXResult connectToServer(LinkSink& sink) override;
    ReadResult readAvailable(LinkSink& sink, std::string& detail) override;
    void enqueue(std::vector<std::string>&& lines) override;
    bool flush() override;
    bool wantsWrite() const override { return !pending_.empty(); }

    Endpoint server_;
    std::string pending_; // bytes not yet written, link thread only
};

} // namespace lumivo
