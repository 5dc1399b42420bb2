// Peers send chains of the most blocks a message may have while the host's
// callback keeps the receive thread busy. What waits for the receive thread
// is bounded in blocks, not only in messages: the instance stops reading
// once that much waits, however many streams complete a chain at once,
// grows by a few megabytes at most, loses nothing it holds, and serves a new
// device as soon as the host returns. At the bound on incomplete blocks, a
// block that completes its message is never taken for one that makes room.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "stack/ConnUserTestSupport.h"
#include "stack/StackProbe.h"

namespace qds::stack::test {
namespace {

constexpr int kChains = kSlowRun ? 200 : 2000;
constexpr std::size_t kMaxGrowth = std::size_t{64} << 20;
// Over datagrams the sender waits after this many blocks until the
// instance has read them, so that none is lost to a full socket buffer
// before the instance stops reading by itself. The listening socket's
// 64 KiB hold fewer than 60 datagrams of 1,400 bytes: a step well under
// that leaves room for a slow reader.
constexpr int kPaceBlocks = 16;

// Chains of door unlock requests from a device that has not registered,
// each block full: a message's cseq tells it from the others.
class Chain {
public:
    explicit Chain(uint32_t blocks) {
        for (uint32_t index = 1; index <= blocks; ++index) {
            Bytes block = Message(0x34350301, 0, 0, 0, std::string(QDDataBlock::kBodyPerBlock, 'x'));
            block[30] = static_cast<uint8_t>(blocks);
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

// Messages of one length flood the instance while the host holds the
// receive thread: how many of them wait once the instance stops reading.
struct FloodRow {
    const char* name;
    uint32_t blocks;          // per message
    int messages;             // sent at most: datagrams stop once more than fits has gone
    std::size_t leastWaiting; // messages waiting once reading stops
    std::size_t mostWaiting;
};
const FloodRow kFloodRows[] = {
    // The message bound meets the block bound: every message fits.
    {"TwoBlocks", 2, 5000, CQDStack::kMaxCompleteMessages, CQDStack::kMaxCompleteMessages},
    // The longest chains: 32 fit under the bound, and the one that crosses it.
    {"MostBlocks", QDDataBlock::kMaxBlocks, kChains, 32, 33},
};

// The blocks one after the other, as a stream carries them.
void Append(Bytes& stream, const std::vector<Bytes>& blocks) {
    for (const Bytes& block : blocks)
        stream.insert(stream.end(), block.begin(), block.end());
}

// The host holds the receive thread in its callback to the register
// request of a device "HOLD", so that what the network thread reads waits.
class HeldReceive : public ConnUserStack {
protected:
    void StartHeld(uint32_t mode) {
        Start(mode, 60000, 3, 5000);
        events.SetAnswer([this](QD_EventRecord& record) -> uint32_t {
            if (record.head.eventClass == QD_EVENT_REGISTER_REQUEST &&
                std::string(record.registerRequest.deviceId) == "HOLD") {
                gate.Enter();
            }
            return 0;
        });
    }

    void TearDown() override {
        gate.Open(); // a test that failed while holding it stops at once
        ConnUserStack::TearDown();
    }

    void Hold(ScriptedPeer& holder) {
        holder.SendTo(port, DeviceRegisterRequest("HOLD"));
        ASSERT_TRUE(gate.WaitEntered());
    }

    std::size_t BlocksRead() { return CQDStackProbe::WaitingBlocks(stack) + CQDStackProbe::IncompleteBlocks(stack); }

    // Waits until done() or the instance has stopped reading for want of
    // room, for as long as it goes on reading: a loaded machine may take
    // long to fill the bound, but never stands still below it. False after
    // 10 s in which nothing more was read.
    template <class Done>
    bool UntilFullOr(Done done) {
        std::size_t read = BlocksRead();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (stack.HasRecvRoom() && !done()) {
            const auto now = std::chrono::steady_clock::now();
            if (const std::size_t more = BlocksRead(); more != read) {
                read = more;
                deadline = now + std::chrono::seconds(10);
            } else if (now > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Over datagrams, every kPaceBlocks blocks wait until the instance has
    // read all sent so far; each of them waits or is being joined. Once a
    // block is lost no later wait can end, so the first that fails is the
    // last: the row fails in seconds rather than waiting at every block.
    void SendPaced(ScriptedPeer& peer, const Bytes& block) {
        peer.SendTo(port, block);
        if (!stack.IsTcp() && !m_lost && ++m_blocksSent % kPaceBlocks == 0 &&
            !UntilFullOr([&] { return BlocksRead() >= m_blocksSent; })) {
            m_lost = true;
            ADD_FAILURE() << "a datagram was lost before the instance stopped reading: " << BlocksRead() << " of "
                          << m_blocksSent << " blocks read";
        }
    }

    // A slow sender may take longer than the default to fill the bound;
    // the tear-down opens it whatever happened.
    Gate gate{std::chrono::seconds(120)};

private:
    std::size_t m_blocksSent = 0;
    bool m_lost = false;
};

class ChainFlood : public HeldReceive, public ::testing::WithParamInterface<std::tuple<uint32_t, FloodRow>> {
protected:
    void SetUp() override { StartHeld(std::get<0>(GetParam())); }

    std::size_t Growth(uint32_t blocksBefore) {
        return std::size_t{stack.m_MsgBuf.Total() - blocksBefore} * sizeof(QDDataBlock);
    }
};

TEST_P(ChainFlood, ChainsWaitBoundedWhileTheHostIsBusy) {
    const auto& [mode, row] = GetParam();
    const bool tcp = mode == kTcp;
    ScriptedPeer holder(mode);
    ASSERT_NO_FATAL_FAILURE(Hold(holder));
    const uint32_t blocksBefore = stack.m_MsgBuf.Total();

    // Over a stream the peer is held back once the instance stops reading,
    // so it sends from a thread of its own and goes on once the host returns.
    std::atomic<int> sent{0};
    std::thread flood([&, blocks = row.blocks, messages = row.messages] {
        Chain chain(blocks);
        if (tcp) {
            StreamLink stream = ConnectTo(port);
            Bytes whole;
            for (int n = 1; n <= messages; ++n) {
                whole.clear();
                Append(whole, chain.Numbered(static_cast<uint32_t>(n)));
                if (!stream.TrySend(whole)) return;
                sent.store(n);
            }
            return;
        }
        // Datagrams that come once the instance has stopped reading fill
        // the socket's buffer and are then lost: the sender stops after a
        // whole message more.
        ScriptedPeer peer;
        int sentWhileFull = 0;
        for (int n = 1; n <= messages && sentWhileFull < 2; ++n) {
            for (const Bytes& block : chain.Numbered(static_cast<uint32_t>(n)))
                SendPaced(peer, block);
            sent.store(n);
            if (!stack.HasRecvRoom()) ++sentWhileFull;
        }
    });
    // Every row sends more than fits: the instance reads until its bound
    // is met, and then nothing while the host holds the receive thread
    // (a stream's sender may have put the rest in the system's buffers).
    if (!tcp) flood.join();
    EXPECT_TRUE(UntilFullOr([] { return false; }));
    const std::size_t waiting = CQDStackProbe::WaitingMessages(stack);
    EXPECT_GE(waiting, row.leastWaiting);
    EXPECT_LE(waiting, row.mostWaiting);
    EXPECT_LT(CQDStackProbe::WaitingBlocks(stack), CQDStack::kMaxCompleteBlocks + QDDataBlock::kMaxBlocks);
    const std::size_t heldGrowth = Growth(blocksBefore);
    RecordProperty("pool_growth_while_held_bytes", std::to_string(heldGrowth));
    EXPECT_LT(heldGrowth, kMaxGrowth);

    gate.Open();
    EXPECT_EQ(WordAt(holder.Receive(), 28) >> 16, 200u);
    // A new device is answered at once, over a stream while the flood goes on.
    ScriptedPeer late(mode);
    late.SendTo(port, DeviceRegisterRequest("B1"));
    const Bytes answer = late.Receive(1000);
    ASSERT_GE(answer.size(), 32u) << "not answered within a second";
    EXPECT_EQ(WordAt(answer, 28) >> 16, 200u);
    if (tcp) {
        flood.join();
        EXPECT_EQ(sent.load(), row.messages);
    }
    const std::size_t growth = Growth(blocksBefore);
    RecordProperty("pool_growth_bytes", std::to_string(growth));
    EXPECT_LT(growth, kMaxGrowth);
}

INSTANTIATE_TEST_SUITE_P(TransportsAndLengths, ChainFlood,
                         ::testing::Combine(kTransports, ::testing::ValuesIn(kFloodRows)),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, FloodRow>>& param) {
                             return std::string(std::get<0>(param.param) == CQDGeneral::kTransportTcp ? "Tcp" : "Udp") +
                                    std::get<1>(param.param).name;
                         });

// Streams that each hold a chain of the most blocks but its last block while
// the messages that wait meet the block bound; their last blocks arrive
// while there is no room, so that once there is, every stream completes a
// chain at its next read.
class ChainsAtOnce : public HeldReceive {
protected:
    static constexpr uint32_t kStreams = 4;
    static constexpr uint32_t kFillMessages = 48; // 1 of two blocks, 32 of the most, 15 of two
    void SetUp() override { StartHeld(kTcp); }
};

TEST_F(ChainsAtOnce, EachRoomLetsOneCrossTheBound) {
    ScriptedPeer holder(kTcp);
    ASSERT_NO_FATAL_FAILURE(Hold(holder));
    Chain longest(QDDataBlock::kMaxBlocks);
    Chain shortest(2);
    std::vector<StreamLink> streams;
    std::vector<Bytes> lastBlocks;
    for (uint32_t n = 1; n <= kStreams; ++n) {
        std::vector<Bytes> blocks = longest.Numbered(n);
        lastBlocks.push_back(blocks.back());
        blocks.pop_back();
        Bytes head;
        Append(head, blocks);
        streams.push_back(ConnectTo(port));
        streams.back().Send(head);
    }
    ASSERT_TRUE(Eventually([&] { return CQDStackProbe::IncompleteBlocks(stack) == kStreams * 254; }));

    // The oldest message that waits holds two blocks, the next ones the most.
    Bytes fill;
    Append(fill, shortest.Numbered(1));
    for (uint32_t n = 2; n <= 33; ++n)
        Append(fill, longest.Numbered(n));
    for (uint32_t n = 34; n <= kFillMessages; ++n)
        Append(fill, shortest.Numbered(n));
    StreamLink filler = ConnectTo(port);
    filler.Send(fill);
    ASSERT_TRUE(UntilFullOr([] { return false; }));
    ASSERT_EQ(CQDStackProbe::WaitingBlocks(stack), CQDStack::kMaxCompleteBlocks);
    ASSERT_EQ(CQDStackProbe::WaitingMessages(stack), kFillMessages);

    for (uint32_t n = 0; n < kStreams; ++n)
        streams[n].Send(lastBlocks[n]);
    ASSERT_TRUE(Eventually([&] {
        return std::all_of(streams.begin(), streams.end(), [&](const StreamLink& stream) {
            return net::WaitReadable(CQDStackProbe::SocketOfPeer(stack, stream.LocalPort()), 0) == 1;
        });
    }));
    // Each message taken as the receive thread takes them leaves room for
    // two blocks: one stream's chain crosses the bound by all but two of its
    // blocks, and the other streams are not read until there is room again.
    for (uint32_t left = kStreams; left-- > 0;) {
        qds::BlockChain taken(stack.m_MsgBuf, stack.GetRecvData());
        ASSERT_TRUE(UntilFullOr([] { return false; })) << "no chain completed";
        EXPECT_EQ(CQDStackProbe::WaitingBlocks(stack), CQDStack::kMaxCompleteBlocks - 2 + QDDataBlock::kMaxBlocks);
        EXPECT_EQ(CQDStackProbe::WaitingMessages(stack), kFillMessages);
        ASSERT_EQ(CQDStackProbe::IncompleteBlocks(stack), left * 254) << "streams read in the same pass";
    }
    gate.Open();
    EXPECT_EQ(WordAt(holder.Receive(), 28) >> 16, 200u);
}

// A registered device begins chains and never ends them: it sends the
// first block of each, then the next block of each in turn, and never the
// last. What the incomplete ones hold is bounded in blocks however they
// are sent: filling a few long chains holds no more than beginning many.
class IncompleteChains : public ConnUserStack, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(IncompleteChains, HoldNoMoreThanTheirBlockBound) {
    const bool tcp = GetParam() == kTcp;
    Start(GetParam(), 60000, 3, 5000);
    constexpr uint32_t kShortChains = 40; // 40 x 254 blocks, more than twice the bound
    ScriptedPeer device(GetParam());
    device.SendTo(port, DeviceRegisterRequest("A1"));
    ASSERT_EQ(WordAt(device.Receive(), 28) >> 16, 200u);
    std::vector<std::vector<Bytes>> chains;
    for (uint32_t n = 1; n <= kShortChains + 1; ++n)
        chains.push_back(Chain(QDDataBlock::kMaxBlocks).Numbered(n));
    uint32_t queries = 0;
    // A time query answered means that the instance has read every block
    // sent before it.
    auto readSoFar = [&] {
        device.SendTo(port, DeviceTimeQuery(++queries));
        Bytes answer = device.Receive();
        while (answer.size() >= 32 && WordAt(answer, 8) != kTimeAnswer)
            answer = device.Receive();
        ASSERT_EQ(WordAt(answer, 20), queries);
    };
    int sent = 0;
    for (uint32_t index = 0; index + 1 < QDDataBlock::kMaxBlocks; ++index) {
        for (uint32_t n = 0; n < kShortChains; ++n) {
            device.SendTo(port, chains[n][index]);
            if (!tcp && ++sent % kPaceBlocks == 0) {
                ASSERT_NO_FATAL_FAILURE(readSoFar());
            }
        }
    }
    ASSERT_NO_FATAL_FAILURE(readSoFar());
    const std::size_t held = CQDStackProbe::IncompleteBlocks(stack);
    RecordProperty("incomplete_blocks", std::to_string(held));
    EXPECT_LE(held, CQDStack::kMaxIncompleteBlocks);
    // Each drop takes one message, of fewer than the most blocks.
    EXPECT_GT(held, CQDStack::kMaxIncompleteBlocks - QDDataBlock::kMaxBlocks) << "the blocks were not all read";
    // A whole chain sent in one piece still completes, and the older ones
    // make room for it.
    for (std::size_t i = 0; i < chains.back().size(); ++i) {
        device.SendTo(port, chains.back()[i]);
        if (!tcp && (i + 1) % kPaceBlocks == 0) {
            ASSERT_NO_FATAL_FAILURE(readSoFar());
        }
    }
    ASSERT_NO_FATAL_FAILURE(readSoFar());
    EXPECT_LE(CQDStackProbe::IncompleteBlocks(stack), held);
}

INSTANTIATE_TEST_SUITE_P(Transports, IncompleteChains, kTransports, TransportName);

// A device's messages fill the bound on incomplete blocks exactly, and then
// the last block of one of them comes: that message completes and waits for
// routing whole, and none of the others goes, for none had to.
constexpr uint32_t kLongChains = 16;  // of the most blocks, all sent but the last
constexpr uint32_t kShortChains = 32; // of two blocks, the first sent
static_assert(kLongChains * (QDDataBlock::kMaxBlocks - 1) + kShortChains == CQDStack::kMaxIncompleteBlocks);

struct CompletingRow {
    const char* name;
    uint32_t first; // the cseq of the message completed first; they began in cseq order
};
const CompletingRow kCompletingRows[] = {
    {"Oldest", 1}, // the one that would go first to make room
    {"Newest", kLongChains + kShortChains},
};

class FullIncomplete : public HeldReceive, public ::testing::WithParamInterface<std::tuple<uint32_t, CompletingRow>> {
protected:
    void SetUp() override { StartHeld(std::get<0>(GetParam())); }

    // A message of one block after the blocks sent so far: once it waits,
    // the instance has read them all.
    void Mark(ScriptedPeer& device, uint32_t cseq) {
        SendPaced(device, Chain(1).Numbered(cseq)[0]);
        ASSERT_TRUE(Eventually([&] {
            const auto waiting = CQDStackProbe::WaitingChains(stack);
            return !waiting.empty() && waiting.back().first == cseq;
        }));
    }
};

TEST_P(FullIncomplete, ALastBlockCompletesItsMessage) {
    const auto& [mode, row] = GetParam();
    ScriptedPeer holder(mode);
    ASSERT_NO_FATAL_FAILURE(Hold(holder));
    std::vector<std::vector<Bytes>> messages;
    Chain longest(QDDataBlock::kMaxBlocks);
    Chain shortest(2);
    for (uint32_t cseq = 1; cseq <= kLongChains + kShortChains; ++cseq)
        messages.push_back((cseq <= kLongChains ? longest : shortest).Numbered(cseq));
    ScriptedPeer device(mode);
    for (const std::vector<Bytes>& message : messages) {
        for (std::size_t i = 0; i + 1 < message.size(); ++i)
            SendPaced(device, message[i]);
    }
    ASSERT_TRUE(Eventually([&] { return CQDStackProbe::IncompleteBlocks(stack) == CQDStack::kMaxIncompleteBlocks; }));

    const std::size_t firstBlocks = messages[row.first - 1].size();
    SendPaced(device, messages[row.first - 1].back());
    ASSERT_NO_FATAL_FAILURE(Mark(device, 1001));
    std::vector<std::pair<uint32_t, std::size_t>> whole{{row.first, firstBlocks}, {1001, 1}};
    ASSERT_EQ(CQDStackProbe::WaitingChains(stack), whole);
    ASSERT_EQ(CQDStackProbe::IncompleteBlocks(stack), CQDStack::kMaxIncompleteBlocks - (firstBlocks - 1));

    // Every other message still completes.
    for (uint32_t cseq = 1; cseq <= messages.size(); ++cseq) {
        if (cseq == row.first) continue;
        SendPaced(device, messages[cseq - 1].back());
        whole.emplace_back(cseq, messages[cseq - 1].size());
    }
    ASSERT_NO_FATAL_FAILURE(Mark(device, 1002));
    whole.emplace_back(1002, 1);
    EXPECT_EQ(CQDStackProbe::WaitingChains(stack), whole);
    EXPECT_EQ(CQDStackProbe::IncompleteBlocks(stack), 0u);
}

INSTANTIATE_TEST_SUITE_P(TransportsAndMessages, FullIncomplete,
                         ::testing::Combine(kTransports, ::testing::ValuesIn(kCompletingRows)),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, CompletingRow>>& param) {
                             return std::string(std::get<0>(param.param) == CQDGeneral::kTransportTcp ? "Tcp" : "Udp") +
                                    std::get<1>(param.param).name;
                         });

} // namespace
} // namespace qds::stack::test
