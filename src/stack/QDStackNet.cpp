#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <vector>

#include "QDGeneral.h"
#include "base/QDTrace.h"
#include "platform/QDPoller.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace net = qds::platform;

namespace {

using Guard = CQDMutexGuardT<CQDMutexThreadRecursive>;

constexpr int kWaitMs = 100;
constexpr int kAcceptsPerPass = 16;
constexpr int kFailurePauseMs = 10;

uint32_t PollInterest(uint32_t flags, bool tcp) {
    if (!tcp) return net::Poller::kRead; // datagram sockets are always read
    return ((flags & 2) != 0 ? net::Poller::kRead : 0) | ((flags & 4) != 0 ? net::Poller::kWrite : 0);
}

} // namespace

// ---- Socket list ------------------------------------------------------------------------

bool CQDStack::AddSocket(SocketHandle socket, const SockAddr* peer, uint32_t flags) {
    if (socket == net::kInvalidSocket) return true;
    Guard hold(m_csSocket);
    auto [entry, added] = m_lstSocket.try_emplace(socket);
    if (added && peer != nullptr) entry->second.peer = *peer;
    const uint32_t before = entry->second.flags;
    entry->second.flags |= flags;
    if (m_pPoller) {
        uint32_t interest = PollInterest(entry->second.flags, IsTcp());
        try {
            if (added) {
                m_pPoller->Add(socket, interest);
            } else {
                m_pPoller->Modify(socket, interest);
            }
        } catch (const std::bad_alloc&) {
            // Not watched, so not listed either.
            if (added) {
                m_lstSocket.erase(entry);
            } else {
                entry->second.flags = before;
            }
            throw;
        }
    }
    return true;
}

int32_t CQDStack::RemoveSocket(SocketHandle socket) {
    Guard hold(m_csSocket);
    auto found = m_lstSocket.find(socket);
    if (found == m_lstSocket.end()) return 0;
    if (found->second.partial != nullptr) m_MsgBuf.FreeBlock(found->second.partial);
    m_lstSocket.erase(found);
    if (m_pPoller) m_pPoller->Remove(socket);
    return 1;
}

void CQDStack::ClearWriteInterest(SocketHandle socket) {
    Guard hold(m_csSocket);
    // A block queued since the flush keeps the interest that its sender
    // set, or is about to set once this lock is free.
    if (HasQueuedSend(socket)) return;
    auto found = m_lstSocket.find(socket);
    if (found == m_lstSocket.end()) return;
    found->second.flags &= ~4u;
    if (m_pPoller) m_pPoller->Modify(socket, PollInterest(found->second.flags, true));
}

void CQDStack::AdoptSocket(SocketHandle socket) {
    Guard hold(m_csSocket);
    auto found = m_lstSocket.find(socket);
    if (found != m_lstSocket.end()) found->second.accepted = false;
}

// ---- Thread ---------------------------------------------------------------------------------

void CQDStack::NetTransThread() {
    QD_LOG(QD_LOG_INFO) << "CQDStack::NetTransThread() data process thread starting.name:"
                        << "CQDStack::NetTransThread";
    QD_ANNOUNCE_THREAD("CQDStack::NetTransThread");
    std::vector<net::Poller::Ready> ready;
    const bool tcp = IsTcp();
    while (!m_bStopNet.load()) {
        // A pass that runs out of memory costs what it was reading: the
        // blocks it held go back to the pool, and the loop goes on after a
        // short pause, so that a shortage does not become a busy loop.
        try {
            // With the receive list full, nothing is read until there is
            // room; the wait stays short so that the stop is seen.
            if (!HasRecvRoom()) {
                m_pPoller->Wait(10, ready);
                continue;
            }
            int n = m_pPoller->Wait(kWaitMs, ready);
            if (n < 0) {
                int error = net::LastSocketError();
                qds::StoreLastError(QD_ERR_SOCKET);
                QD_LOG(QD_LOG_ERROR) << (tcp ? "CQDStack::NetTransTcp()" : "CQDStack::NetTransUdp()")
                                     << " : socket select error. errno=" << error << ".";
                continue;
            }
            for (const net::Poller::Ready& r : ready) {
                if (m_bStopNet.load()) break;
                if (!tcp) {
                    ReadDatagrams(r.handle);
                } else if (r.handle == m_sockListen.load()) {
                    AcceptPeers();
                } else {
                    if (r.writable || r.error) WriteStream(r.handle, r.error);
                    if (r.readable || r.error) ReadStream(r.handle);
                }
            }
        } catch (const std::exception&) {
            QD_LOG(QD_LOG_ERROR) << (tcp ? "CQDStack::NetTransTcp()" : "CQDStack::NetTransUdp()")
                                 << " : out of memory, pass dropped.";
            std::this_thread::sleep_for(std::chrono::milliseconds(kFailurePauseMs));
        }
    }
}

// ---- Datagrams ----------------------------------------------------------------------------------

void CQDStack::ReadDatagrams(SocketHandle socket) {
    // A connection closes its own socket on the receive thread or a host's,
    // after taking it off the list under this lock: so it is read only while
    // it is on the list, and never once it is closed or its number has been
    // given to another socket. The listening socket closes after this thread
    // has ended.
    Guard hold(m_csSocket);
    if (socket == m_sockListen.load()) {
        hold.UnLock();
    } else if (m_lstSocket.count(socket) == 0) {
        return;
    }
    for (int i = 0; i < kReadsPerSocketPass; ++i) {
        QDDataBlock* block = m_MsgBuf.GetBlock();
        if (block == nullptr) {
            // The line for the listening socket has always gone without its period.
            QD_LOG(QD_LOG_ERROR) << (socket == m_sockListen.load() ? "CQDStack::NetTransUdp() : out of memory"
                                                                   : "CQDStack::NetTransUdp() : out of memory.");
            return;
        }
        SockAddr from{};
        bool truncated = false;
        long n = net::RecvFrom(socket, block->m_data, QDDataBlock::kBlockSize, &from, &truncated);
        if (n < 0) {
            int error = net::LastSocketError();
            m_MsgBuf.FreeBlock(block);
            if (!net::IsWouldBlock(error)) {
                QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransUdp() : socket recvfrom error. errno=" << error << ".";
            }
            return;
        }
        if (truncated) {
            // No message block is longer; a cut datagram is never taken
            // for what it is not.
            QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransUdp() : datagram longer than " << QDDataBlock::kBlockSize
                                 << " bytes dropped.";
            m_MsgBuf.FreeBlock(block);
            continue;
        }
        block->m_nLength = static_cast<uint32_t>(n);
        block->m_sock = socket;
        block->m_peerAddr = from;
        AddDataRecv(block);
        if (!HasRecvRoom()) return;
    }
}

// ---- Stream sockets ----------------------------------------------------------------------------

void CQDStack::AcceptPeers() {
    SocketHandle listener = m_sockListen.load();
    for (int i = 0; i < kAcceptsPerPass; ++i) {
        SockAddr peer{};
        SocketHandle socket = net::Accept(listener, &peer);
        if (socket == net::kInvalidSocket) {
            int error = net::LastSocketError();
            if (!net::IsWouldBlock(error)) {
                QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransTcp() : socket accept error. errno=" << error << ".";
            }
            return;
        }
        net::SetBufferSizes(socket, 65536, 16384);
        if (!net::SetNonBlocking(socket)) {
            QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransTcp() : socket set noblock mode error. errno="
                                 << net::LastSocketError() << ".";
        }
        // Until a connection adopts it, the instance owns the socket; one
        // that cannot be watched is closed.
        net::Socket owned(socket);
        Guard hold(m_csSocket);
        AddSocket(socket, &peer, 2);
        m_lstSocket[owned.Release()].accepted = true;
    }
}

void CQDStack::ReadStream(SocketHandle socket) {
    bool closed = false;
    SockAddr peer{};
    {
        Guard hold(m_csSocket);
        for (int messages = 0; messages < kReadsPerSocketPass && !closed; ++messages) {
            auto found = m_lstSocket.find(socket);
            if (found == m_lstSocket.end()) return;
            SockEntry& entry = found->second;
            peer = entry.peer;
            if (entry.partial == nullptr) {
                entry.partial = m_MsgBuf.GetBlock();
                if (entry.partial == nullptr) {
                    qds::StoreLastError(QD_ERR_NO_MEMORY);
                    QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransThread no more memory.";
                    QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransTcp() : out of memory.";
                    return;
                }
                entry.partial->m_sock = socket;
                entry.partial->m_peerAddr = entry.peer;
            }
            QDDataBlock* block = entry.partial;
            std::size_t want;
            if (block->m_nLength < 32) {
                want = 32 - block->m_nLength;
            } else {
                uint32_t body = (uint32_t{block->m_data[4]} << 24) | (uint32_t{block->m_data[5]} << 16) |
                                (uint32_t{block->m_data[6]} << 8) | uint32_t{block->m_data[7]};
                uint32_t held = block->m_nLength - 32;
                if (body <= held || body - held > QDDataBlock::kBlockSize - block->m_nLength) {
                    QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransThread need recv len invalid.";
                    QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransTcp() : packet length invalid.";
                    m_MsgBuf.FreeBlock(block);
                    entry.partial = nullptr;
                    return;
                }
                want = body - held;
            }
            long n = net::Recv(socket, block->m_data + block->m_nLength, want);
            if (n < 0) {
                int error = net::LastSocketError();
                if (net::IsWouldBlock(error)) return;
                QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransTcp() : socket recv error. errno=" << error << ".";
                m_MsgBuf.FreeBlock(block);
                entry.partial = nullptr;
                closed = true; // a reset peer is gone as surely as one that closed
                break;
            }
            if (n == 0) {
                m_MsgBuf.FreeBlock(block);
                entry.partial = nullptr;
                closed = true;
                break;
            }
            block->m_nLength += static_cast<uint32_t>(n);
            bool complete = false;
            if (block->m_nLength == 32) {
                complete =
                    block->m_data[4] == 0 && block->m_data[5] == 0 && block->m_data[6] == 0 && block->m_data[7] == 0;
            } else if (block->m_nLength > 32 && static_cast<std::size_t>(n) == want) {
                complete = true;
            }
            if (complete) {
                entry.partial = nullptr;
                AddDataRecv(block);
                if (!HasRecvRoom()) return;
            }
        }
        if (!closed) return;
        auto found = m_lstSocket.find(socket);
        bool owned = found != m_lstSocket.end() && found->second.accepted;
        m_lstSocket.erase(socket);
        if (m_pPoller) m_pPoller->Remove(socket);
        if (owned) {
            // No connection took it: nothing else will close it.
            DropQueuedSend(socket);
            net::CloseSocket(socket);
            return;
        }
    }
    // The connection that owns the socket hears of it on the receive thread.
    QDDataBlock* marker = m_MsgBuf.GetBlock();
    if (marker == nullptr) return;
    std::memset(marker->m_data, 0, 32);
    marker->m_data[0] = 0xFF;
    marker->m_nLength = 32;
    marker->m_sock = socket;
    marker->m_peerAddr = peer;
    marker->m_bCloseMarker = true;
    AddDataRecv(marker);
}

void CQDStack::WriteStream(SocketHandle socket, bool error) {
    // A connect that was under way has ended, one way or the other.
    if (CQDConnUser* conn = FindConnectingBySocket(socket)) {
        int result = net::ConnectResult(socket);
        if (result == 0 && !error) {
            conn->OnConnect();
        } else {
            conn->OnConnectFailed(result);
            return;
        }
    }
    int errorCode = 0;
    int flushed = FlushQueued(socket, &errorCode);
    if (flushed < 0) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransTcp() socket send error.errno=" << errorCode << ".";
    } else if (flushed > 0) {
        ClearWriteInterest(socket);
    }
}

// Every connection with a socket of its own hears that it is gone, as the
// peer's closing would have told it. Runs after both threads have ended.
void CQDStack::DisconnectAll() {
    std::vector<CQDConnUser*> connections;
    {
        Guard hold(m_csConnUser);
        for (auto& conn : m_lstConnUser) {
            if (conn->m_nStatus.load() != CQDConnUser::kIdle && conn->m_sock.load() != net::kInvalidSocket) {
                connections.push_back(conn.get());
            }
        }
    }
    for (CQDConnUser* conn : connections) {
        RemoveSocket(conn->m_sock.load());
        conn->OnDisConnect();
    }
}
