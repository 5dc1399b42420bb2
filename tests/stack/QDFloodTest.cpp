// Bounded floods on loopback against a running instance: garbage, fragments
// that never complete and register requests of ever new devices that the
// host refuses. The process must stay small, its log must stay small, the
// instance must still answer afterwards, and its release must return.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "base/QDTrace.h"
#include "stack/ConnUserTestSupport.h"

namespace qds::stack::test {
namespace {

constexpr int kScale = kSlowRun ? 10 : 1;
constexpr int kGarbage = 20000 / kScale;
constexpr int kFragments = 20000 / kScale;
constexpr int kRefusedDevices = 100000 / kScale;
// Datagrams sent before the peer waits for the instance to catch up: few
// enough that no socket buffer overflows on the way. A stream loses
// nothing, and each wait on it costs a delayed acknowledgement.
constexpr int kBatch = 32;
constexpr int kStreamBatch = 1024;
constexpr std::size_t kMaxGrowthKb = 32 * 1024;
// Bad messages that may write at most this much log, in any run.
constexpr int kBadMessages = 60000;
constexpr std::size_t kMaxLogBytes = 1024 * 1024;

// Resident memory in KB; 0 where the system does not tell it.
std::size_t ResidentKb() {
#if defined(__linux__)
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    }
#endif
    return 0;
}

// A host that refuses every device and only counts what it hears, so that
// the host itself does not grow with the flood.
struct RefusingHost {
    static uint32_t Callback(uint32_t, uint32_t, uint32_t, QD_EventRecord* record, void* context) {
        auto* host = static_cast<RefusingHost*>(context);
        if (record->head.eventClass == QD_EVENT_REGISTER_REQUEST) {
            host->registerRequests.fetch_add(1);
            return static_cast<uint32_t>(QD_RESULT_REFUSED);
        }
        host->otherEvents.fetch_add(1);
        return 0;
    }
    std::atomic<int> registerRequests{0};
    std::atomic<int> otherEvents{0};
};

// Any length up to a block, any bytes, half of them behind a header's start
// mark. On a stream each message is framed by its header's length.
class Garbage {
public:
    Bytes operator()(int i, bool framed) {
        Bytes message(1 + Next() % QDDataBlock::kBlockSize);
        for (uint8_t& byte : message)
            byte = static_cast<uint8_t>(Next());
        if (i % 2 == 0) message[0] = 0xEE;
        if (framed) {
            if (message.size() < 32) message.resize(32);
            const auto body = static_cast<uint32_t>(message.size() - 32);
            for (int at = 0; at < 4; ++at)
                message[4 + at] = static_cast<uint8_t>(body >> (24 - 8 * at));
        }
        return message;
    }

private:
    uint32_t Next() {
        m_seed = m_seed * 1103515245u + 12345u;
        return m_seed >> 8;
    }
    uint32_t m_seed = 12345;
};

class Flood : public ::testing::Test {
protected:
    void SetUp() override { Start(CQDGeneral::kTransportUdp); }
    void TearDown() override {
        peer.reset();
        stack.UnInitStack();
        qds::platform::StopSockets();
    }

    // Starts the instance in this transport, and a peer that speaks it.
    void Start(uint32_t mode) {
        ASSERT_EQ(qds::platform::StartSockets(), 0);
        tcp = mode == CQDGeneral::kTransportTcp;
        stack.SetTransportMode(mode);
        QD_LocalInfo info{};
        info.callback = &RefusingHost::Callback;
        info.userContext = &host;
        info.listenPort = 0;
        info.clientPortBase = 0;
        ASSERT_EQ(stack.InitStack(&info), 0u);
        port = stack.BoundPort();
        ASSERT_NE(port, 0);
        peer.emplace(mode);
    }

    // Asks the time with this cseq and reads until its answer comes: the
    // instance has then routed everything this peer sent before.
    bool Answers(uint32_t cseq) {
        static const std::string kQuery =
            "<?xml version=\"1.0\" ?><qd_msg><header/><content><TimeValue>"
            "GwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA</TimeValue></content></qd_msg>";
        peer->SendTo(port, Message(0x34350103, cseq, 0, 0, kQuery));
        for (;;) {
            Bytes reply = peer->Receive();
            if (reply.empty()) return false;
            if (WordAt(reply, 8) == 0x35340104u && WordAt(reply, 20) == cseq) return reply[29] == 200;
        }
    }

    // Sends count messages made by make(i), waiting for the instance after
    // every batch.
    template <class Make>
    void Send(int count, Make&& make) {
        for (int i = 0; i < count; ++i) {
            peer->SendTo(port, make(i));
            if ((i + 1) % (tcp ? kStreamBatch : kBatch) == 0 || i + 1 == count) {
                ASSERT_TRUE(Answers(static_cast<uint32_t>(++marker))) << i;
            }
        }
    }

    RefusingHost host;
    CQDStack stack{1};
    uint16_t port = 0;
    bool tcp = false;
    std::optional<ScriptedPeer> peer;
    int marker = 0;
};

TEST_F(Flood, StaysSmallKeepsAnsweringAndReleases) {
    const std::size_t before = ResidentKb();

    Garbage garbage;
    Send(kGarbage, [&](int i) { return garbage(i, false); });
    ASSERT_FALSE(HasFatalFailure());

    // First blocks of messages that never get their second: each its own
    // message (cseq), as far more blocks than the instance keeps.
    Send(kFragments, [](int i) {
        Bytes block = Message(0x34350309, 1000000u + static_cast<uint32_t>(i), 0, 0, std::string(200, 'x'));
        block[30] = 2;
        block[31] = 1;
        return block;
    });
    ASSERT_FALSE(HasFatalFailure());

    // Register requests, each of a device never seen before.
    Send(kRefusedDevices, [](int i) {
        const std::string body = "<?xml version=\"1.0\" ?><qd_msg><header/><content><ua-type>52</ua-type><device-id>F" +
                                 std::to_string(i) +
                                 "</device-id><mac-address>00:11:22:33:44:55</mac-address></content></qd_msg>";
        return Message(0x34350201, static_cast<uint32_t>(i + 1), 0, 0, body);
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(host.registerRequests.load(), kRefusedDevices);
    EXPECT_LE(stack.ConnectionCount(), CQDStack::kMaxUnacceptedConnections);

    const std::size_t after = ResidentKb();
    if (before != 0 && after != 0) {
        const std::size_t growthKb = after > before ? after - before : 0;
        RecordProperty("resident_growth_kb", std::to_string(growthKb));
        // Under the sanitizers freed memory is held back on purpose.
        if (!kSanitized) {
            EXPECT_LT(growthKb, kMaxGrowthKb);
        }
    }

    EXPECT_TRUE(Answers(0x7FFFFFFFu));
    EXPECT_EQ(stack.UnInitStack(), 0u);
}

class LogFlood : public Flood, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override { Start(GetParam()); }
};

// Each statement writes at most 100 lines a second, and ten a second while
// it is flooded, however many bad messages it meets; the whole flood is
// sent in every run, as the bound is about its count.
TEST_P(LogFlood, BadMessagesWriteUnderAMegabyteOfLog) {
    ASSERT_FALSE(HasFatalFailure());
    const LogSince growth;
    const auto started = std::chrono::steady_clock::now();
    Garbage garbage;
    Send(kBadMessages, [&](int i) { return garbage(i, tcp); });
    ASSERT_FALSE(HasFatalFailure());
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    const std::size_t bytes = growth.Bytes();
    RecordProperty("log_bytes", std::to_string(bytes));
    RecordProperty("flood_ms", std::to_string(ms));
    EXPECT_LT(bytes, kMaxLogBytes) << "in " << ms << " ms";
    EXPECT_TRUE(Answers(0x7FFFFFFFu));
}

INSTANTIATE_TEST_SUITE_P(Transports, LogFlood, kTransports, TransportName);

} // namespace
} // namespace qds::stack::test
