// A stack instance on loopback in either transport with short keep-alive
// and request times, and scripted peers that speak literal bytes to it over
// datagrams or a stream.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "stack/QDConnUser.h"
#include "stack/StackTestSupport.h"

namespace qds::stack::test {

constexpr uint8_t kQdo = 0x34;
constexpr uint8_t kQds = 0x35;
constexpr const char* kXml = "<?xml version=\"1.0\" ?>";

// A registrar's TCP socket on loopback: bound at once, listening when asked.
class StreamListener {
public:
    explicit StreamListener(bool listen = true) {
        net::SockAddr local{};
        net::MakeSockAddr("127.0.0.1", 0, &local);
        net::SetReuseAddress(m_socket.Get());
        EXPECT_TRUE(net::Bind(m_socket.Get(), local));
        EXPECT_TRUE(net::LocalAddress(m_socket.Get(), &local));
        m_port = net::PortOf(local);
        if (listen) Listen();
    }

    uint16_t Port() const { return m_port; }
    void Listen(int backlog = 4) { EXPECT_TRUE(net::Listen(m_socket.Get(), backlog)); }

    // The next connection, or an invalid link after timeoutMs.
    StreamLink Accept(int timeoutMs = 10000) {
        if (net::WaitReadable(m_socket.Get(), timeoutMs) != 1) return StreamLink();
        return StreamLink(net::Accept(m_socket.Get(), nullptr));
    }

private:
    net::Socket m_socket{net::OpenTcpSocket()};
    uint16_t m_port = 0;
};

// Holds the receive thread in the host's callback until the test opens it,
// so that what the network thread does meanwhile waits behind it; or lets
// it through one callback per pass, so that the test decides when it takes
// the next message. The bound lets a test that failed before opening it
// end; a test that opens it in its tear-down as well may hold for longer
// than the default.
class Gate {
public:
    Gate() = default;
    explicit Gate(std::chrono::seconds bound) : m_bound(bound) {}

    // In the callback: waits until opened or given a pass (at most the bound).
    void Enter() {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_entered;
        m_wake.notify_all();
        m_wake.wait_for(hold, m_bound, [&] { return m_open || m_passes > 0; });
        if (!m_open && m_passes > 0) --m_passes;
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_wake.wait_for(hold, std::chrono::seconds(10), [&] { return m_entered > 0; });
    }
    // How many callbacks have come to the gate.
    int Entered() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_entered;
    }
    // Lets one callback through; the gate stays shut for the next.
    void Pass() {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_passes;
        m_wake.notify_all();
    }
    void Open() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_wake.notify_all();
    }

private:
    std::chrono::seconds m_bound{10};
    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_entered = 0;
    int m_passes = 0;
    bool m_open = false;
};

// Opens a gate when the scope that made it ends, however it ends: a check
// that fails while the receive thread is held lets it go at once.
class OpenOnExit {
public:
    explicit OpenOnExit(Gate& gate) : m_gate(gate) {}
    ~OpenOnExit() { m_gate.Open(); }
    OpenOnExit(const OpenOnExit&) = delete;
    OpenOnExit& operator=(const OpenOnExit&) = delete;

private:
    Gate& m_gate;
};

// A device's register request, with a MAC address and no keve-time (the
// instance's keep-alive interval applies).
inline Bytes DeviceRegisterRequest(const std::string& deviceId, uint32_t cseq = 1) {
    return Message(0x34350201, cseq, 0, 0,
                   std::string(kXml) + "<qd_msg><header/><content><ua-type>52</ua-type><device-id>" + deviceId +
                       "</device-id><mac-address>00:11:22:33:44:55</mac-address></content></qd_msg>");
}

inline Bytes DeviceKeepAlive(uint32_t cseq, uint32_t token) {
    return Message(0x34350203, cseq, token, 0, "");
}

// A door station's time query; its answer's code is kTimeAnswer.
inline Bytes DeviceTimeQuery(uint32_t cseq) {
    return Message(0x34350103, cseq, 0, 0,
                   std::string(kXml) + "<qd_msg><header/><content><TimeValue>" + std::string(64, 'A') +
                       "</TimeValue></content></qd_msg>");
}
constexpr uint32_t kTimeAnswer = 0x35340104;

// A device registers over a stream; its token, with the answer's status
// checked.
inline uint32_t RegisterOnStream(StreamLink& device, const std::string& deviceId, uint32_t status) {
    device.Send(DeviceRegisterRequest(deviceId));
    Bytes reply = device.Read();
    EXPECT_EQ(WordAt(reply, 28) >> 16, status) << deviceId;
    return WordAt(reply, 24);
}

class ConnUserStack : public ::testing::Test {
protected:
    static constexpr uint32_t kUdp = 2;
    static constexpr uint32_t kTcp = 1;

    // Starts the instance: keep-alive period and miss limit, request time-out.
    void Start(uint32_t mode, uint32_t keepAliveMs, uint32_t maxMiss, uint32_t requestTimeoutMs) {
        ASSERT_EQ(net::StartSockets(), 0);
        m_started = true;
        stack.SetTransportMode(mode);
        QD_LocalInfo local{};
        local.callback = &EventLog::Callback;
        local.userContext = &events;
        ASSERT_EQ(stack.InitStack(&local), 0u);
        port = stack.BoundPort();
        const QD_KeepAliveInfo timing{keepAliveMs, maxMiss, requestTimeoutMs};
        ASSERT_EQ(stack.SetKeepAliveInfo(&timing), 0u);
    }

    void TearDown() override {
        if (!m_started) return;
        stack.UnInitStack();
        net::StopSockets();
    }

    CQDConnUser* Conn(uint32_t connId) { return stack.FindConnById(connId); }

    // Devices prefix0 .. prefix<count - 1> register from the one socket,
    // each request its device's cseq i + 1 (register requests find their
    // connection by device id, not by sender), in batches that the sockets'
    // buffers hold; every answer has this status.
    void RegisterMany(ScriptedPeer& peer, const std::string& prefix, int count, uint32_t status) {
        constexpr int kBatch = 64;
        for (int first = 0; first < count; first += kBatch) {
            const int end = std::min(count, first + kBatch);
            for (int i = first; i < end; ++i)
                peer.SendTo(port, DeviceRegisterRequest(prefix + std::to_string(i), static_cast<uint32_t>(i + 1)));
            for (int i = first; i < end; ++i)
                ASSERT_EQ(WordAt(peer.Receive(), 28) >> 16, status) << prefix << i;
        }
    }

    bool IsIdle(uint32_t connId) {
        CQDConnUser* conn = Conn(connId);
        return conn != nullptr && conn->m_nStatus.load() == CQDConnUser::kIdle;
    }

    EventLog events;
    CQDStack stack{1};
    uint16_t port = 0;

private:
    bool m_started = false;
};

} // namespace qds::stack::test
