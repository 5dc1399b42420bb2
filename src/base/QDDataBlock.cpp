#include "base/QDDataBlock.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/QDTrace.h"

using Guard = CQDMutexGuardT<CQDMutexThreadRecursive>;

void QDDataBlock::Reset() {
    m_nLength = 0;
    m_nSendOffset = 0;
    m_sock = qds::platform::kInvalidSocket;
    m_nStream = 0;
    m_peerAddr = {};
    m_pNext = nullptr;
    m_pOwner = nullptr;
    m_bCloseMarker = false;
}

bool CQDMsgBuf::Init() {
    Guard guard(m_csLock);
    const bool complete = AddBlocks(kInitialBlocks) == kInitialBlocks;
    m_nLeft = m_nTotal;
    QD_LOG(QD_LOG_INFO) << "CQDMsgBuf::Init() , block total=" << m_nTotal << ",left=" << m_nLeft << ".";
    return complete;
}

bool CQDMsgBuf::UnInit() {
    Guard guard(m_csLock);
    // Bring the ring into order in place (no allocation), then free what it
    // holds.
    std::rotate(m_free.begin(), m_free.begin() + static_cast<std::ptrdiff_t>(m_nFreeHead), m_free.end());
    const auto freeEnd = m_free.begin() + static_cast<std::ptrdiff_t>(m_nFreeCount);
    std::sort(m_free.begin(), freeEnd);
    const std::size_t freed = std::erase_if(m_blocks, [&](const std::unique_ptr<QDDataBlock>& block) {
        return std::binary_search(m_free.begin(), freeEnd, block.get());
    });
    m_nTotal -= static_cast<uint32_t>(freed);
    m_nFreeHead = 0;
    m_nFreeCount = 0;
    m_nLeft = m_nTotal;
    return true;
}

QDDataBlock* CQDMsgBuf::GetBlock() {
    Guard guard(m_csLock);
    if (m_nFreeCount == 0) m_nLeft += AddBlocks(kGrowBlocks);
    if (m_nFreeCount == 0) return nullptr;
    QDDataBlock* block = PopFree();
    block->m_pOwner = this;
    --m_nLeft;
    return block;
}

uint32_t CQDMsgBuf::FreeBlock(QDDataBlock* chain) {
    if (chain == nullptr) return 0;
    Guard guard(m_csLock);
    while (chain != nullptr) {
        QDDataBlock* next = chain->m_pNext;
        chain->Reset();
        ++m_nLeft;
        PushFree(chain);
        chain = next;
    }
    return 1;
}

uint32_t CQDMsgBuf::Total() const {
    Guard guard(m_csLock);
    return m_nTotal;
}

uint32_t CQDMsgBuf::Left() const {
    Guard guard(m_csLock);
    return m_nLeft;
}

uint32_t CQDMsgBuf::AddBlocks(uint32_t count) {
    uint32_t added = 0;
    try {
        // Room first, so that no block is ever allocated without a place in
        // both lists.
        m_blocks.reserve(m_blocks.size() + count);
        ReserveFree(m_blocks.size() + count);
        for (; added < count; ++added) {
            m_blocks.push_back(std::make_unique<QDDataBlock>());
            PushFree(m_blocks.back().get());
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: keep what could be had; the caller sees the count.
    }
    m_nTotal += added;
    return added;
}

void CQDMsgBuf::PushFree(QDDataBlock* block) {
    // Full only when a block is returned that this pool did not hand out.
    if (m_nFreeCount == m_free.size()) {
        try {
            ReserveFree(std::max<std::size_t>(2 * m_free.size(), kInitialBlocks));
        } catch (const std::bad_alloc&) {
            return; // the block stays with whoever owns its memory
        }
    }
    m_free[(m_nFreeHead + m_nFreeCount) % m_free.size()] = block;
    ++m_nFreeCount;
}

QDDataBlock* CQDMsgBuf::PopFree() {
    QDDataBlock* block = m_free[m_nFreeHead];
    m_nFreeHead = (m_nFreeHead + 1) % m_free.size();
    --m_nFreeCount;
    return block;
}

void CQDMsgBuf::ReserveFree(std::size_t capacity) {
    if (capacity <= m_free.size()) return;
    std::vector<QDDataBlock*> ring(capacity, nullptr);
    for (std::size_t i = 0; i < m_nFreeCount; ++i)
        ring[i] = m_free[(m_nFreeHead + i) % m_free.size()];
    m_free.swap(ring);
    m_nFreeHead = 0;
}

namespace qds {

BlockChain& BlockChain::operator=(BlockChain&& other) noexcept {
    if (this != &other) {
        Reset();
        m_pPool = other.m_pPool;
        m_pFirst = other.Release();
    }
    return *this;
}

void BlockChain::Reset() noexcept {
    if (m_pFirst != nullptr && m_pPool != nullptr) m_pPool->FreeBlock(m_pFirst);
    m_pFirst = nullptr;
}

namespace {

QDDataBlock* LastBlock(QDDataBlock* block, uint32_t* count) {
    *count = 1;
    while (block->m_pNext != nullptr) {
        block = block->m_pNext;
        ++*count;
    }
    return block;
}

} // namespace

int32_t AppendToBlockChain(QDDataBlock* first, const uint8_t* data, uint32_t n) {
    if (first == nullptr || (data == nullptr && n > 0)) return -1;
    if (n == 0) return 0;
    uint32_t blocks = 0;
    QDDataBlock* last = LastBlock(first, &blocks);
    if (last->m_nLength > QDDataBlock::kBlockSize) return -1;

    const uint32_t room = QDDataBlock::kBlockSize - last->m_nLength;
    const uint32_t fitting = std::min(room, n);
    const uint32_t rest = n - fitting;
    const uint32_t added = (rest + QDDataBlock::kBodyPerBlock - 1) / QDDataBlock::kBodyPerBlock;
    if (added > QDDataBlock::kMaxBlocks - std::min(blocks, QDDataBlock::kMaxBlocks)) return -1;

    // Take every block the bytes need before writing any, so that a pool
    // that runs dry leaves the message as it was.
    QDDataBlock* tail = nullptr;
    if (added > 0) {
        CQDMsgBuf* pool = last->m_pOwner;
        if (pool == nullptr) return -1;
        BlockChain extra;
        QDDataBlock* extraLast = nullptr;
        for (uint32_t i = 0; i < added; ++i) {
            QDDataBlock* block = pool->GetBlock();
            if (block == nullptr) return -1; // extra goes back to the pool
            if (extraLast == nullptr) {
                extra = BlockChain(*pool, block);
            } else {
                extraLast->m_pNext = block;
            }
            extraLast = block;
        }
        tail = extra.Release();
    }

    std::memcpy(last->m_data + last->m_nLength, data, fitting);
    last->m_nLength += fitting;
    const uint8_t* source = data + fitting;
    uint32_t left = rest;
    for (QDDataBlock* block = tail; block != nullptr; block = block->m_pNext) {
        const uint32_t part = std::min(left, QDDataBlock::kBodyPerBlock);
        std::memcpy(block->m_data, first->m_data, QDDataBlock::kHeaderSize);
        std::memcpy(block->m_data + QDDataBlock::kHeaderSize, source, part);
        block->m_nLength = QDDataBlock::kHeaderSize + part;
        source += part;
        left -= part;
    }
    last->m_pNext = tail;
    return 0;
}

int32_t FinishBlockChain(QDDataBlock* first) {
    if (first == nullptr) return 0;
    uint32_t count = 0;
    LastBlock(first, &count);
    if (count > QDDataBlock::kMaxBlocks) return -1;

    uint8_t index = 0;
    for (QDDataBlock* block = first; block != nullptr; block = block->m_pNext) {
        const uint32_t body =
            block->m_nLength > QDDataBlock::kHeaderSize ? block->m_nLength - QDDataBlock::kHeaderSize : 0;
        uint8_t* field = block->m_data + QDDataBlock::kBodyLengthOffset;
        field[0] = static_cast<uint8_t>(body >> 24);
        field[1] = static_cast<uint8_t>(body >> 16);
        field[2] = static_cast<uint8_t>(body >> 8);
        field[3] = static_cast<uint8_t>(body);
        if (count >= 2) {
            block->m_data[QDDataBlock::kBlockCountOffset] = static_cast<uint8_t>(count);
            block->m_data[QDDataBlock::kBlockIndexOffset] = ++index;
        }
    }
    return 0;
}

} // namespace qds
