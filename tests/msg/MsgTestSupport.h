// Encoding messages into real block chains and reading bodies back, for
// the message tests. Expected bytes stay literals in the tests themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/QDDataBlock.h"
#include "msg/QDMsg.h"

namespace qds::msg::test {

// A message encoded in the block form.
struct Encoded {
    int32_t result = -1;
    std::vector<std::vector<uint8_t>> blocks; // each block's bytes, header included
    // The 32 header bytes of the first block.
    std::vector<uint8_t> Header() const {
        return blocks.empty() ? std::vector<uint8_t>{}
                              : std::vector<uint8_t>(blocks[0].begin(), blocks[0].begin() + 32);
    }
    // The body bytes of all blocks, joined.
    std::string Body() const {
        std::string body;
        for (const auto& block : blocks)
            body.append(block.begin() + 32, block.end());
        return body;
    }
};

class MsgTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_pool.Init()); }

    Encoded EncodeBlock(CQDMsg& msg) {
        Encoded encoded;
        qds::BlockChain chain = qds::BlockChain::Take(m_pool);
        encoded.result = msg.EncodeToBlock(chain.Get());
        for (QDDataBlock* b = chain.Get(); b != nullptr; b = b->m_pNext) {
            encoded.blocks.emplace_back(b->m_data, b->m_data + b->m_nLength);
        }
        return encoded;
    }

    // Flat form into a buffer of the given capacity: the bytes written, or
    // empty on failure (the result is kept in lastFlat).
    std::vector<uint8_t> EncodeFlat(CQDMsg& msg, uint32_t capacity = 4096) {
        std::vector<uint8_t> buffer(capacity, 0xAB);
        lastFlat = msg.EncodeToBuffer(buffer.data(), capacity);
        if (lastFlat < 0) return {};
        buffer.resize(static_cast<std::size_t>(lastFlat));
        return buffer;
    }

    // A received message: the 32 header bytes with the code and status
    // given, the body cut into blocks as a peer would send it. Bytes 4-7 of
    // block i claim claims[i] body bytes where given, else what it carries.
    int32_t DecodeBlock(CQDMsg& msg, uint32_t code, const std::string& body, uint16_t status = 0,
                        const std::vector<uint32_t>& claims = {}) {
        std::vector<QDDataBlock*> blocks;
        std::size_t offset = 0;
        do {
            QDDataBlock* b = m_pool.GetBlock();
            std::memset(b->m_data, 0, 32);
            b->m_data[0] = 0xEE;
            b->m_data[3] = 0x28;
            for (int i = 0; i < 4; ++i)
                b->m_data[8 + i] = static_cast<uint8_t>(code >> (24 - 8 * i));
            b->m_data[23] = 7; // cseq 7
            b->m_data[28] = static_cast<uint8_t>(status >> 8);
            b->m_data[29] = static_cast<uint8_t>(status);
            std::size_t n = std::min<std::size_t>(body.size() - offset, QDDataBlock::kBodyPerBlock);
            std::memcpy(b->m_data + 32, body.data() + offset, n);
            b->m_nLength = static_cast<uint32_t>(32 + n);
            const std::size_t claim = blocks.size() < claims.size() ? claims[blocks.size()] : n;
            for (int i = 0; i < 4; ++i)
                b->m_data[4 + i] = static_cast<uint8_t>(claim >> (24 - 8 * i));
            if (!blocks.empty()) blocks.back()->m_pNext = b;
            blocks.push_back(b);
            offset += n;
        } while (offset < body.size());
        if (blocks.size() > 1) {
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                blocks[i]->m_data[30] = static_cast<uint8_t>(blocks.size());
                blocks[i]->m_data[31] = static_cast<uint8_t>(i + 1);
            }
        }
        qds::BlockChain chain(m_pool, blocks[0]);
        return msg.DecodeFromBlock(chain.Get());
    }

    // A received flat buffer: header as above, then the body.
    int32_t DecodeFlat(CQDMsg& msg, uint32_t code, const std::string& body, uint16_t status = 0) {
        std::vector<uint8_t> buffer(32 + body.size(), 0);
        buffer[0] = 0xEE;
        buffer[3] = 0x28;
        for (int i = 0; i < 4; ++i)
            buffer[8 + i] = static_cast<uint8_t>(code >> (24 - 8 * i));
        buffer[23] = 7;
        buffer[28] = static_cast<uint8_t>(status >> 8);
        buffer[29] = static_cast<uint8_t>(status);
        if (!body.empty()) std::memcpy(buffer.data() + 32, body.data(), body.size());
        return msg.DecodeFromBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()));
    }

    CQDMsgBuf m_pool;
    int32_t lastFlat = 0;
};

// The declaration every body starts with.
inline constexpr const char* kDecl = "<?xml version=\"1.0\" ?>";

} // namespace qds::msg::test
