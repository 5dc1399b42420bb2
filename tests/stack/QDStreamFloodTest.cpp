// Floods over TCP: devices that the host refuses and that then leave,
// peers that connect and never speak, and a process out of descriptors.
// The instance must give back every descriptor it no longer needs, keep
// serving registered devices, and idle while it can accept nobody.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/QDTrace.h"
#include "stack/ConnUserTestSupport.h"
#include "stack/StackProbe.h"
#include "stack/StreamTableSupport.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace qds::stack::test {
namespace {

// Open descriptors of this process; -1 where the system does not tell them.
// (Wine keeps a process's sockets in its server, so no count of the
// process's own shows them.)
int OpenDescriptors() {
#if defined(__linux__)
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n - 1; // the iterator's own
#else
    return -1;
#endif
}

class StreamFlood : public ConnUserStack {
protected:
    // Devices whose id starts with R are refused, all others accepted; so
    // are keep-alives, unless refuseKeepAlives.
    void Start(uint32_t mode, bool refuseKeepAlives = false) {
        ConnUserStack::Start(mode, 60000, 3, 5000);
        events.SetAnswer([refuseKeepAlives](QD_EventRecord& record) -> uint32_t {
            if (record.head.eventClass == QD_EVENT_REGISTER_REQUEST) {
                return static_cast<uint32_t>(record.registerRequest.deviceId[0] == 'R' ? QD_RESULT_REFUSED
                                                                                       : QD_RESULT_OK);
            }
            return record.head.eventClass == QD_EVENT_KEEPALIVE && refuseKeepAlives ? 1u : 0u;
        });
    }

    // Refused at the register request, or accepted and refused at a
    // keep-alive: either way a device that leaves takes its descriptor
    // with it, and the instance still serves a device afterwards. Over TCP
    // a socket kept after its peer has gone shows in the system's table as
    // well, which sees the sockets of a process whose descriptors cannot
    // be counted; a datagram device has no socket of its own to show there.
    void RefuseDevicesThatLeave(uint32_t mode) {
        Start(mode, true);
        const int before = OpenDescriptors();
        const bool readsTable = mode == kTcp && StreamsLeftOpenAt(port) >= 0;
        if (before < 0 && mode == kTcp && !readsTable) {
            GTEST_SKIP() << "this system tells neither a process's open descriptors nor its TCP connections";
        }
        for (int i = 0; i < 300; ++i) {
            const bool atKeepAlive = i % 2 == 1;
            const std::string id = (atKeepAlive ? "K" : "R") + std::to_string(i);
            if (mode == kTcp) {
                StreamLink device = ConnectTo(port);
                const uint32_t token = RegisterOnStream(device, id, atKeepAlive ? 200u : 801u);
                if (atKeepAlive) device.Send(DeviceKeepAlive(2, token));
            } else {
                ScriptedPeer device;
                device.SendTo(port, DeviceRegisterRequest(id));
                Bytes reply = device.Receive();
                ASSERT_GE(reply.size(), 32u);
                EXPECT_EQ(WordAt(reply, 28) >> 16, atKeepAlive ? 200u : 801u);
                if (atKeepAlive) device.SendTo(port, DeviceKeepAlive(2, WordAt(reply, 24)));
            }
            ASSERT_FALSE(HasFailure()) << id;
        }
        if (readsTable) {
            EXPECT_TRUE(Eventually([&] { return StreamsLeftOpenAt(port) == 0; }))
                << StreamsLeftOpenAt(port) << " streams left open after their peers had gone";
        }
        if (before >= 0) {
            EXPECT_TRUE(Eventually([&] { return OpenDescriptors() == before; }))
                << OpenDescriptors() - before << " descriptors left";
        }
        if (mode == kTcp) {
            StreamLink late = ConnectTo(port);
            RegisterOnStream(late, "A1", 200);
        } else {
            ScriptedPeer late;
            late.SendTo(port, DeviceRegisterRequest("A1"));
            EXPECT_EQ(WordAt(late.Receive(), 28) >> 16, 200u);
        }
    }
};

TEST_F(StreamFlood, RefusedDevicesThatLeaveHoldNoDescriptor) {
    RefuseDevicesThatLeave(kTcp);
}

TEST_F(StreamFlood, RefusedDatagramDevicesLeaveNothingBehind) {
    RefuseDevicesThatLeave(kUdp);
}

// Peers that connect and never speak, or are refused and stay, cannot take
// every descriptor: beyond the bound the oldest go, and a registered
// device's stream is never one.
TEST_F(StreamFlood, SilentConnectionsAreBoundedAndSpareRegisteredDevices) {
    Start(kTcp);
    StreamLink device = ConnectTo(port);
    const uint32_t token = RegisterOnStream(device, "A1", 200);
    const int before = OpenDescriptors();

    constexpr int kSilent = static_cast<int>(CQDStack::kMaxUnownedStreams) + 64;
    std::vector<StreamLink> silent;
    for (int i = 1; i <= kSilent; ++i) {
        silent.push_back(ConnectTo(port));
        if (i % 2 == 0) RegisterOnStream(silent.back(), "R" + std::to_string(i), 801);
        // This process holds the peers' ends and the instance at most the
        // bound. Waiting for each accept also keeps the listener's backlog
        // from overflowing.
        const int held = std::min(i, static_cast<int>(CQDStack::kMaxUnownedStreams));
        if (before >= 0) {
            ASSERT_TRUE(Eventually([&] { return OpenDescriptors() == before + i + held; }))
                << i << ": " << OpenDescriptors() - before - i;
        }
    }
    EXPECT_TRUE(silent.front().Ended());

    device.Send(DeviceKeepAlive(2, token));
    EXPECT_EQ(device.Read(), Message(0x35340204, 2, 0, 200, ""));
    // The newest silent peer may still register.
    RegisterOnStream(silent.back(), "A2", 200);
}

// Peers whose register requests end without a registration, each on a
// stream of its own that it keeps: however a request ends, the stream goes
// back to the instance and counts against the bound, so the instance holds
// at most the bound of them, a registered device is never among them, and a
// new device registers.
TEST_F(StreamFlood, RegisterRequestsThatEndWithoutARegistrationGiveTheirStreamsBack) {
    Start(kTcp);
    events.SetAnswer([](QD_EventRecord& record) -> uint32_t {
        if (record.head.eventClass != QD_EVENT_REGISTER_REQUEST) return 0;
        switch (record.registerRequest.deviceId[0]) {
            case 'R':
                return static_cast<uint32_t>(QD_RESULT_REFUSED);
            case 'T':
                throw std::runtime_error("host failed");
            default:
                return 0;
        }
    });
    StreamLink device = ConnectTo(port);
    const uint32_t token = RegisterOnStream(device, "A1", 200);

    // A request whose first block decodes alone and whose whole does not.
    auto damaged = [](const std::string& id) {
        Bytes first = DeviceRegisterRequest(id);
        first[30] = 2;
        first[31] = 1;
        Bytes second = Message(0x34350201, 1, 0, 0, "<");
        second[30] = 2;
        second[31] = 2;
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    const struct {
        const char* way;
        char id;
        bool whole;
    } ways[] = {
        {"its whole message damaged", 'D', false},
        {"the host's callback threw", 'T', true},
        {"the host refused", 'R', true},
    };
    constexpr int kPeers = static_cast<int>(CQDStack::kMaxUnownedStreams) + 144;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        std::vector<StreamLink> peers;
        for (int i = 0; i < kPeers; ++i) {
            peers.push_back(ConnectTo(port));
            const std::string id = way.id + std::to_string(i);
            peers.back().Send(way.whole ? DeviceRegisterRequest(id) : damaged(id));
            const uint16_t peerPort = peers.back().LocalPort();
            ASSERT_TRUE(Eventually([&] {
                return CQDStackProbe::Unowned(stack, CQDStackProbe::SocketOfPeer(stack, peerPort));
            })) << i
                << ": the request's stream was not given back";
        }
        // Beside them: A1, and the last row's newcomer if its end is still on its way.
        const std::size_t listed = CQDStackProbe::ListedSockets(stack);
        RecordProperty(std::string("listed_streams_") + way.id, std::to_string(listed));
        EXPECT_LE(listed, CQDStack::kMaxUnownedStreams + 2);
        device.Send(DeviceKeepAlive(2, token));
        EXPECT_EQ(device.Read(), Message(0x35340204, 2, 0, 200, ""));
        StreamLink late = ConnectTo(port);
        RegisterOnStream(late, std::string("B") + way.id, 200);
    }
}

// A peer that sends time queries and never reads their answers, registered
// or not: the instance holds a few megabytes for it at most, then closes its
// stream (a registered device's host hears that it is gone), while another
// device goes on being answered.
class StreamFloodMute : public StreamFlood, public ::testing::WithParamInterface<bool> {};

TEST_P(StreamFloodMute, APeerThatNeverReadsIsCutOffAndGrowsTheInstanceLittle) {
    const bool registered = GetParam();
    Start(kTcp);
    StreamLink other = ConnectTo(port);
    const uint32_t token = RegisterOnStream(other, "A1", 200);
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, nullptr));
    StreamLink mute = ConnectTo(port, 4096);
    SeenEvent m1{};
    if (registered) {
        RegisterOnStream(mute, "M1", 200);
        ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &m1));
    }
    const LogSince log;
    const uint32_t blocksBefore = stack.m_MsgBuf.Total();
    const Bytes query = Message(0x34350103, 9, 0, 0,
                                std::string(kXml) + "<qd_msg><header/><content><TimeValue>" + std::string(64, 'A') +
                                    "</TimeValue></content></qd_msg>");
    int sent = 0;
    uint32_t cseq = 10;
    while (sent < 60000 && mute.TrySend(query)) {
        if (++sent % 2000 == 0) {
            other.Send(DeviceKeepAlive(++cseq, token));
            ASSERT_EQ(other.Read(), Message(0x35340204, cseq, 0, 200, "")) << "after " << sent << " queries";
        }
    }
    EXPECT_TRUE(mute.ReadsToEnd());
    const std::size_t grown = std::size_t{stack.m_MsgBuf.Total() - blocksBefore} * sizeof(QDDataBlock);
    RecordProperty("queries_sent", std::to_string(sent));
    RecordProperty("pool_growth_bytes", std::to_string(grown));
    EXPECT_LT(grown, std::size_t{16} << 20);
    EXPECT_EQ(log.Count("CQDStack::SendTcpBlock() : peer reads nothing, connection closed. ip=127.0.0.1 port=" +
                        std::to_string(mute.LocalPort()) + " queued="),
              1u);
    if (registered) {
        SeenEvent lost{};
        ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &lost, static_cast<uint32_t>(QD_CONNECTION_DISCONNECTED)));
        EXPECT_EQ(lost.connId, m1.connId);
    }
    other.Send(DeviceKeepAlive(++cseq, token));
    EXPECT_EQ(other.Read(), Message(0x35340204, cseq, 0, 200, ""));
}

INSTANTIATE_TEST_SUITE_P(Peers, StreamFloodMute, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& registered) {
                             return registered.param ? std::string("Registered") : std::string("Unregistered");
                         });

#if defined(__linux__)
// Fills this process's descriptor table, under a lowered limit, until
// Release (or its end).
class DescriptorFill {
public:
    DescriptorFill() {
        getrlimit(RLIMIT_NOFILE, &m_limit);
        rlimit lowered = m_limit;
        lowered.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 64);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY))
            m_fds.push_back(fd);
    }
    ~DescriptorFill() { Release(); }
    DescriptorFill(const DescriptorFill&) = delete;
    DescriptorFill& operator=(const DescriptorFill&) = delete;

    void Release() {
        for (int fd : m_fds)
            close(fd);
        m_fds.clear();
        setrlimit(RLIMIT_NOFILE, &m_limit);
    }

private:
    rlimit m_limit{};
    std::vector<int> m_fds;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

#endif

// With no descriptor left the instance cannot accept: it idles, logs a
// little, and serves the waiting device once descriptors free up.
TEST_F(StreamFlood, OutOfDescriptorsTheListenerRestsAndServesAfterwards) {
#if !defined(__linux__)
    GTEST_SKIP() << "a Windows process has no descriptor limit to lower: sockets are bounded by memory only";
#else
    Start(kTcp);
    net::Socket socket(net::OpenTcpSocket());
    net::SockAddr to{};
    net::MakeSockAddr("127.0.0.1", port, &to);
    // Reading the log takes a descriptor: it is read after the fill.
    const LogSince log;
    DescriptorFill fill;
    ASSERT_EQ(open("/dev/null", O_RDONLY), -1);
    // The connection waits in the listener's backlog.
    ASSERT_EQ(net::Connect(socket.Get(), to), net::ConnectStatus::kConnected);
    StreamLink device(socket.Release());
    device.Send(DeviceRegisterRequest("A1"));

    const double cpuBefore = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpu = CpuSeconds() - cpuBefore;
    EXPECT_EQ(events.Count(QD_EVENT_REGISTER_REQUEST), 0u);
    fill.Release();
    const std::size_t logged = log.Bytes();
    RecordProperty("cpu_ms_in_2s", std::to_string(static_cast<int>(cpu * 1000)));
    RecordProperty("log_bytes_in_2s", std::to_string(logged));
    EXPECT_LT(cpu, 0.2);
    EXPECT_LT(logged, 1024u * 1024u);

    Bytes reply = device.Read();
    ASSERT_GE(reply.size(), 32u);
    EXPECT_EQ(reply[29], 200);
#endif
}

} // namespace
} // namespace qds::stack::test
