// Feeds every message class what a peer could send it. An input is
//   byte 0      the class, by its position in the catalog (modulo its size)
//   byte 1      bits 0-2: which of the class's pairs the header names;
//               bits 3-5: the blocks the body is cut into, less one;
//               bit 6: the blocks' lengths (bytes 4-7) and block count and
//               index (bytes 30, 31) stay as the input gives them, where a
//               well-behaved peer states them truly
//   byte 2      the capacity of the flat buffers the decoded object is
//               encoded into, in units of 8 bytes
//   bytes 3-34  the 32-byte wire header; bytes 10 and 11 are set to the
//               pair, and the status too where the pair depends on it
//   the rest    the body
// Missing bytes read as 0. The object decodes the chain, is encoded in both
// forms, then decodes the flat bytes (header and whole body) and is encoded
// again: whatever a decoder leaves in an object must be fit for the
// encoders. Bytes of a block past its used length are poisoned, so that a
// read beyond what the peer sent is caught even inside the block.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/QDDataBlock.h"
#include "msg/QDMsgCatalog.h"

namespace {

using qds::msg::MsgCatalogCode;
using qds::msg::StatusMatch;

constexpr std::size_t kPrefix = 3;
constexpr std::size_t kHeader = QDDataBlock::kHeaderSize;

CQDMsgBuf& Pool() {
    static CQDMsgBuf pool;
    static const bool ready = pool.Init();
    (void)ready;
    return pool;
}

void PutU32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

void Poison(QDDataBlock* chain) {
    for (QDDataBlock* b = chain; b != nullptr; b = b->m_pNext) {
        // The decoder may terminate a body in place, right after it.
        const uint32_t from = std::min(b->m_nLength + 1, QDDataBlock::kBlockSize);
        ASAN_POISON_MEMORY_REGION(b->m_data + from, QDDataBlock::kBlockSize - from);
    }
}

void Unpoison(QDDataBlock* chain) {
    for (QDDataBlock* b = chain; b != nullptr; b = b->m_pNext)
        ASAN_UNPOISON_MEMORY_REGION(b->m_data, QDDataBlock::kBlockSize);
}

// A received chain: poisoned while it lives, clean again in the pool.
class ReceivedChain {
public:
    ReceivedChain(const uint8_t* header, const uint8_t* body, std::size_t bodyLength, std::size_t wanted,
                  bool asGiven) {
        const std::size_t needed = (bodyLength + QDDataBlock::kBodyPerBlock - 1) / QDDataBlock::kBodyPerBlock;
        const std::size_t count = std::max({wanted, needed, std::size_t{1}});
        QDDataBlock* last = nullptr;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < count; ++i) {
            QDDataBlock* b = Pool().GetBlock();
            if (b == nullptr) break;
            const std::size_t n =
                std::min((bodyLength - offset) / (count - i), std::size_t{QDDataBlock::kBodyPerBlock});
            std::memcpy(b->m_data, header, kHeader);
            if (n != 0) std::memcpy(b->m_data + kHeader, body + offset, n);
            b->m_nLength = static_cast<uint32_t>(kHeader + n);
            if (!asGiven) {
                PutU32(b->m_data + QDDataBlock::kBodyLengthOffset, static_cast<uint32_t>(n));
                if (count > 1) {
                    b->m_data[QDDataBlock::kBlockCountOffset] = static_cast<uint8_t>(count);
                    b->m_data[QDDataBlock::kBlockIndexOffset] = static_cast<uint8_t>(i + 1);
                }
            }
            offset += n;
            (last == nullptr ? m_chain : last->m_pNext) = b;
            last = b;
        }
        Poison(m_chain);
    }
    ~ReceivedChain() {
        Unpoison(m_chain);
        Pool().FreeBlock(m_chain);
    }
    ReceivedChain(const ReceivedChain&) = delete;
    ReceivedChain& operator=(const ReceivedChain&) = delete;

    QDDataBlock* Get() const { return m_chain; }

private:
    QDDataBlock* m_chain = nullptr;
};

void EncodeBoth(CQDMsg& msg, uint32_t flatCapacity) {
    qds::BlockChain chain = qds::BlockChain::Take(Pool());
    if (chain) msg.EncodeToBlock(chain.Get());
    // Exactly the capacity given, so that a write past it is caught.
    std::vector<uint8_t> flat(flatCapacity);
    msg.EncodeToBuffer(flat.data(), flatCapacity);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto& catalog = qds::msg::AllMessageClasses();
    uint8_t prefix[kPrefix] = {};
    std::memcpy(prefix, data, std::min(size, kPrefix));
    const qds::msg::MsgCatalogEntry& entry = catalog[prefix[0] % catalog.size()];
    const MsgCatalogCode& pair = entry.codes[(prefix[1] & 0x07) % entry.codes.size()];
    const std::size_t blocks = ((prefix[1] >> 3) & 0x07) + 1;
    const bool asGiven = (prefix[1] & 0x40) != 0;
    const uint32_t flatCapacity = uint32_t{prefix[2]} * 8;

    // Header and body, with the body bounded by what a chain can carry.
    std::vector<uint8_t> flat(kHeader, 0);
    if (size > kPrefix) std::memcpy(flat.data(), data + kPrefix, std::min(size - kPrefix, kHeader));
    const std::size_t bodyStart = kPrefix + kHeader;
    const std::size_t bodyLength =
        size > bodyStart ? std::min(size - bodyStart, std::size_t{QDDataBlock::kMaxBlocks} * QDDataBlock::kBodyPerBlock)
                         : 0;
    if (bodyLength != 0) flat.insert(flat.end(), data + bodyStart, data + bodyStart + bodyLength);
    flat[10] = pair.category;
    flat[11] = pair.code;
    const uint16_t status = static_cast<uint16_t>((flat[28] << 8) | flat[29]);
    if (pair.status == StatusMatch::kRinging ||
        (pair.status == StatusMatch::kNotRinging && status == qds::msg::kStatusRinging)) {
        const uint16_t chosen = pair.status == StatusMatch::kRinging ? qds::msg::kStatusRinging : 200;
        flat[28] = static_cast<uint8_t>(chosen >> 8);
        flat[29] = static_cast<uint8_t>(chosen);
    }

    std::unique_ptr<CQDMsg> msg = entry.make();
    {
        ReceivedChain chain(flat.data(), flat.data() + kHeader, bodyLength, blocks, asGiven);
        if (chain.Get() != nullptr) msg->DecodeFromBlock(chain.Get());
    }
    EncodeBoth(*msg, flatCapacity);

    if (!asGiven) PutU32(flat.data() + QDDataBlock::kBodyLengthOffset, static_cast<uint32_t>(bodyLength));
    msg->DecodeFromBuffer(flat.data(), static_cast<uint32_t>(flat.size()));
    EncodeBoth(*msg, flatCapacity);
    return 0;
}
