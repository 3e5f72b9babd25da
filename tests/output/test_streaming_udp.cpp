// The UDP sending operations: one payload is one datagram, and every failure comes back as a
// result with its message instead of ending the process.

#include "output/UdpSender.h"

#include "output/StreamingTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <string>

namespace oru {
namespace {

using test::SteadyClock;
using namespace std::chrono_literals;

TEST(UdpSender, SendsEachPayloadAsOneDatagramToLoopback) {
    test::UdpReceiver receiver;
    ASSERT_TRUE(receiver.bound());
    ASSERT_TRUE(startNetwork().ok());
    UdpSocket socket;
    ASSERT_TRUE(createUdpSocket(socket).ok());
    ASSERT_TRUE(socket.isOpen());

    // Sizes around nothing and the largest datagram IPv4 carries.
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(9000), std::size_t(65507)}) {
        std::string payload(size, '\0');
        for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>('a' + i % 26);
        const NetworkResult sent = sendDatagram(socket, payload, receiver.port());
        ASSERT_TRUE(sent.ok()) << sent.message;
        const std::optional<test::Datagram> datagram = receiver.receive(SteadyClock::now() + 2s);
        ASSERT_TRUE(datagram.has_value()) << size;
        EXPECT_EQ(datagram->payload, payload) << size;
    }
    endNetwork(socket);
    EXPECT_FALSE(socket.isOpen());
}

TEST(UdpSender, FailedSendsReturnTheDescribedMessage) {
    ASSERT_TRUE(startNetwork().ok());
    UdpSocket socket;
    ASSERT_TRUE(createUdpSocket(socket).ok());
    test::UdpReceiver receiver;

    // Larger than one datagram can be: refused, nothing is cut.
    const NetworkResult tooLarge = sendDatagram(socket, std::string(65508, 'x'), receiver.port());
    EXPECT_EQ(tooLarge.errorCode, EMSGSIZE);
    EXPECT_EQ(tooLarge.message, "Failed to send data: " + std::to_string(EMSGSIZE));

    // A closed socket (after network end, or never created).
    endNetwork(socket);
    const NetworkResult closed = sendDatagram(socket, "{}", receiver.port());
    EXPECT_EQ(closed.errorCode, EBADF);
    EXPECT_EQ(closed.message, "Failed to send data: " + std::to_string(EBADF));
    UdpSocket never;
    EXPECT_EQ(sendDatagram(never, "{}", receiver.port()).errorCode, EBADF);
}

TEST(UdpSender, ClosedReceivingPortIsReportedAndLaterSendsStillGoOut) {
    ASSERT_TRUE(startNetwork().ok());
    UdpSocket socket;
    ASSERT_TRUE(createUdpSocket(socket).ok());
    const std::uint16_t port = test::closedPort(SOCK_DGRAM);

    // The system answers a datagram to a closed loopback port with "port unreachable", which
    // fails a following send with ECONNREFUSED.
    int refused = 0;
    for (int i = 0; i < 20 && refused == 0; ++i) {
        const NetworkResult sent = sendDatagram(socket, "{}", port);
        if (!sent.ok()) {
            EXPECT_EQ(sent.errorCode, ECONNREFUSED);
            EXPECT_EQ(sent.message, "Failed to send data: " + std::to_string(ECONNREFUSED));
            ++refused;
        }
    }
    EXPECT_EQ(refused, 1);

    // Once someone listens, the same socket delivers again.
    test::UdpReceiver receiver(port);
    ASSERT_TRUE(receiver.bound());
    EXPECT_TRUE(sendDatagram(socket, "after", port).ok());
    const std::optional<test::Datagram> datagram = receiver.receive(SteadyClock::now() + 2s);
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->payload, "after");
}

TEST(UdpSender, SocketCreationFailureIsReturnedNotFatal) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit none = original;
    none.rlim_cur = 0;  // no new descriptor at all
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    UdpSocket socket;
    const NetworkResult created = createUdpSocket(socket);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);

    EXPECT_EQ(created.errorCode, EMFILE);
    EXPECT_EQ(created.message, "Failed to create socket: " + std::to_string(EMFILE));
    EXPECT_FALSE(socket.isOpen());
    EXPECT_FALSE(created.ok());
}

TEST(UdpSender, SocketOwnershipMovesAndClosesExactlyOnce) {
    UdpSocket first;
    ASSERT_TRUE(createUdpSocket(first).ok());
    UdpSocket second(std::move(first));
    EXPECT_FALSE(first.isOpen());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    EXPECT_TRUE(second.isOpen());

    test::UdpReceiver receiver;
    UdpSocket third;
    ASSERT_TRUE(createUdpSocket(third).ok());
    third = std::move(second);  // third's own socket is closed, second's is now third's
    EXPECT_TRUE(third.isOpen());
    EXPECT_TRUE(sendDatagram(third, "moved", receiver.port()).ok());
    ASSERT_TRUE(receiver.receive(SteadyClock::now() + 2s).has_value());
}

TEST(UdpSender, WriteNetworkFailurePutsOneLineOnStandardError) {
    testing::internal::CaptureStderr();
    writeNetworkFailure(NetworkResult{});
    writeNetworkFailure(NetworkResult{111, "Failed to send data: 111"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to send data: 111\n");
}

} // namespace
} // namespace oru
