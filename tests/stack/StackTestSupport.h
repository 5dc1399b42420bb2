// A running stack instance on loopback, the events its callback receives,
// and a scripted device that speaks literal bytes to it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QDGeneral.h"
#include "base/QDTrace.h"
#include "platform/QDNet.h"
#include "stack/QDStack.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QDS_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QDS_TEST_SANITIZED 1
#endif

namespace qds::stack::test {

namespace net = qds::platform;

using Bytes = std::vector<uint8_t>;

#if defined(QDS_TEST_SANITIZED)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#if defined(QDS_TEST_SANITIZED) || defined(_WIN32)
// Sanitizers and the Windows layer are many times slower per datagram:
// tests that load the stack do less there.
inline constexpr bool kSlowRun = true;
#else
inline constexpr bool kSlowRun = false;
#endif

// One event as the callback saw it.
struct SeenEvent {
    uint32_t instanceId;
    uint32_t connId;
    uint32_t seq;
    QD_EventRecord record;
};

// Collects the events of one instance. The answer for each event comes
// from a rule the test sets; the default accepts everything.
class EventLog {
public:
    static uint32_t Callback(uint32_t instanceId, uint32_t connId, uint32_t seq, QD_EventRecord* record,
                             void* context) {
        return static_cast<EventLog*>(context)->Take(instanceId, connId, seq, record);
    }

    // answer(event) gives the callback's result and may write into the record.
    void SetAnswer(std::function<uint32_t(QD_EventRecord&)> answer) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_answer = std::move(answer);
    }

    // watch(event) sees every event as it arrives, on the instance's thread,
    // before the answer rule; a fixture's check of what all its events share.
    void SetWatch(std::function<void(const SeenEvent&)> watch) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_watch = std::move(watch);
    }

    // Events of this class are answered and watched but not kept: a flood
    // of them does not grow the log.
    void Forget(uint32_t eventClass) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_forgotten = eventClass;
    }

    // The next event of this class (and kind, unless kind is ~0u), waiting
    // up to 10 s; earlier events of other classes stay queued.
    bool Wait(uint32_t eventClass, SeenEvent* out, uint32_t kind = ~0u) {
        std::unique_lock<std::mutex> hold(m_lock);
        auto match = [&] {
            for (auto it = m_events.begin(); it != m_events.end(); ++it) {
                if (it->record.head.eventClass == eventClass && (kind == ~0u || it->record.head.kind == kind)) {
                    if (out != nullptr) *out = *it;
                    m_events.erase(it);
                    return true;
                }
            }
            return false;
        };
        return m_wake.wait_for(hold, std::chrono::seconds(10), match);
    }

    std::size_t Count() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events.size();
    }

    // Events of this class (and kind, unless kind is ~0u) still queued.
    std::size_t Count(uint32_t eventClass, uint32_t kind = ~0u) {
        std::lock_guard<std::mutex> hold(m_lock);
        return static_cast<std::size_t>(std::count_if(m_events.begin(), m_events.end(), [&](const SeenEvent& e) {
            return e.record.head.eventClass == eventClass && (kind == ~0u || e.record.head.kind == kind);
        }));
    }

private:
    uint32_t Take(uint32_t instanceId, uint32_t connId, uint32_t seq, QD_EventRecord* record) {
        std::function<uint32_t(QD_EventRecord&)> answer;
        std::function<void(const SeenEvent&)> watch;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            answer = m_answer;
            watch = m_watch;
        }
        if (watch) watch(SeenEvent{instanceId, connId, seq, *record});
        uint32_t result = answer ? answer(*record) : 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (record->head.eventClass == m_forgotten) return result;
            m_events.push_back(SeenEvent{instanceId, connId, seq, *record});
        }
        m_wake.notify_all();
        return result;
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<SeenEvent> m_events;
    std::function<uint32_t(QD_EventRecord&)> m_answer;
    std::function<void(const SeenEvent&)> m_watch;
    uint32_t m_forgotten = ~0u; // no class
};

// A 32-byte header followed by a body, as devices send them.
inline Bytes Message(uint32_t code, uint32_t cseq, uint32_t token, uint16_t status, const std::string& body) {
    Bytes bytes(32, 0);
    bytes[0] = 0xEE;
    bytes[3] = 0x28;
    auto put = [&](std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    put(4, static_cast<uint32_t>(body.size()));
    put(8, code);
    put(20, cseq);
    put(24, token);
    bytes[28] = static_cast<uint8_t>(status >> 8);
    bytes[29] = static_cast<uint8_t>(status);
    bytes.resize(32 + body.size());
    std::copy(body.begin(), body.end(), bytes.begin() + 32);
    return bytes;
}

inline uint32_t WordAt(const Bytes& bytes, std::size_t at) {
    return bytes.size() < at + 4 ? 0
                                 : (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                                       (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
}

inline std::string BodyOf(const Bytes& bytes) {
    return bytes.size() <= 32 ? std::string() : std::string(bytes.begin() + 32, bytes.end());
}

// What the log holds now.
inline std::string CurrentLogText() {
    std::ifstream in(CQDTrace::Instance()->CurrentFileName(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The log written from now on, across a renewal of the file.
class LogSince {
public:
    LogSince() : m_file(CQDTrace::Instance()->CurrentFileName()) {
        std::ifstream log(m_file, std::ios::binary | std::ios::ate);
        m_begin = log ? static_cast<std::size_t>(log.tellg()) : 0;
    }

    std::string Text() const {
        std::string lines = Read(m_file, m_begin);
        if (const std::string current = CQDTrace::Instance()->CurrentFileName(); current != m_file) {
            lines += Read(current, 0);
        }
        return lines;
    }

    std::size_t Bytes() const { return Text().size(); }

    // How often the text stands in it.
    std::size_t Count(const std::string& text) const {
        const std::string lines = Text();
        std::size_t n = 0;
        for (std::size_t at = lines.find(text); at != std::string::npos; at = lines.find(text, at + text.size()))
            ++n;
        return n;
    }

private:
    static std::string Read(const std::string& file, std::size_t from) {
        std::ifstream in(file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_file;
    std::size_t m_begin = 0;
};

// Waits up to 10 s for a state that the instance's threads reach after
// the event that the test saw.
template <class Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One end of a TCP connection, reading whole messages.
class StreamLink {
public:
    StreamLink() = default;
    explicit StreamLink(net::SocketHandle socket) : m_socket(socket) {}

    bool Valid() const { return m_socket.Valid(); }
    uint16_t LocalPort() const {
        net::SockAddr local{};
        return net::LocalAddress(m_socket.Get(), &local) ? net::PortOf(local) : 0;
    }

    void Send(const Bytes& bytes) {
        EXPECT_EQ(net::Send(m_socket.Get(), bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    }

    // Whether the whole message went out: false once the other end has
    // closed the stream.
    bool TrySend(const Bytes& bytes) {
        return net::Send(m_socket.Get(), bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
    }

    // Whether the other end closed (or reset) the stream within 10 s;
    // whatever it sent before is read and dropped.
    bool ReadsToEnd() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        uint8_t bytes[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            if (net::WaitReadable(m_socket.Get(), 100) != 1) continue;
            long got = net::Recv(m_socket.Get(), bytes, sizeof bytes);
            if (got == 0 || (got < 0 && !net::IsWouldBlock(net::LastSocketError()))) return true;
        }
        return false;
    }

    // The next message: its header and the body its header announces; empty
    // when none came whole within timeoutMs or the stream ended. What came
    // of a message that is not whole yet waits for the next read, so that a
    // short wait never costs the stream its framing. Nothing is read beyond
    // the message.
    Bytes Read(int timeoutMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!ReadUpTo(32, deadline)) return {};
        if (!ReadUpTo(32 + WordAt(m_partial, 4), deadline)) return {};
        return std::exchange(m_partial, {});
    }

    // Whether the other end closed the stream within 10 s, with nothing
    // more sent on it.
    bool Ended() {
        uint8_t byte = 0;
        if (net::WaitReadable(m_socket.Get(), 10000) != 1) return false;
        return net::Recv(m_socket.Get(), &byte, 1) == 0;
    }

    void Close() { m_socket.Reset(); }
    // Ends the stream and keeps the descriptor, so that its number is not
    // free for the instance's next accept.
    void HangUp() { net::ShutdownBoth(m_socket.Get()); }

private:
    // Whether the message read so far holds n bytes by the deadline.
    bool ReadUpTo(std::size_t n, std::chrono::steady_clock::time_point deadline) {
        std::size_t filled = m_partial.size();
        if (filled >= n) return true;
        m_partial.resize(n);
        while (filled < n && std::chrono::steady_clock::now() < deadline) {
            if (net::WaitReadable(m_socket.Get(), 100) != 1) continue;
            long got = net::Recv(m_socket.Get(), m_partial.data() + filled, n - filled);
            if (got == 0 || (got < 0 && !net::IsWouldBlock(net::LastSocketError()))) break;
            if (got > 0) filled += static_cast<std::size_t>(got);
        }
        m_partial.resize(filled);
        return filled == n;
    }

    net::Socket m_socket;
    Bytes m_partial; // the message being read
};

// A device's TCP connection to the instance from a socket it opened
// before (to keep that number from the instance's next accept).
inline StreamLink ConnectWith(net::Socket socket, uint16_t port) {
    net::SockAddr to{};
    net::MakeSockAddr("127.0.0.1", port, &to);
    EXPECT_EQ(net::Connect(socket.Get(), to), net::ConnectStatus::kConnected);
    return StreamLink(socket.Release());
}

// A device's TCP connection to the instance; a receive buffer of
// receiveBytes (the system's default for 0) makes a slow reader.
inline StreamLink ConnectTo(uint16_t port, int receiveBytes = 0) {
    net::Socket socket(net::OpenTcpSocket());
    if (receiveBytes > 0) {
        EXPECT_TRUE(net::SetBufferSizes(socket.Get(), receiveBytes, 0));
    }
    return ConnectWith(std::move(socket), port);
}

// A device on loopback, in the instance's transport: a UDP socket of its
// own, or a TCP connection to the instance that it opens at its first send.
// Over TCP each Receive reads one block as its header frames it, and a send
// of part of a message is sent as it stands.
class ScriptedPeer {
public:
    // Over UDP it is bound to a loopback address of its own choosing,
    // 127.0.0.1 unless it is to speak from another address.
    explicit ScriptedPeer(uint32_t transport = CQDGeneral::kTransportUdp, int receiveBytes = 0,
                          const char* address = "127.0.0.1")
        : m_tcp(transport == CQDGeneral::kTransportTcp), m_receiveBytes(receiveBytes) {
        // The socket layer counts its users: a peer made before the fixture
        // starts it needs it already.
        net::StartSockets();
        if (m_tcp) return;
        m_socket.Reset(net::OpenUdpSocket());
        if (receiveBytes > 0) {
            EXPECT_TRUE(net::SetBufferSizes(m_socket.Get(), receiveBytes, 0));
        } else {
            // A message of the most blocks arrives in one burst.
            net::SetBufferSizes(m_socket.Get(), 4 << 20, 0);
        }
        net::SockAddr local{};
        net::MakeSockAddr(address, 0, &local);
        EXPECT_TRUE(net::Bind(m_socket.Get(), local));
        EXPECT_TRUE(net::LocalAddress(m_socket.Get(), &local));
        m_port = net::PortOf(local);
    }

    // The device's own port; over TCP, 0 until the first send.
    uint16_t Port() const { return m_port; }

    void SendTo(uint16_t port, const Bytes& datagram) {
        if (m_tcp) {
            if (!m_stream.Valid()) {
                m_stream = ConnectTo(port, m_receiveBytes);
                m_port = m_stream.LocalPort();
                net::MakeSockAddr("127.0.0.1", port, &m_from);
            }
            m_stream.Send(datagram);
            return;
        }
        net::SockAddr to{};
        net::MakeSockAddr("127.0.0.1", port, &to);
        EXPECT_EQ(net::SendTo(m_socket.Get(), datagram.data(), datagram.size(), to),
                  static_cast<long>(datagram.size()));
    }

    // The next datagram or block, or empty after timeoutMs.
    Bytes Receive(int timeoutMs = 10000) {
        if (m_tcp) return m_stream.Read(timeoutMs);
        Bytes data(2048);
        if (net::WaitReadable(m_socket.Get(), timeoutMs) != 1) return {};
        long n = net::RecvFrom(m_socket.Get(), data.data(), data.size(), &m_from);
        data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return data;
    }

    // The next message; one of several blocks comes back as one datagram of
    // its first header and whole body, so that it compares with Message().
    Bytes ReceiveWhole() {
        Bytes first = Receive();
        if (first.size() < 32 || first[30] <= 1) return first;
        Bytes whole = first;
        for (int i = 1; i < first[30]; ++i) {
            Bytes next = Receive();
            EXPECT_EQ(next.size() >= 32 ? next[31] : 0, i + 1);
            if (next.size() > 32) whole.insert(whole.end(), next.begin() + 32, next.end());
        }
        const std::size_t body = whole.size() - 32;
        for (int i = 0; i < 4; ++i)
            whole[4 + i] = static_cast<uint8_t>(body >> (24 - 8 * i));
        whole[30] = whole[31] = 0;
        return whole;
    }

    // Over TCP: whether the instance closed the stream (see
    // StreamLink::Ended); the next send then opens a new one.
    bool StreamEnded() {
        if (!m_tcp || !m_stream.Ended()) return false;
        m_stream.Close();
        return true;
    }

    // Where the last datagram came from; over TCP, the instance's port.
    uint16_t FromPort() const { return net::PortOf(m_from); }

    ~ScriptedPeer() {
        m_stream.Close();
        m_socket.Reset();
        net::StopSockets();
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

private:
    bool m_tcp;
    int m_receiveBytes;
    net::Socket m_socket;
    StreamLink m_stream;
    uint16_t m_port = 0;
    net::SockAddr m_from{};
};

// Both transports, for the fixtures whose tests run over each, and their
// names in the tests' names.
inline const auto kTransports = ::testing::Values(CQDGeneral::kTransportUdp, CQDGeneral::kTransportTcp);
inline std::string TransportName(const ::testing::TestParamInfo<uint32_t>& mode) {
    return mode.param == CQDGeneral::kTransportTcp ? "Tcp" : "Udp";
}

// Where, from `from` on, `log` holds a whole line of that level ("Error",
// "Info") whose text is `text`; npos when none does.
inline std::size_t FindLogLine(const std::string& log, const char* level, const std::string& text,
                               std::size_t from = 0) {
    const std::string tail = " " + text + "\n"; // after the source line's number
    const std::string head = std::string("] ") + level + ":";
    for (std::size_t at = log.find(tail, from); at != std::string::npos; at = log.find(tail, at + 1)) {
        const std::size_t start = log.rfind('\n', at) + 1; // 0 when the line is the first
        const std::size_t prefix = log.find("] ", start);
        if (prefix < at && log.compare(prefix, head.size(), head) == 0) return at;
    }
    return std::string::npos;
}

// Whether the log holds these lines of that level, from `from` on, in this
// order.
inline ::testing::AssertionResult LogHasInOrder(const char* level, const std::vector<std::string>& lines,
                                                std::size_t from) {
    const std::string log = CurrentLogText();
    std::size_t at = from;
    for (const std::string& line : lines) {
        at = FindLogLine(log, level, line, at);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "no " << level << " line \"" << line << "\" in order in:\n"
                                                 << log.substr(std::min(log.size(), from));
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// The register record of a registrar "S0" that registers to another
// registrar, "S1", on that loopback port.
inline QD_RegisterInfo RegistrarToRegistrar(uint16_t port) {
    QD_RegisterInfo info{};
    info.uaType = QD_ROLE_QDS;
    std::strcpy(info.deviceId, "S0");
    info.peerRole = QD_ROLE_QDS;
    std::strcpy(info.peerAddress, "127.0.0.1");
    std::strcpy(info.peerDeviceId, "S1");
    info.peerPort = port;
    return info;
}

// A stack instance listening on a port of the system's choice in the
// fixture's transport, with its events in `events`.
class RunningStack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(qds::platform::StartSockets(), 0);
        stack.SetTransportMode(transport);
        QD_LocalInfo info{};
        info.callback = &EventLog::Callback;
        info.userContext = &events;
        info.listenPort = 0;
        info.clientPortBase = 0;
        ASSERT_EQ(stack.InitStack(&info), 0u);
        port = stack.BoundPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        stack.UnInitStack();
        qds::platform::StopSockets();
    }

    // Registers the peer as a device of this role and device id with the
    // host accepting; gives the connection id and the session token.
    void RegisterPeer(ScriptedPeer& peer, uint8_t role, const char* deviceId, uint32_t* connId, uint32_t* token) {
        const std::string body = std::string("<?xml version=\"1.0\" ?><qd_msg><header/><content><ua-type>") +
                                 std::to_string(role) + "</ua-type><device-id>" + deviceId +
                                 "</device-id><mac-address>00:11:22:33:44:55</mac-address></content></qd_msg>";
        peer.SendTo(port, Message(uint32_t{role} << 24 | 0x35u << 16 | 0x0201u, 1, 0, 0, body));
        SeenEvent request{};
        ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, &request));
        Bytes reply = peer.Receive();
        ASSERT_GE(reply.size(), 32u);
        ASSERT_EQ(reply[29], 200);
        *token = WordAt(reply, 24);
        SeenEvent result{};
        ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &result));
        *connId = result.connId;
    }

    // Set before SetUp; the peers of a test over TCP speak it too.
    uint32_t transport = CQDGeneral::kTransportUdp;
    EventLog events;
    CQDStack stack{1};
    uint16_t port = 0;
};

// A registrar made through the exported functions, its requests timing out
// after 200 ms, with a console "C1" registered to it: a scripted peer.
class ExportedRegistrar : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QD_InitStack(), 0u);
        QD_LocalInfo info{};
        info.callback = &EventLog::Callback;
        info.userContext = &events;
        ASSERT_EQ(QD_CreateInstance(&info, &instance), 0u);
        port = CQDGeneral::Instance()->Find(instance)->BoundPort();
        QD_KeepAliveInfo settings{5000, 3, 200};
        ASSERT_EQ(QD_SetKeepAliveInfo(instance, &settings), 0u);
        ASSERT_TRUE(RegisterConsole("C1", &connId));
    }
    void TearDown() override {
        QD_ReleaseInstance(instance);
        QD_CleanupStack();
    }

    // The device registers as a console under this id; true when the
    // registrar answered 200 and the host heard of it.
    bool RegisterConsole(const char* deviceId, uint32_t* outConnId, int waitMs = 10000) {
        const std::string body = std::string(
                                     "<?xml version=\"1.0\" ?><qd_msg><header/><content><ua-type>54"
                                     "</ua-type><device-id>") +
                                 deviceId + "</device-id><mac-address>aa</mac-address></content></qd_msg>";
        device.SendTo(port, Message(0x36350201, 1, 0, 0, body));
        Bytes reply = device.Receive(waitMs);
        if (reply.size() < 32 || reply[29] != 200) return false;
        token = WordAt(reply, 24);
        SeenEvent accepted{};
        if (!events.Wait(QD_EVENT_REGISTER_REQUEST, nullptr)) return false;
        if (!events.Wait(QD_EVENT_REGISTER_RESULT, &accepted)) return false;
        *outConnId = accepted.connId;
        return true;
    }

    EventLog events;
    ScriptedPeer device;
    uint32_t instance = 0;
    uint32_t connId = 0;
    uint32_t token = 0; // the session token the last device registered was given
    uint16_t port = 0;
};

} // namespace qds::stack::test
