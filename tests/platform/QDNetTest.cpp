#include "platform/QDNet.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/QDPoller.h"

namespace {

namespace net = qds::platform;
using net::Poller;
using net::SockAddr;
using net::Socket;
using net::SocketHandle;

SockAddr Loopback(uint16_t port) {
    SockAddr address{};
    EXPECT_TRUE(net::MakeSockAddr("127.0.0.1", port, &address));
    return address;
}

uint16_t LocalPort(const Socket& socket) {
    SockAddr address{};
    EXPECT_TRUE(net::LocalAddress(socket.Get(), &address));
    return net::PortOf(address);
}

// The report of the socket once it shows one of the wanted kinds of
// readiness, within 10 s; one with no flag set when it does not.
Poller::Ready WaitFor(Poller& poller, SocketHandle socket, uint32_t interest) {
    const bool added = poller.Add(socket, interest);
    EXPECT_TRUE(added);
    Poller::Ready found{socket, false, false, false};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Poller::Ready> ready;
    while (!found.readable && !found.writable && !found.error && std::chrono::steady_clock::now() < deadline) {
        if (poller.Wait(1000, ready) < 0) break;
        for (const Poller::Ready& r : ready) {
            if (r.handle == socket) found = r;
        }
    }
    if (added) poller.Remove(socket);
    return found;
}

// Only a want of descriptors or memory makes the listener rest; an accept
// that fails for a reason of the pending connection (the system passes the
// connection's network errors through accept) does not.
TEST(QDNetErrors, OnlyAWantOfDescriptorsOrMemoryIsAShortageOfResources) {
    struct Case {
        int code;
        net::SocketErrorKind kind;
    };
#if defined(_WIN32)
    const Case cases[] = {
        {10024, net::SocketErrorKind::kNoResources}, // WSAEMFILE
        {10055, net::SocketErrorKind::kNoResources}, // WSAENOBUFS
        {10053, net::SocketErrorKind::kConnReset},   // WSAECONNABORTED
        {10050, net::SocketErrorKind::kOther},       // WSAENETDOWN
        {10065, net::SocketErrorKind::kOther},       // WSAEHOSTUNREACH
        {10035, net::SocketErrorKind::kWouldBlock},  // WSAEWOULDBLOCK
    };
#else
    const Case cases[] = {
        {EMFILE, net::SocketErrorKind::kNoResources},     {ENFILE, net::SocketErrorKind::kNoResources},
        {ENOBUFS, net::SocketErrorKind::kNoResources},    {ENOMEM, net::SocketErrorKind::kNoResources},
        {ECONNABORTED, net::SocketErrorKind::kConnReset}, {EPROTO, net::SocketErrorKind::kOther},
        {ENETDOWN, net::SocketErrorKind::kOther},         {EHOSTUNREACH, net::SocketErrorKind::kOther},
        {ENETUNREACH, net::SocketErrorKind::kOther},      {EPERM, net::SocketErrorKind::kOther},
        {EAGAIN, net::SocketErrorKind::kWouldBlock},
    };
#endif
    for (const Case& c : cases)
        EXPECT_EQ(net::ClassifyError(c.code), c.kind) << c.code;
}

TEST(QDNetAddress, GivesTheAddressAsTextAndNumberAndThePort) {
    struct Case {
        const char* dotted;
        uint16_t port;
        uint32_t number;
    } cases[] = {
        {"192.168.1.20", 5060, 0xC0A80114u},
        {"127.0.0.1", 1, 0x7F000001u},
        {"0.0.0.0", 0, 0u},
        {"255.255.255.255", 65535, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SockAddr address{};
        ASSERT_TRUE(net::MakeSockAddr(c.dotted, c.port, &address)) << c.dotted;
        EXPECT_EQ(net::AddressText(address), c.dotted);
        EXPECT_EQ(net::AddressOf(address), c.number) << c.dotted;
        EXPECT_EQ(net::PortOf(address), c.port) << c.dotted;
    }
}

class QDNetSockets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(net::StartSockets(), 0);
        poller = std::make_unique<Poller>();
        ASSERT_TRUE(poller->Valid());
    }
    void TearDown() override {
        // The poller's own sockets go before the socket layer does.
        poller.reset();
        net::StopSockets();
    }

    // A non-blocking listener on a loopback port of the system's choice.
    static Socket OpenListener() {
        Socket listener(net::OpenTcpSocket());
        EXPECT_TRUE(listener.Valid());
        EXPECT_TRUE(net::SetNonBlocking(listener.Get()));
        EXPECT_TRUE(net::SetReuseAddress(listener.Get()));
        EXPECT_TRUE(net::Bind(listener.Get(), Loopback(0)));
        EXPECT_TRUE(net::Listen(listener.Get(), 5));
        return listener;
    }

    // A non-blocking client whose connect to the port has been started.
    static Socket StartConnect(uint16_t port) {
        Socket client(net::OpenTcpSocket());
        EXPECT_TRUE(client.Valid());
        EXPECT_TRUE(net::SetNonBlocking(client.Get()));
        net::ConnectStatus status = net::Connect(client.Get(), Loopback(port));
        EXPECT_NE(status, net::ConnectStatus::kFailed) << net::LastSocketError();
        return client;
    }

    // Connects client to server through the listener and the poller.
    void Connect(Socket* client, Socket* server) {
        Socket listener = OpenListener();
        *client = StartConnect(LocalPort(listener));
        ASSERT_TRUE(WaitFor(*poller, listener.Get(), Poller::kRead).readable);
        *server = Socket(net::Accept(listener.Get(), nullptr));
        ASSERT_TRUE(server->Valid()) << net::LastSocketError();
        Poller::Ready connected = WaitFor(*poller, client->Get(), Poller::kWrite);
        ASSERT_TRUE(connected.writable);
        ASSERT_EQ(net::ConnectResult(client->Get()), 0);
    }

    std::unique_ptr<Poller> poller;
};

TEST_F(QDNetSockets, AcceptsConnectsAndCarriesBytesBothWays) {
    Socket listener = OpenListener();
    // Nothing waits yet: a non-blocking accept says so instead of waiting.
    EXPECT_FALSE(Socket(net::Accept(listener.Get(), nullptr)).Valid());
    EXPECT_TRUE(net::IsWouldBlock(net::LastSocketError()));

    Socket client = StartConnect(LocalPort(listener));
    ASSERT_TRUE(WaitFor(*poller, listener.Get(), Poller::kRead).readable);
    SockAddr peer{};
    Socket server(net::Accept(listener.Get(), &peer));
    ASSERT_TRUE(server.Valid()) << net::LastSocketError();
    EXPECT_EQ(net::AddressText(peer), "127.0.0.1");
    EXPECT_EQ(net::PortOf(peer), LocalPort(client));
    ASSERT_TRUE(WaitFor(*poller, client.Get(), Poller::kWrite).writable);
    EXPECT_EQ(net::ConnectResult(client.Get()), 0);

    // The accepted socket is non-blocking although nothing made it so.
    char buffer[16];
    EXPECT_EQ(net::Recv(server.Get(), buffer, sizeof buffer), -1);
    EXPECT_TRUE(net::IsWouldBlock(net::LastSocketError()));

    ASSERT_EQ(net::Send(client.Get(), "ping", 4), 4);
    ASSERT_TRUE(WaitFor(*poller, server.Get(), Poller::kRead).readable);
    ASSERT_EQ(net::Recv(server.Get(), buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");

    ASSERT_EQ(net::Send(server.Get(), "pong!", 5), 5);
    ASSERT_TRUE(WaitFor(*poller, client.Get(), Poller::kRead).readable);
    ASSERT_EQ(net::Recv(client.Get(), buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "pong!");
}

TEST_F(QDNetSockets, ARefusedConnectIsAnErrorNotAConnection) {
    // A bound socket that does not listen holds the port, so that nothing
    // else can listen there meanwhile, and refuses connections.
    Socket holder(net::OpenTcpSocket());
    ASSERT_TRUE(net::Bind(holder.Get(), Loopback(0)));
    Socket client(net::OpenTcpSocket());
    ASSERT_TRUE(net::SetNonBlocking(client.Get()));
    net::ConnectStatus status = net::Connect(client.Get(), Loopback(LocalPort(holder)));
    ASSERT_NE(status, net::ConnectStatus::kConnected);
    if (status == net::ConnectStatus::kInProgress) {
        Poller::Ready done = WaitFor(*poller, client.Get(), Poller::kWrite);
        ASSERT_TRUE(done.writable || done.error);
        EXPECT_NE(net::ConnectResult(client.Get()), 0);
    }
    EXPECT_EQ(net::Send(client.Get(), "x", 1), -1);
}

TEST_F(QDNetSockets, AnOrderlyCloseReadsAsZeroAndLaterSendsFailWithoutASignal) {
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(Connect(&client, &server));
    server.Reset();
    ASSERT_TRUE(WaitFor(*poller, client.Get(), Poller::kRead).readable);
    char buffer[16];
    EXPECT_EQ(net::Recv(client.Get(), buffer, sizeof buffer), 0);

    // The first sends may still be taken; the closed peer answers them with
    // a reset, after which each send fails. Were a signal raised for one,
    // the test program would end here.
    int failures = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (failures < 3 && std::chrono::steady_clock::now() < deadline) {
        if (net::Send(client.Get(), "data", 4) >= 0) {
            WaitFor(*poller, client.Get(), 0);
            continue;
        }
        ++failures;
        int error = net::LastSocketError();
        EXPECT_NE(net::ClassifyError(error), net::SocketErrorKind::kWouldBlock) << error;
    }
    EXPECT_EQ(failures, 3);
}

TEST_F(QDNetSockets, APeerThatResetsTheConnectionIsReportedAsReset) {
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(Connect(&client, &server));
    // Closing with bytes unread makes the system reset the connection.
    ASSERT_EQ(net::Send(client.Get(), "unread", 6), 6);
    ASSERT_TRUE(WaitFor(*poller, server.Get(), Poller::kRead).readable);
    server.Reset();

    Poller::Ready ready = WaitFor(*poller, client.Get(), Poller::kRead);
    ASSERT_TRUE(ready.readable || ready.error);
    char buffer[16];
    long n = net::Recv(client.Get(), buffer, sizeof buffer);
    int error = net::LastSocketError();
    if (n == 0) {
        // Wine's receive ends the connection quietly instead; its next
        // send tells the reset.
        n = net::Send(client.Get(), "x", 1);
        error = net::LastSocketError();
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(net::ClassifyError(error), net::SocketErrorKind::kConnReset) << error;
}

TEST_F(QDNetSockets, AClosedListenersPortCanBeListenedOnAgainAtOnceButNotTwice) {
    Socket listener = OpenListener();
    const uint16_t port = LocalPort(listener);
    Socket client = StartConnect(port);
    ASSERT_TRUE(WaitFor(*poller, listener.Get(), Poller::kRead).readable);
    Socket server(net::Accept(listener.Get(), nullptr));
    ASSERT_TRUE(server.Valid());
    // The listener's side closes first, so its connection lingers on the port.
    server.Reset();
    ASSERT_TRUE(WaitFor(*poller, client.Get(), Poller::kRead).readable);
    listener.Reset();
    client.Reset();

    Socket again(net::OpenTcpSocket());
    ASSERT_TRUE(net::SetReuseAddress(again.Get()));
    ASSERT_TRUE(net::Bind(again.Get(), Loopback(port))) << net::LastSocketError();
    ASSERT_TRUE(net::Listen(again.Get(), 5));

    Socket intruder(net::OpenTcpSocket());
    ASSERT_TRUE(net::SetReuseAddress(intruder.Get()));
    EXPECT_FALSE(net::Bind(intruder.Get(), Loopback(port)));
}

TEST_F(QDNetSockets, ADatagramLongerThanTheBufferIsReportedTruncated) {
    Socket receiver(net::OpenUdpSocket());
    Socket sender(net::OpenUdpSocket());
    ASSERT_TRUE(net::Bind(receiver.Get(), Loopback(0)));
    ASSERT_TRUE(net::Bind(sender.Get(), Loopback(0)));
    std::vector<uint8_t> large(2000);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<uint8_t>(i % 251);
    const std::vector<uint8_t> small(100, 0x5A);
    const SockAddr to = Loopback(LocalPort(receiver));
    ASSERT_EQ(net::SendTo(sender.Get(), large.data(), large.size(), to), 2000);
    ASSERT_EQ(net::SendTo(sender.Get(), small.data(), small.size(), to), 100);

    struct Expected {
        long length;
        bool truncated;
        uint8_t first;
        uint8_t last;
    } expected[] = {{1400, true, 0, 144}, {100, false, 0x5A, 0x5A}};
    for (const Expected& e : expected) {
        ASSERT_EQ(net::WaitReadable(receiver.Get(), 10000), 1);
        std::vector<uint8_t> buffer(1400);
        SockAddr from{};
        bool truncated = !e.truncated;
        ASSERT_EQ(net::RecvFrom(receiver.Get(), buffer.data(), buffer.size(), &from, &truncated), e.length);
        EXPECT_EQ(truncated, e.truncated);
        EXPECT_EQ(buffer[0], e.first);
        EXPECT_EQ(buffer[static_cast<std::size_t>(e.length) - 1], e.last);
        EXPECT_EQ(net::PortOf(from), LocalPort(sender));
    }
}

} // namespace
