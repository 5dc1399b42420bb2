#include <chrono>
#include <cstring>

#include "base/QDTrace.h"
#include "stack/QDStack.h"

namespace net = qds::platform;

namespace {

using Guard = CQDMutexGuardT<CQDMutexThreadRecursive>;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Header bytes 8 to 30 (code, call-id pair, cseq, token, status, block
// count), then the socket, its stream and the sender.
std::string ChainKey(const QDDataBlock& block) {
    constexpr std::size_t kSocketAt = 23;
    constexpr std::size_t kStreamAt = kSocketAt + sizeof block.m_sock;
    constexpr std::size_t kSenderAt = kStreamAt + sizeof block.m_nStream;
    std::string key(kSenderAt + 6, '\0');
    std::memcpy(key.data(), block.m_data + 8, 23);
    std::memcpy(key.data() + kSocketAt, &block.m_sock, sizeof block.m_sock);
    std::memcpy(key.data() + kStreamAt, &block.m_nStream, sizeof block.m_nStream);
    std::memcpy(key.data() + kSenderAt, &block.m_peerAddr.portBE, 2);
    std::memcpy(key.data() + kSenderAt + 2, &block.m_peerAddr.addressBE, 4);
    return key;
}

} // namespace

// ---- Receive list ----------------------------------------------------------------------

void CQDStack::SetDataEvent() {
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        m_bEventData = true;
    }
    m_eventWake.notify_one();
}

bool CQDStack::AddDataRecv(QDDataBlock* block) {
    if (block == nullptr) return false;
    const uint32_t count = block->m_nLength >= 32 ? block->m_data[30] : 0;
    const uint32_t index = block->m_nLength >= 32 ? block->m_data[31] : 0;
    // Taken whatever happens: a block that cannot be filed for want of
    // memory goes back to the pool, and the lists stay as they were.
    qds::BlockChain owned(m_MsgBuf, block);
    Guard hold(m_csData);
    // A datagram shorter than a header is never a fragment; routing reports it.
    if (count == 0) {
        m_complete.push_back(block);
        ++m_nCompleteBlocks;
        owned.Release();
        SetDataEvent();
        return true;
    }
    QD_LOG(QD_LOG_INFO) << "CQDStack::AddDataRecv() : block is not one,block num=" << count << "index=" << index << ".";
    // Blocks are numbered from 1 to their count: any other index belongs to
    // no message.
    if (index == 0 || index > count) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::AddDataRecv() : add block failed,block num=" << count << "index=" << index
                             << ".";
        return false;
    }
    std::string key = ChainKey(*block);
    auto found = m_partial.find(key);
    // Beyond the limit, the oldest incomplete messages make room for a
    // block that leaves its message incomplete, whether it begins the
    // message or joins it: a peer that begins few messages and fills them
    // holds no more than one that begins many. A block whose own message
    // went to make room begins it again, and that message cannot complete.
    const bool completes = found == m_partial.end() ? count == 1 : found->second.blocks + 1 == found->second.expected;
    if (!completes && m_nIncompleteBlocks >= kMaxIncompleteBlocks) {
        while (m_nIncompleteBlocks >= kMaxIncompleteBlocks && !m_partialAge.empty()) {
            DropPartial(m_partialAge.front());
        }
        found = m_partial.find(key);
    }
    if (found == m_partial.end()) {
        // The age entry is made aside and spliced in once the message is
        // filed, so that a failure of either leaves both lists unchanged.
        std::list<std::string> age{key};
        PartialMessage message;
        message.head = block;
        message.blocks = 1;
        message.expected = count;
        message.firstSeenMs = NowMs();
        message.age = age.begin();
        found = m_partial.emplace(std::move(key), message).first;
        owned.Release();
        m_partialAge.splice(m_partialAge.end(), age);
        ++m_nIncompleteBlocks;
    } else {
        PartialMessage& message = found->second;
        QDDataBlock** link = &message.head;
        while (*link != nullptr && (*link)->m_data[31] < index)
            link = &(*link)->m_pNext;
        if (*link != nullptr && (*link)->m_data[31] == index) {
            QD_LOG(QD_LOG_ERROR) << "CQDStack::AddDataRecv() : add block failed,block num=" << count
                                 << "index=" << index << ".";
            return false;
        }
        block->m_pNext = *link;
        *link = owned.Release();
        ++message.blocks;
        ++m_nIncompleteBlocks;
    }
    PartialMessage& message = found->second;
    if (message.blocks == message.expected) {
        // Out of reassembly first; a complete message that cannot be queued
        // is dropped whole.
        qds::BlockChain whole(m_MsgBuf, message.head);
        const uint32_t blocks = message.blocks;
        m_nIncompleteBlocks -= blocks;
        m_partialAge.erase(message.age);
        m_partial.erase(found);
        m_complete.push_back(whole.Get());
        whole.Release();
        m_nCompleteBlocks += blocks;
    }
    SetDataEvent();
    return true;
}

void CQDStack::DropPartial(const std::string& key) {
    auto found = m_partial.find(key);
    if (found == m_partial.end()) return;
    m_nIncompleteBlocks -= found->second.blocks;
    m_MsgBuf.FreeBlock(found->second.head);
    m_partialAge.erase(found->second.age);
    m_partial.erase(found);
}

QDDataBlock* CQDStack::GetRecvData() {
    Guard hold(m_csData);
    if (m_complete.empty()) {
        std::lock_guard<std::mutex> event(m_eventLock);
        m_bEventData = false;
        return nullptr;
    }
    const bool wasFull = !HasRecvRoom();
    QDDataBlock* head = m_complete.front();
    m_complete.pop_front();
    for (const QDDataBlock* block = head; block != nullptr; block = block->m_pNext)
        --m_nCompleteBlocks;
    const bool opened = wasFull && HasRecvRoom();
    hold.UnLock();
    // Outside the list lock: the network thread asks for room under the
    // room lock.
    if (opened) SignalRoom();
    return head;
}

void CQDStack::AgeIncomplete() {
    const int64_t limit = NowMs() - kIncompleteTimeoutMs;
    Guard hold(m_csData);
    while (!m_partialAge.empty()) {
        auto found = m_partial.find(m_partialAge.front());
        if (found == m_partial.end() || found->second.firstSeenMs > limit) break;
        DropPartial(m_partialAge.front());
    }
}

bool CQDStack::HasRecvRoom() const {
    Guard hold(m_csData);
    return m_complete.size() < kMaxCompleteMessages && m_nCompleteBlocks < kMaxCompleteBlocks;
}

void CQDStack::DropAllBlocks() {
    Guard hold(m_csData);
    for (QDDataBlock* head : m_complete)
        m_MsgBuf.FreeBlock(head);
    m_complete.clear();
    m_nCompleteBlocks = 0;
    for (auto& [key, message] : m_partial)
        m_MsgBuf.FreeBlock(message.head);
    m_partial.clear();
    m_partialAge.clear();
    m_nIncompleteBlocks = 0;
    for (auto& [socket, queue] : m_sendList) {
        for (QDDataBlock* block : queue.blocks)
            m_MsgBuf.FreeBlock(block);
    }
    m_sendList.clear();
}

// ---- Send list -----------------------------------------------------------------------------

uint32_t CQDStack::AddDataSend(QDDataBlock* block) {
    if (block == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::AddDataSend() : invalid param.";
        return 0;
    }
    QD_LOG(QD_LOG_WARNING) << "molvrenta-->CQDStack::AddDataSend() m_sendList.push_back";
    qds::BlockChain owned(m_MsgBuf, block); // dropped when it cannot be queued
    Guard hold(m_csData);
    SendQueue& queue = m_sendList[block->m_sock];
    queue.blocks.push_back(block);
    queue.bytes += QDDataBlock::kBlockSize;
    owned.Release();
    return 1;
}

uint32_t CQDStack::AddDataSendToHead(QDDataBlock* block) {
    if (block == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::AddDataSendToHead() : invalid param.";
        return 0;
    }
    QD_LOG(QD_LOG_WARNING) << "molvrenta-->CQDStack::AddDataSendToHead() m_sendList.push_back";
    qds::BlockChain owned(m_MsgBuf, block); // dropped when it cannot be queued
    Guard hold(m_csData);
    SendQueue& queue = m_sendList[block->m_sock];
    queue.blocks.push_front(block);
    queue.bytes += QDDataBlock::kBlockSize;
    owned.Release();
    return 1;
}

QDDataBlock* CQDStack::GetSendDataBySock(SocketHandle socket) {
    Guard hold(m_csData);
    auto found = m_sendList.find(socket);
    if (found == m_sendList.end() || found->second.blocks.empty()) return nullptr;
    QDDataBlock* block = found->second.blocks.front();
    found->second.blocks.pop_front();
    found->second.bytes -= QDDataBlock::kBlockSize;
    if (found->second.blocks.empty()) m_sendList.erase(found);
    QD_LOG(QD_LOG_WARNING) << "molvrenta-->CQDStack::GetSendDataBySock() m_sendList.pop DataBlock";
    return block;
}

bool CQDStack::HasQueuedSend(SocketHandle socket) const {
    Guard hold(m_csData);
    auto found = m_sendList.find(socket);
    return found != m_sendList.end() && !found->second.blocks.empty();
}

void CQDStack::DropQueuedSend(SocketHandle socket) {
    Guard hold(m_csData);
    auto found = m_sendList.find(socket);
    if (found == m_sendList.end()) return;
    for (QDDataBlock* block : found->second.blocks)
        m_MsgBuf.FreeBlock(block);
    m_sendList.erase(found);
}

namespace {

enum class SendOutcome { kAll, kPart, kWouldBlock, kFailed };

// One non-blocking send of what the block still holds from its offset.
SendOutcome SendRest(QDDataBlock& block, qds::platform::SocketHandle socket, int* errorCode) {
    long sent = qds::platform::Send(socket, block.m_data + block.m_nSendOffset, block.m_nLength);
    if (sent < 0) {
        int error = qds::platform::LastSocketError();
        if (qds::platform::IsWouldBlock(error)) return SendOutcome::kWouldBlock;
        if (errorCode != nullptr) *errorCode = error;
        return SendOutcome::kFailed;
    }
    if (static_cast<uint32_t>(sent) >= block.m_nLength) return SendOutcome::kAll;
    block.m_nSendOffset += static_cast<uint32_t>(sent);
    block.m_nLength -= static_cast<uint32_t>(sent);
    return SendOutcome::kPart;
}

} // namespace

CQDStack::StreamSend CQDStack::SendTcpBlock(QDDataBlock* block, SocketHandle socket, uint64_t stream,
                                            const SockAddr& peer, int* errorCode, const SendTexts& texts) {
    block->m_sock = socket;
    block->m_nStream = stream;
    block->m_peerAddr = peer;
    // Taken whatever happens: a block that cannot be queued goes back to
    // the pool.
    qds::BlockChain owned(m_MsgBuf, block);
    // Under the socket-list lock, the stream is the one the sender means
    // until the block is sent or queued and the write interest set: the
    // network thread clears the interest under the same lock, once it has
    // found nothing queued, so no block waits with nothing to send it.
    Guard streams(m_csSocket);
    auto found = FindStream(socket, stream);
    if (found == m_lstSocket.end() || found->second.gone) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::SendTcpBlock() : send on a closed connection dropped. ip="
                             << net::AddressText(peer) << " port=" << static_cast<unsigned>(net::PortOf(peer)) << ".";
        return StreamSend::kGone;
    }
    {
        // Under the list lock as well, so that no block of another thread
        // overtakes one that waits, or goes between the parts of a partial
        // send.
        Guard hold(m_csData);
        if (HasQueuedSend(socket)) {
            const std::size_t queued = m_sendList.find(socket)->second.bytes;
            const std::size_t most = found->second.holders > 0 ? kMaxStreamSendBytes : kMaxUnownedSendBytes;
            if (queued + QDDataBlock::kBlockSize > most) {
                QD_LOG(QD_LOG_ERROR) << "CQDStack::SendTcpBlock() : peer reads nothing, connection closed. ip="
                                     << net::AddressText(peer) << " port=" << static_cast<unsigned>(net::PortOf(peer))
                                     << " queued=" << static_cast<unsigned long long>(queued) << ".";
                hold.UnLock();
                EndStream(found);
                return StreamSend::kGone;
            }
            // The sender of the first waiting block has set the interest;
            // it stays set while any block waits.
            QD_LOG(QD_LOG_INFO) << texts.queued;
            AddDataSend(owned.Release());
            return StreamSend::kDone;
        }
        switch (SendRest(*block, socket, errorCode)) {
            case SendOutcome::kAll:
                return StreamSend::kDone;
            case SendOutcome::kPart:
                QD_LOG(QD_LOG_INFO) << texts.part;
                break;
            case SendOutcome::kWouldBlock:
                QD_LOG(QD_LOG_INFO) << texts.queued;
                break;
            case SendOutcome::kFailed:
                return StreamSend::kFailed;
        }
        AddDataSend(owned.Release());
    }
    AddSocket(socket, &peer, 4);
    return StreamSend::kDone;
}

int CQDStack::FlushQueued(SocketHandle socket, int* errorCode) {
    // One hold for the whole walk, so that a block put back at the head is
    // still ahead of every block a sender queues meanwhile.
    Guard hold(m_csData);
    while (QDDataBlock* block = GetSendDataBySock(socket)) {
        const SendOutcome outcome = SendRest(*block, socket, errorCode);
        if (outcome == SendOutcome::kAll) {
            m_MsgBuf.FreeBlock(block);
            continue;
        }
        if (m_pfnPutBackProbe != nullptr) m_pfnPutBackProbe(*this, *block);
        AddDataSendToHead(block);
        return outcome == SendOutcome::kFailed ? -1 : 0;
    }
    return 1;
}
