// One peer sends chains of the most blocks a message may have while the
// host's callback keeps the receive thread busy. What waits for the receive
// thread is bounded in blocks, not only in messages: the instance stops
// reading once that much waits, grows by a few megabytes at most, loses
// nothing it holds, and serves a new device as soon as the host returns.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "stack/ConnUserTestSupport.h"
#include "stack/StackProbe.h"

namespace qds::stack::test {
namespace {

constexpr int kChains = kSlowRun ? 200 : 2000;
constexpr std::size_t kMaxGrowth = std::size_t{64} << 20;

// One chain of 255 blocks of a door unlock request from a device that has
// not registered, each block full: its cseq tells it from the others.
class Chain {
public:
    Chain() {
        for (uint32_t index = 1; index <= QDDataBlock::kMaxBlocks; ++index) {
            Bytes block = Message(0x34350301, 0, 0, 0, std::string(QDDataBlock::kBodyPerBlock, 'x'));
            block[30] = QDDataBlock::kMaxBlocks;
            block[31] = static_cast<uint8_t>(index);
            m_blocks.push_back(block);
        }
    }
    const std::vector<Bytes>& Numbered(uint32_t cseq) {
        for (Bytes& block : m_blocks) {
            for (int i = 0; i < 4; ++i)
                block[20 + i] = static_cast<uint8_t>(cseq >> (24 - 8 * i));
        }
        return m_blocks;
    }

private:
    std::vector<Bytes> m_blocks;
};

class ChainFlood : public ConnUserStack, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        Start(GetParam(), 60000, 3, 5000);
        events.SetAnswer([this](QD_EventRecord& record) -> uint32_t {
            if (record.head.eventClass == QD_EVENT_REGISTER_REQUEST &&
                std::string(record.registerRequest.deviceId) == "HOLD") {
                gate.Enter();
            }
            return 0;
        });
    }

    std::size_t Growth(uint32_t blocksBefore) {
        return std::size_t{stack.m_MsgBuf.Total() - blocksBefore} * sizeof(QDDataBlock);
    }

    Gate gate;
};

TEST_P(ChainFlood, ChainsOfTheMostBlocksWaitBoundedWhileTheHostIsBusy) {
    const bool tcp = GetParam() == kTcp;
    ScriptedPeer holder(GetParam());
    holder.SendTo(port, DeviceRegisterRequest("HOLD"));
    ASSERT_TRUE(gate.WaitEntered());
    const uint32_t blocksBefore = stack.m_MsgBuf.Total();

    // Over a stream the peer is held back once the instance stops reading,
    // so it sends from a thread of its own and goes on once the host returns.
    std::atomic<int> sent{0};
    std::thread flood([&] {
        Chain chain;
        if (tcp) {
            StreamLink stream = ConnectTo(port);
            Bytes whole;
            for (int n = 1; n <= kChains; ++n) {
                whole.clear();
                for (const Bytes& block : chain.Numbered(static_cast<uint32_t>(n)))
                    whole.insert(whole.end(), block.begin(), block.end());
                if (!stream.TrySend(whole)) return;
                sent.store(n);
            }
            return;
        }
        ScriptedPeer peer;
        for (int n = 1; n <= kChains; ++n) {
            for (const Bytes& block : chain.Numbered(static_cast<uint32_t>(n)))
                peer.SendTo(port, block);
            sent.store(n);
        }
    });
    // The instance reads until that many blocks wait, and then nothing
    // while the host holds the receive thread.
    if (!tcp) flood.join();
    EXPECT_TRUE(Eventually([&] { return !stack.HasRecvRoom() || sent.load() == kChains; }));
    const std::size_t waiting = CQDStackProbe::WaitingBlocks(stack);
    EXPECT_LT(waiting, CQDStack::kMaxCompleteBlocks + QDDataBlock::kMaxBlocks);
    const std::size_t heldGrowth = Growth(blocksBefore);
    RecordProperty("pool_growth_while_held_bytes", std::to_string(heldGrowth));
    EXPECT_LT(heldGrowth, kMaxGrowth);

    gate.Open();
    EXPECT_EQ(WordAt(holder.Receive(), 28) >> 16, 200u);
    // A new device is answered at once, over a stream while the flood goes on.
    ScriptedPeer late(GetParam());
    late.SendTo(port, DeviceRegisterRequest("B1"));
    const Bytes answer = late.Receive(1000);
    ASSERT_GE(answer.size(), 32u) << "not answered within a second";
    EXPECT_EQ(WordAt(answer, 28) >> 16, 200u);
    if (tcp) {
        flood.join();
        EXPECT_EQ(sent.load(), kChains);
    }
    const std::size_t growth = Growth(blocksBefore);
    RecordProperty("pool_growth_bytes", std::to_string(growth));
    EXPECT_LT(growth, kMaxGrowth);
}

INSTANTIATE_TEST_SUITE_P(Transports, ChainFlood, kTransports, TransportName);

} // namespace
} // namespace qds::stack::test
