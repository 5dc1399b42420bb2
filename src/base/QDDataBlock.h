// Data blocks and the block pool. Every byte the stack sends or receives
// travels in a fixed-size block: one 32-byte wire header and at most 1368
// bytes of body. A longer body travels in a chain of blocks, each starting
// with its own copy of the header. Blocks are recycled through the pool of
// their stack instance, so that a stack at its working load sends and
// receives without allocating.
#pragma once

#include <qds/QDMutex.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/QDNet.h"

class CQDMsgBuf;

struct QDDataBlock {
    static constexpr uint32_t kBlockSize = 1400;
    static constexpr uint32_t kHeaderSize = 32;
    static constexpr uint32_t kBodyPerBlock = kBlockSize - kHeaderSize; // 1368
    // Header byte 30 holds the block count, so a message spans at most 255.
    static constexpr uint32_t kMaxBlocks = 255;
    static constexpr uint32_t kBodyLengthOffset = 4; // bytes 4-7, most significant first
    static constexpr uint32_t kBlockCountOffset = 30;
    static constexpr uint32_t kBlockIndexOffset = 31;

    // Bytes 0-31: the wire header; 32 to m_nLength - 1: this block's body part.
    uint8_t m_data[kBlockSize];
    // Bytes of m_data in use, header included. A block on the send list after
    // a partial send: the bytes still to send.
    uint32_t m_nLength = 0;
    // First byte of m_data not yet sent; 0 until part of the block is sent.
    uint32_t m_nSendOffset = 0;
    // The socket a received block came in on, or a queued block goes out on.
    qds::platform::SocketHandle m_sock = qds::platform::kInvalidSocket;
    // That socket's identity in its instance, which no later socket of the
    // instance shares even when the system gives it the same number: 0 for
    // the listening socket. A block read from a peer that has gone since is
    // known by it.
    uint64_t m_nStream = 0;
    // The sender of a received block, or the destination of a queued one.
    qds::platform::SockAddr m_peerAddr{};
    // The next block of the same message; null for the last one.
    QDDataBlock* m_pNext = nullptr;
    // The pool the block was taken from; null while it rests in a pool.
    CQDMsgBuf* m_pOwner = nullptr;
    // Set only by the stream reader when a peer has gone: no byte a peer
    // sends can make a block pass for this.
    bool m_bCloseMarker = false;

    // Back to the state of a block in the pool. The data bytes are kept.
    void Reset();
};

// The block pool of one stack instance. It owns every block it has ever
// allocated and frees them when it goes; a block taken out belongs to one
// holder at a time until that holder hands it back with FreeBlock.
// GetBlock and FreeBlock may run on any thread; Init and UnInit run while no
// other thread can reach the pool. The pool lock is the innermost lock of the
// stack: nothing else is called while it is held.
class CQDMsgBuf {
public:
    static constexpr uint32_t kInitialBlocks = 16;
    static constexpr uint32_t kGrowBlocks = 4;

    CQDMsgBuf() = default;
    ~CQDMsgBuf() = default;
    CQDMsgBuf(const CQDMsgBuf&) = delete;
    CQDMsgBuf& operator=(const CQDMsgBuf&) = delete;

    // Puts 16 blocks on the free list and logs the counts at level Info.
    // False only when memory ran out (the blocks allocated so far stay).
    bool Init();
    // Frees the blocks on the free list; blocks in flight stay allocated
    // (they are freed with the pool). Afterwards left equals total, the
    // number of blocks still allocated. True.
    bool UnInit();

    // A block in its reset state with its owner set to this pool, or null
    // when the free list is empty and no block could be allocated. The data
    // bytes hold whatever their previous use left there.
    QDDataBlock* GetBlock();
    // Returns every block of the chain to the back of this pool's free list,
    // each reset. The blocks must have been taken from this pool. 0 for a
    // null chain (nothing changes), otherwise 1.
    uint32_t FreeBlock(QDDataBlock* chain);

    // Blocks allocated and not freed.
    uint32_t Total() const;
    // Blocks counted as free; total - left blocks are in flight.
    uint32_t Left() const;

private:
    // Allocates up to count blocks onto the free list and counts them in
    // total; gives the number added. Called under m_csLock.
    uint32_t AddBlocks(uint32_t count);
    void PushFree(QDDataBlock* block);
    QDDataBlock* PopFree();
    void ReserveFree(std::size_t capacity);

    mutable CQDMutexThreadRecursive m_csLock; // guards all of the following
    std::vector<std::unique_ptr<QDDataBlock>> m_blocks;
    // The free list: a ring, taken at the front and returned at the back. Its
    // capacity follows the number of blocks, so returning a block never
    // allocates.
    std::vector<QDDataBlock*> m_free;
    std::size_t m_nFreeHead = 0;
    std::size_t m_nFreeCount = 0;
    uint32_t m_nTotal = 0;
    uint32_t m_nLeft = 0;
};

namespace qds {

// Owns a block chain and returns all of it to its pool when it goes.
class BlockChain {
public:
    BlockChain() = default;
    // Takes over first and the blocks after it, to be returned to pool.
    BlockChain(CQDMsgBuf& pool, QDDataBlock* first) noexcept : m_pPool(&pool), m_pFirst(first) {}
    BlockChain(BlockChain&& other) noexcept : m_pPool(other.m_pPool), m_pFirst(other.Release()) {}
    BlockChain& operator=(BlockChain&& other) noexcept;
    BlockChain(const BlockChain&) = delete;
    BlockChain& operator=(const BlockChain&) = delete;
    ~BlockChain() { Reset(); }

    // One block from pool; empty when the pool has none.
    static BlockChain Take(CQDMsgBuf& pool) { return BlockChain(pool, pool.GetBlock()); }

    QDDataBlock* Get() const { return m_pFirst; }
    explicit operator bool() const { return m_pFirst != nullptr; }
    // Hands the chain to the caller, who must return it to the pool.
    QDDataBlock* Release() noexcept {
        QDDataBlock* first = m_pFirst;
        m_pFirst = nullptr;
        return first;
    }
    // Returns the chain to the pool now.
    void Reset() noexcept;

private:
    CQDMsgBuf* m_pPool = nullptr;
    QDDataBlock* m_pFirst = nullptr;
};

// Appends n bytes of body to the message held by the chain that begins at
// first, filling its last block and then adding blocks from the pool named
// by the last block's owner; each new block starts with a copy of the first
// block's 32 header bytes. 0 on success. -1, with the chain left exactly as
// it was, when the chain would need more than 255 blocks, when the pool
// cannot supply the blocks (or the last block has no owner), for a null
// first block or null data, or when the last block's length exceeds 1400.
int32_t AppendToBlockChain(QDDataBlock* first, const uint8_t* data, uint32_t n);

// Stamps the per-block header fields: bytes 4-7 get each block's body length
// (length - 32; 0 for a block shorter than its header) and, in a chain of two
// or more blocks, byte 30 the block count and byte 31 the 1-based index. A
// single block keeps bytes 30 and 31 as the header writer left them. 0, also
// for a null first block; -1, with nothing written, for a chain of more than
// 255 blocks.
int32_t FinishBlockChain(QDDataBlock* first);

} // namespace qds
