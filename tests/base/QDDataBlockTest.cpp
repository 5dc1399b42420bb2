#include "base/QDDataBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using qds::AppendToBlockChain;
using qds::BlockChain;
using qds::FinishBlockChain;

std::vector<QDDataBlock*> Blocks(QDDataBlock* first) {
    std::vector<QDDataBlock*> blocks;
    for (QDDataBlock* block = first; block != nullptr; block = block->m_pNext)
        blocks.push_back(block);
    return blocks;
}

uint32_t BodyField(const QDDataBlock& block) {
    const uint8_t* p = block.m_data + 4;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

std::vector<uint8_t> Body(std::size_t n) {
    std::vector<uint8_t> body(n);
    for (std::size_t i = 0; i < n; ++i)
        body[i] = static_cast<uint8_t>(i * 31 + 7);
    return body;
}

void ExpectResetState(const QDDataBlock& block) {
    EXPECT_EQ(block.m_nLength, 0u);
    EXPECT_EQ(block.m_nSendOffset, 0u);
    EXPECT_EQ(block.m_sock, 0xFFFFFFFFFFFFFFFFull);
    const qds::platform::SockAddr zero{};
    EXPECT_EQ(std::memcmp(&block.m_peerAddr, &zero, sizeof zero), 0);
    EXPECT_EQ(block.m_pNext, nullptr);
}

class QDDataBlockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pool.Init()); }

    // A message as a header writer leaves it: header bytes 0x40 + i, body
    // length 0, and bytes 30 and 31 set to marks that a single block keeps.
    QDDataBlock* Message() {
        QDDataBlock* block = pool.GetBlock();
        for (uint8_t i = 0; i < 32; ++i)
            block->m_data[i] = static_cast<uint8_t>(0x40 + i);
        std::memset(block->m_data + 4, 0, 4);
        block->m_data[30] = 0x5A;
        block->m_data[31] = 0xA5;
        block->m_nLength = 32;
        return block;
    }

    CQDMsgBuf pool;
};

TEST_F(QDDataBlockTest, PoolStartsWith16AndGrowsBy4) {
    EXPECT_EQ(pool.Total(), 16u);
    EXPECT_EQ(pool.Left(), 16u);

    std::vector<QDDataBlock*> taken;
    for (int i = 0; i < 17; ++i) {
        QDDataBlock* block = pool.GetBlock();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->m_pOwner, &pool);
        ExpectResetState(*block);
        for (QDDataBlock* other : taken)
            EXPECT_NE(other, block);
        taken.push_back(block);
    }
    EXPECT_EQ(pool.Total(), 20u);
    EXPECT_EQ(pool.Left(), 3u);

    for (QDDataBlock* block : taken)
        EXPECT_EQ(pool.FreeBlock(block), 1u);
    EXPECT_EQ(pool.Total(), 20u);
    EXPECT_EQ(pool.Left(), 20u);
}

TEST_F(QDDataBlockTest, FreeingAChainResetsEveryBlockKeepsDataAndQueuesAtTheBack) {
    QDDataBlock* a = pool.GetBlock();
    QDDataBlock* b = pool.GetBlock();
    QDDataBlock* c = pool.GetBlock();
    a->m_pNext = b;
    b->m_pNext = c;
    for (QDDataBlock* block : {a, b, c}) {
        std::memset(block->m_data, 0xC3, sizeof block->m_data);
        block->m_nLength = 700;
        block->m_nSendOffset = 100;
        block->m_sock = 9;
        block->m_peerAddr.portBE = 0x1234;
    }
    EXPECT_EQ(pool.Left(), 13u);

    EXPECT_EQ(pool.FreeBlock(nullptr), 0u);
    EXPECT_EQ(pool.Left(), 13u);
    EXPECT_EQ(pool.FreeBlock(a), 1u);
    EXPECT_EQ(pool.Left(), 16u);
    EXPECT_EQ(pool.Total(), 16u);
    for (QDDataBlock* block : {a, b, c}) {
        ExpectResetState(*block);
        EXPECT_EQ(block->m_pOwner, nullptr);
        for (uint8_t byte : block->m_data)
            ASSERT_EQ(byte, 0xC3);
    }

    // The 13 blocks that rested longer come out first, then a, b, c in turn.
    std::vector<QDDataBlock*> taken;
    for (int i = 0; i < 13; ++i)
        taken.push_back(pool.GetBlock());
    for (QDDataBlock* block : taken)
        EXPECT_TRUE(block != a && block != b && block != c);
    EXPECT_EQ(pool.GetBlock(), a);
    EXPECT_EQ(pool.GetBlock(), b);
    EXPECT_EQ(pool.GetBlock(), c);
    EXPECT_EQ(pool.Total(), 16u);
    EXPECT_EQ(pool.Left(), 0u);
}

TEST_F(QDDataBlockTest, UnInitFreesOnlyTheRestingBlocks) {
    QDDataBlock* a = pool.GetBlock();
    QDDataBlock* b = pool.GetBlock();
    a->m_pNext = b;
    EXPECT_TRUE(pool.UnInit());
    EXPECT_EQ(pool.Total(), 2u);
    EXPECT_EQ(pool.Left(), 2u);
    // The blocks in flight are still good and come back to the pool.
    EXPECT_EQ(pool.FreeBlock(a), 1u);
    EXPECT_EQ(pool.GetBlock(), a);
    EXPECT_EQ(pool.GetBlock(), b);
}

struct ChainCase {
    const char* name;
    std::vector<uint32_t> pieces; // body bytes per append call
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> bodyFields;
};

TEST_F(QDDataBlockTest, AppendAndFinishCutTheBodyIntoBlocks) {
    const ChainCase cases[] = {
        {"header only", {}, {32}, {0}},
        {"exact fill", {1368}, {1400}, {1368}},
        {"exact fill in two calls", {1000, 368}, {1400}, {1368}},
        {"one byte over in a second call", {1368, 1}, {1400, 33}, {1368, 1}},
        {"one byte over", {1369}, {1400, 33}, {1368, 1}},
        {"two full blocks", {2736}, {1400, 1400}, {1368, 1368}},
        {"3000 bytes", {3000}, {1400, 1400, 296}, {1368, 1368, 264}},
        {"3000 bytes in pieces", {1, 1500, 0, 1499}, {1400, 1400, 296}, {1368, 1368, 264}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t total = 0;
        for (uint32_t piece : c.pieces)
            total += piece;
        const std::vector<uint8_t> body = Body(total);

        BlockChain chain(pool, Message());
        uint32_t at = 0;
        for (uint32_t piece : c.pieces) {
            ASSERT_EQ(AppendToBlockChain(chain.Get(), body.data() + at, piece), 0);
            at += piece;
        }
        ASSERT_EQ(FinishBlockChain(chain.Get()), 0);

        const std::vector<QDDataBlock*> blocks = Blocks(chain.Get());
        ASSERT_EQ(blocks.size(), c.lengths.size());
        EXPECT_EQ(pool.Left(), 16u - blocks.size());
        std::vector<uint8_t> carried;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const QDDataBlock& block = *blocks[i];
            EXPECT_EQ(block.m_nLength, c.lengths[i]);
            EXPECT_EQ(BodyField(block), c.bodyFields[i]);
            EXPECT_EQ(block.m_pOwner, &pool);
            for (uint8_t j = 0; j < 30; ++j) {
                if (j < 4 || j > 7) {
                    EXPECT_EQ(block.m_data[j], 0x40 + j) << "block " << i << " byte " << int{j};
                }
            }
            if (blocks.size() == 1) {
                EXPECT_EQ(block.m_data[30], 0x5A);
                EXPECT_EQ(block.m_data[31], 0xA5);
            } else {
                EXPECT_EQ(block.m_data[30], blocks.size());
                EXPECT_EQ(block.m_data[31], i + 1);
            }
            carried.insert(carried.end(), block.m_data + 32, block.m_data + block.m_nLength);
        }
        EXPECT_EQ(carried, body);
    }
    EXPECT_EQ(pool.Left(), 16u);
}

TEST_F(QDDataBlockTest, AChainHoldsAtMost255Blocks) {
    const std::vector<uint8_t> body = Body(255 * 1368 + 1);

    BlockChain full(pool, Message());
    ASSERT_EQ(AppendToBlockChain(full.Get(), body.data(), 255 * 1368), 0);
    ASSERT_EQ(FinishBlockChain(full.Get()), 0);
    std::vector<QDDataBlock*> blocks = Blocks(full.Get());
    ASSERT_EQ(blocks.size(), 255u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i]->m_nLength, 1400u);
        ASSERT_EQ(BodyField(*blocks[i]), 1368u);
        ASSERT_EQ(blocks[i]->m_data[30], 255);
        ASSERT_EQ(blocks[i]->m_data[31], i + 1);
    }

    // A full chain takes no byte more and stays as it was.
    const uint32_t left = pool.Left();
    EXPECT_LT(AppendToBlockChain(full.Get(), body.data(), 1), 0);
    EXPECT_EQ(Blocks(full.Get()).size(), 255u);
    EXPECT_EQ(blocks.back()->m_nLength, 1400u);
    EXPECT_EQ(blocks.back()->m_pNext, nullptr);
    EXPECT_EQ(pool.Left(), left);

    // A body one byte too long is refused whole.
    BlockChain tooLong(pool, Message());
    EXPECT_LT(AppendToBlockChain(tooLong.Get(), body.data(), 255 * 1368 + 1), 0);
    EXPECT_EQ(tooLong.Get()->m_nLength, 32u);
    EXPECT_EQ(tooLong.Get()->m_pNext, nullptr);
    EXPECT_EQ(pool.Left(), left - 1);

    // A chain of 256 built by hand is never stamped with a wrapped count.
    blocks.back()->m_pNext = tooLong.Release();
    EXPECT_LT(FinishBlockChain(full.Get()), 0);
    for (QDDataBlock* block : Blocks(full.Get())) {
        ASSERT_EQ(block->m_data[30], block == blocks.back()->m_pNext ? 0x5A : 255);
    }
}

TEST_F(QDDataBlockTest, AppendWithoutAPoolLeavesTheBlockAsItWas) {
    QDDataBlock block{};
    block.m_nLength = 1380;
    EXPECT_LT(AppendToBlockChain(&block, Body(100).data(), 100), 0);
    EXPECT_EQ(block.m_nLength, 1380u);
    EXPECT_EQ(block.m_pNext, nullptr);
    // What fits the block needs no pool.
    EXPECT_EQ(AppendToBlockChain(&block, Body(20).data(), 20), 0);
    EXPECT_EQ(block.m_nLength, 1400u);

    EXPECT_LT(AppendToBlockChain(nullptr, Body(1).data(), 1), 0);
    EXPECT_EQ(FinishBlockChain(nullptr), 0);
}

TEST_F(QDDataBlockTest, BlockChainReturnsItsBlocksOnce) {
    {
        BlockChain chain = BlockChain::Take(pool);
        ASSERT_TRUE(chain);
        chain.Get()->m_nLength = 32;
        ASSERT_EQ(AppendToBlockChain(chain.Get(), Body(3000).data(), 3000), 0);
        EXPECT_EQ(pool.Left(), 13u);

        BlockChain moved = std::move(chain);
        EXPECT_FALSE(chain);
        BlockChain other = BlockChain::Take(pool);
        EXPECT_EQ(pool.Left(), 12u);
        other = std::move(moved); // other's own block goes back now
        EXPECT_EQ(pool.Left(), 13u);
    }
    EXPECT_EQ(pool.Left(), 16u);

    QDDataBlock* released = BlockChain::Take(pool).Release();
    EXPECT_EQ(pool.Left(), 15u);
    EXPECT_EQ(pool.FreeBlock(released), 1u);
    EXPECT_EQ(pool.Left(), 16u);
    EXPECT_EQ(pool.Total(), 16u);
}

TEST_F(QDDataBlockTest, ThreadsShareThePoolWithoutLosingOrSharingBlocks) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<bool> failed{false};
    std::atomic<bool> done{false};

    std::thread watcher([&] {
        while (!done.load()) {
            if (pool.Left() > pool.Total()) failed = true;
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // A chain of one to three blocks, each marked as this holder's.
                QDDataBlock* first = nullptr;
                const int count = 1 + round % 3;
                for (int i = 0; i < count; ++i) {
                    QDDataBlock* block = pool.GetBlock();
                    if (block == nullptr) {
                        failed = true;
                        break;
                    }
                    std::memset(block->m_data, t, 64);
                    block->m_pNext = first;
                    first = block;
                }
                std::this_thread::yield();
                for (QDDataBlock* block = first; block != nullptr; block = block->m_pNext) {
                    for (int i = 0; i < 64; ++i) {
                        if (block->m_data[i] != t) failed = true;
                    }
                }
                pool.FreeBlock(first);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    done = true;
    watcher.join();

    EXPECT_FALSE(failed.load());
    EXPECT_EQ(pool.Total(), pool.Left());
    // At most 24 blocks are in flight at once, so the pool grows past 24
    // only when a count is lost.
    EXPECT_LE(pool.Total(), 24u);
}

} // namespace
