#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stack/QDStack.h"
#include "stack/StackProbe.h"

namespace {

class StackLists : public ::testing::Test {
protected:
    // A block of a message with the given cseq, block count and index, from
    // the given sender port.
    QDDataBlock* Block(uint32_t cseq, uint8_t count, uint8_t index, uint16_t senderPort = 5000, uint32_t length = 40) {
        QDDataBlock* block = stack.m_MsgBuf.GetBlock();
        std::memset(block->m_data, 0, 32);
        block->m_data[8] = 0x34;
        block->m_data[9] = 0x35;
        block->m_data[10] = 1;
        block->m_data[11] = 9;
        block->m_data[23] = static_cast<uint8_t>(cseq);
        block->m_data[30] = count;
        block->m_data[31] = index;
        block->m_nLength = length;
        block->m_sock = 7;
        qds::platform::MakeSockAddr("127.0.0.1", senderPort, &block->m_peerAddr);
        return block;
    }

    // The block indexes of the next complete message, or empty.
    std::vector<int> Next() {
        std::vector<int> indexes;
        QDDataBlock* head = stack.GetRecvData();
        for (QDDataBlock* b = head; b != nullptr; b = b->m_pNext)
            indexes.push_back(b->m_data[31]);
        if (head != nullptr) stack.m_MsgBuf.FreeBlock(head);
        return indexes;
    }

    CQDStack stack{1};
};

TEST_F(StackLists, JoinsBlocksInIndexOrderAndHandsOnOnlyWholeMessages) {
    EXPECT_TRUE(stack.AddDataRecv(Block(1, 3, 3)));
    EXPECT_TRUE(stack.AddDataRecv(Block(1, 3, 1)));
    EXPECT_TRUE(Next().empty());
    EXPECT_FALSE(stack.AddDataRecv(Block(1, 3, 1))); // a second copy is refused
    EXPECT_TRUE(stack.AddDataRecv(Block(1, 3, 2)));
    EXPECT_EQ(Next(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(Next().empty());
}

TEST_F(StackLists, NeverJoinsBlocksOfDifferentSenders) {
    stack.AddDataRecv(Block(2, 2, 1, 5000));
    stack.AddDataRecv(Block(2, 2, 2, 5001)); // same header, another sender
    EXPECT_TRUE(Next().empty());
    stack.AddDataRecv(Block(2, 2, 2, 5000));
    EXPECT_EQ(Next(), (std::vector<int>{1, 2}));
}

TEST_F(StackLists, ShortBlocksAndImpossibleIndexes) {
    // Shorter than a header: a message of its own, for routing to report.
    EXPECT_TRUE(stack.AddDataRecv(Block(3, 2, 1, 5000, 31)));
    EXPECT_EQ(Next().size(), 1u);
    EXPECT_FALSE(stack.AddDataRecv(Block(3, 2, 3))); // index beyond the count
    EXPECT_FALSE(stack.AddDataRecv(Block(3, 5, 0))); // indexes count from 1
    EXPECT_TRUE(Next().empty());
    EXPECT_EQ(CQDStackProbe::IncompleteBlocks(stack), 0u);
    EXPECT_EQ(stack.m_MsgBuf.Total(), stack.m_MsgBuf.Left());
}

TEST_F(StackLists, IncompleteMessagesAgeOutAndMakeRoomOldestFirst) {
    stack.AddDataRecv(Block(4, 2, 1));
    CQDStackProbe::AgeAll(stack, CQDStack::kIncompleteTimeoutMs + 1);
    stack.AddDataRecv(Block(5, 2, 1));
    stack.AgeIncomplete();
    EXPECT_EQ(CQDStackProbe::IncompleteBlocks(stack), 1u);
    stack.AddDataRecv(Block(4, 2, 2)); // its first block is gone
    EXPECT_TRUE(Next().empty());

    const uint32_t before = stack.m_MsgBuf.Total() - stack.m_MsgBuf.Left();
    for (uint32_t i = 0; i < CQDStack::kMaxIncompleteBlocks + 10; ++i) {
        stack.AddDataRecv(Block(6, 2, 1, static_cast<uint16_t>(10000 + i)));
    }
    EXPECT_EQ(CQDStackProbe::IncompleteBlocks(stack), CQDStack::kMaxIncompleteBlocks);
    // The oldest went back to the pool: nothing piles up.
    EXPECT_LE(stack.m_MsgBuf.Total() - stack.m_MsgBuf.Left(), before + CQDStack::kMaxIncompleteBlocks + 2);
    // The newest are still there and complete when their second block comes.
    stack.AddDataRecv(Block(6, 2, 2, static_cast<uint16_t>(10000 + CQDStack::kMaxIncompleteBlocks + 9)));
    EXPECT_EQ(Next(), (std::vector<int>{1, 2}));
}

TEST_F(StackLists, SendListKeepsTheOrderOfEachSocket) {
    auto queued = [&](uint8_t tag, qds::platform::SocketHandle socket) {
        QDDataBlock* block = stack.m_MsgBuf.GetBlock();
        block->m_data[0] = tag;
        block->m_sock = socket;
        return block;
    };
    stack.AddDataSend(queued(1, 10));
    stack.AddDataSend(queued(2, 11));
    stack.AddDataSend(queued(3, 10));
    stack.AddDataSendToHead(queued(4, 10));
    EXPECT_TRUE(stack.HasQueuedSend(10));
    std::vector<int> order;
    while (QDDataBlock* block = stack.GetSendDataBySock(10)) {
        order.push_back(block->m_data[0]);
        stack.m_MsgBuf.FreeBlock(block);
    }
    EXPECT_EQ(order, (std::vector<int>{4, 1, 3}));
    EXPECT_FALSE(stack.HasQueuedSend(10));
    stack.DropQueuedSend(11);
    EXPECT_FALSE(stack.HasQueuedSend(11));
    EXPECT_EQ(stack.m_MsgBuf.Total(), stack.m_MsgBuf.Left());
}

} // namespace
