#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "QDGeneral.h"
#include "base/QDTrace.h"
#include "platform/QDPoller.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace net = qds::platform;

namespace {

using Guard = CQDMutexGuardT<CQDMutexThreadRecursive>;
using SocketHandle = net::SocketHandle;

constexpr int kWaitMs = 100;
constexpr int kAcceptsPerPass = 16;
constexpr int kFailurePauseMs = 10;
// How long the loop waits for room in a full receive list before it looks
// at the sockets again.
constexpr int kFullWaitMs = 5;

uint32_t PollInterest(uint32_t flags, bool tcp) {
    if (!tcp) return net::Poller::kRead; // datagram sockets are always read
    return ((flags & 2) != 0 ? net::Poller::kRead : 0) | ((flags & 4) != 0 ? net::Poller::kWrite : 0);
}

// The sockets a pass left unserved first, in the order they were left in;
// then the others, in the poller's order.
void PutUnservedFirst(std::vector<net::Poller::Ready>& ready, const std::vector<SocketHandle>& unserved) {
    if (unserved.empty()) return;
    std::vector<std::pair<SocketHandle, std::size_t>> turn; // a socket and its place in the line
    turn.reserve(unserved.size());
    for (std::size_t place = 0; place < unserved.size(); ++place)
        turn.emplace_back(unserved[place], place);
    std::sort(turn.begin(), turn.end());
    auto placeOf = [&](SocketHandle handle) {
        auto found = std::lower_bound(turn.begin(), turn.end(), std::make_pair(handle, std::size_t{0}));
        return found != turn.end() && found->first == handle ? found->second : unserved.size();
    };
    std::stable_sort(ready.begin(), ready.end(), [&](const net::Poller::Ready& a, const net::Poller::Ready& b) {
        return placeOf(a.handle) < placeOf(b.handle);
    });
}

} // namespace

// ---- Socket list ------------------------------------------------------------------------

uint64_t CQDStack::NewStream() {
    return m_nLastStream.fetch_add(1) + 1;
}

uint64_t CQDStack::AddSocket(SocketHandle socket, const SockAddr* peer, uint32_t flags, uint64_t stream) {
    if (socket == net::kInvalidSocket) return 0;
    Guard hold(m_csSocket);
    auto [entry, added] = m_lstSocket.try_emplace(socket);
    if (added) {
        if (peer != nullptr) entry->second.peer = *peer;
        entry->second.stream = stream != 0 ? stream : NewStream();
        entry->second.holders = stream != 0 ? 1 : 0;
    }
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
    return entry->second.stream;
}

int32_t CQDStack::RemoveSocket(SocketHandle socket) {
    Guard hold(m_csSocket);
    auto found = m_lstSocket.find(socket);
    if (found == m_lstSocket.end()) return 0;
    ForgetEntry(found);
    return 1;
}

CQDStack::SockIter CQDStack::FindStream(SocketHandle socket, uint64_t stream) {
    auto found = m_lstSocket.find(socket);
    if (found == m_lstSocket.end() || found->second.stream != stream) return m_lstSocket.end();
    return found;
}

// Under the socket-list lock: every way an entry leaves the list, so that
// the unowned list never names a socket that has no entry.
void CQDStack::ForgetEntry(SockIter entry) {
    if (entry->second.partial != nullptr) m_MsgBuf.FreeBlock(entry->second.partial);
    if (entry->second.unowned) m_unowned.erase(entry->second.unownedAt);
    if (m_pPoller && !entry->second.gone) m_pPoller->Remove(entry->first);
    m_lstSocket.erase(entry);
}

// Under the socket-list lock: the socket goes, with what it had received
// and what waited to be sent on it.
void CQDStack::CloseEntry(SockIter entry) {
    const SocketHandle socket = entry->first;
    RemoveSocket(socket);
    DropQueuedSend(socket);
    if (IsTcp()) net::ShutdownBoth(socket);
    net::CloseSocket(socket);
}

void CQDStack::ClearWriteInterest(SocketHandle socket) {
    Guard hold(m_csSocket);
    auto found = m_lstSocket.find(socket);
    if (found == m_lstSocket.end() || found->second.gone) return;
    found->second.flags &= ~4u;
    if (m_pPoller) m_pPoller->Modify(socket, PollInterest(found->second.flags, true));
}

bool CQDStack::AdoptSocket(SocketHandle socket, uint64_t stream) {
    Guard hold(m_csSocket);
    auto found = FindStream(socket, stream);
    if (found == m_lstSocket.end() || found->second.gone) return false;
    SockEntry& entry = found->second;
    if (entry.unowned) {
        m_unowned.erase(entry.unownedAt);
        entry.unowned = false;
    }
    ++entry.holders;
    return true;
}

void CQDStack::ReleaseSocket(SocketHandle socket, uint64_t stream, bool keepOpen) {
    Guard hold(m_csSocket);
    auto found = FindStream(socket, stream);
    // Closed already: its number is no longer this stream's to close.
    if (found == m_lstSocket.end()) return;
    SockEntry& entry = found->second;
    if (entry.holders > 0) --entry.holders;
    if (entry.holders > 0) return; // another registration on the stream still holds it
    if (keepOpen && entry.accepted && !entry.gone) {
        try {
            OwnAccepted(socket, entry);
            return;
        } catch (const std::bad_alloc&) {
            // Not counted against the bound, so not kept either.
        }
    }
    CloseEntry(found);
}

// Under the socket-list lock. Throws std::bad_alloc with the entry unowned.
void CQDStack::OwnAccepted(SocketHandle socket, SockEntry& entry) {
    entry.unownedAt = m_unowned.insert(m_unowned.end(), socket);
    entry.unowned = true;
    entry.accepted = true;
    // Each pass closes the oldest: its entry goes, and with it its place.
    while (m_unowned.size() > kMaxUnownedStreams) {
        auto oldest = m_lstSocket.find(m_unowned.front());
        if (oldest == m_lstSocket.end()) {
            m_unowned.pop_front(); // never left behind by ForgetEntry; the loop ends whatever the state
            continue;
        }
        CloseEntry(oldest);
    }
}

// Under the socket-list lock: a stream whose peer has gone, or that the
// instance gives up on, is closed at once when no connection holds it.
// Otherwise it stays open, unwatched, so that its number names no other
// socket while a connection still holds it, and the connections hear of it
// on the receive thread; the last to let go closes it.
void CQDStack::EndStream(SockIter entry) {
    SockEntry& stream = entry->second;
    if (stream.holders == 0) {
        CloseEntry(entry);
        return;
    }
    if (stream.partial != nullptr) m_MsgBuf.FreeBlock(stream.partial);
    stream.partial = nullptr;
    if (m_pPoller && !stream.gone) m_pPoller->Remove(entry->first);
    stream.gone = true;
    DropQueuedSend(entry->first);
    net::ShutdownBoth(entry->first); // a peer still there sees the end at once
    QueueCloseMarker(entry->first, stream);
}

// The connections that hold the stream hear of it on the receive thread.
void CQDStack::QueueCloseMarker(SocketHandle socket, const SockEntry& entry) {
    QDDataBlock* marker = m_MsgBuf.GetBlock();
    if (marker == nullptr) return;
    std::memset(marker->m_data, 0, 32);
    marker->m_data[0] = 0xFF;
    marker->m_nLength = 32;
    marker->m_sock = socket;
    marker->m_nStream = entry.stream;
    marker->m_peerAddr = entry.peer;
    marker->m_bCloseMarker = true;
    AddDataRecv(marker);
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
            if (!HasRecvRoom()) {
                ServeWhileFull(ready);
                continue;
            }
            int n = m_pPoller->Wait(ListenerWaitMs(kWaitMs), ready);
            if (n < 0) {
                int error = net::LastSocketError();
                qds::StoreLastError(QD_ERR_SOCKET);
                QD_LOG(QD_LOG_ERROR) << (tcp ? "CQDStack::NetTransTcp()" : "CQDStack::NetTransUdp()")
                                     << " : socket select error. errno=" << error << ".";
                continue;
            }
            ServePass(ready);
        } catch (const std::exception&) {
            QD_LOG(QD_LOG_ERROR) << (tcp ? "CQDStack::NetTransTcp()" : "CQDStack::NetTransUdp()")
                                 << " : out of memory, pass dropped.";
            std::this_thread::sleep_for(std::chrono::milliseconds(kFailurePauseMs));
        }
    }
}

// The ready sockets in turn: the poller lists them in an order of its own,
// and a pass that runs out of room would otherwise serve the same first
// socket every time, so that a flood on it starves all the others. The
// ones a pass did not serve begin the next.
void CQDStack::ServePass(std::vector<net::Poller::Ready>& ready) {
    PutUnservedFirst(ready, m_unserved);
    m_unserved.clear();
    for (std::size_t i = 0; i < ready.size(); ++i) {
        if (m_bStopNet.load()) return;
        // Asked before each socket as well as after each message: every
        // socket read may complete a chain of the most blocks, so only one
        // may cross the bound.
        if (!HasRecvRoom()) {
            for (; i < ready.size(); ++i)
                m_unserved.push_back(ready[i].handle);
            return;
        }
        ServeSocket(ready[i], true);
    }
}

// With the receive list full nothing is read, but what waits to be sent
// still goes out, connects still complete and peers are still accepted:
// a stream's sends must not pile up to its limit behind the host. The
// poller reports a readable socket at once, whatever is asked of it, so a
// wait on it would return at once for as long as the list is full. The
// loop looks at the sockets without waiting instead, and then waits for
// the receive thread to take a message, a few milliseconds at most: that
// long may a write, the end of the listener's rest or the stop wait.
void CQDStack::ServeWhileFull(std::vector<net::Poller::Ready>& ready) {
    if (IsTcp()) {
        ListenerWaitMs(0);
        if (m_pPoller->Wait(0, ready) > 0) {
            for (const net::Poller::Ready& r : ready) {
                if (m_bStopNet.load()) return;
                ServeSocket(r, false);
            }
        }
    }
    std::unique_lock<std::mutex> hold(m_roomLock);
    m_roomWake.wait_for(hold, std::chrono::milliseconds(kFullWaitMs), [this] { return m_bRoomOpened; });
    m_bRoomOpened = false;
}

// The receive thread, once a message it took has made room.
void CQDStack::SignalRoom() {
    {
        std::lock_guard<std::mutex> hold(m_roomLock);
        m_bRoomOpened = true;
    }
    m_roomWake.notify_one();
}

void CQDStack::ServeSocket(const net::Poller::Ready& ready, bool read) {
    if (!IsTcp()) {
        if (read) ReadDatagrams(ready.handle);
    } else if (ready.handle == m_sockListen.load()) {
        AcceptPeers();
    } else {
        if (ready.writable || ready.error) WriteStream(ready.handle);
        if (read && (ready.readable || ready.error)) ReadStream(ready.handle);
    }
}

// The wait, shortened to the end of the listener's rest; a rest that has
// ended is ended here.
int CQDStack::ListenerWaitMs(int waitMs) {
    if (!m_bAcceptResting) return waitMs;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_acceptRestUntil - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        WakeListener();
    } else if (left.count() < waitMs) {
        return static_cast<int>(left.count()) + 1;
    }
    return waitMs;
}

// ---- Datagrams ----------------------------------------------------------------------------------

void CQDStack::ReadDatagrams(SocketHandle socket) {
    // A connection closes its own socket on the receive thread or a host's,
    // after taking it off the list under this lock: so it is read only while
    // it is on the list, and never once it is closed or its number has been
    // given to another socket. The listening socket closes after this thread
    // has ended.
    Guard hold(m_csSocket);
    uint64_t stream = 0;
    if (socket == m_sockListen.load()) {
        hold.UnLock();
    } else {
        auto found = m_lstSocket.find(socket);
        if (found == m_lstSocket.end()) return;
        stream = found->second.stream;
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
        block->m_nStream = stream;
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
            const net::SocketErrorKind kind = net::ClassifyError(error);
            if (kind == net::SocketErrorKind::kNoResources) {
                RestListener(error);
            } else if (kind != net::SocketErrorKind::kWouldBlock) {
                // The pending connection failed (the system passes its
                // network errors through accept); the next one is served.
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
        try {
            OwnAccepted(owned.Release(), m_lstSocket[socket]);
        } catch (const std::bad_alloc&) {
            CloseEntry(m_lstSocket.find(socket));
            throw;
        }
    }
}

// An accept that failed for want of descriptors or memory leaves the peer
// waiting and the listening socket readable: retried at once it would fail
// again, as fast as the thread can turn. The listening socket rests instead;
// the peers wait in its backlog until it is watched again.
void CQDStack::RestListener(int error) {
    QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransTcp() : socket accept error. errno=" << error << ".";
    m_pPoller->Modify(m_sockListen.load(), 0);
    m_acceptRestUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcceptRestMs);
    m_bAcceptResting = true;
}

void CQDStack::WakeListener() {
    m_bAcceptResting = false;
    m_pPoller->Modify(m_sockListen.load(), net::Poller::kRead);
}

void CQDStack::ReadStream(SocketHandle socket) {
    Guard hold(m_csSocket);
    for (int messages = 0; messages < kReadsPerSocketPass; ++messages) {
        auto found = m_lstSocket.find(socket);
        if (found == m_lstSocket.end() || found->second.gone) return;
        SockEntry& entry = found->second;
        if (entry.partial == nullptr) {
            entry.partial = m_MsgBuf.GetBlock();
            if (entry.partial == nullptr) {
                qds::StoreLastError(QD_ERR_NO_MEMORY);
                QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransThread no more memory.";
                QD_LOG(QD_LOG_ERROR) << "CQDStack::NetTransTcp() : out of memory.";
                return;
            }
            entry.partial->m_sock = socket;
            entry.partial->m_nStream = entry.stream;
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
        }
        if (n <= 0) {
            // A reset peer is gone as surely as one that closed.
            EndStream(found);
            return;
        }
        block->m_nLength += static_cast<uint32_t>(n);
        bool complete = false;
        if (block->m_nLength == 32) {
            complete = block->m_data[4] == 0 && block->m_data[5] == 0 && block->m_data[6] == 0 && block->m_data[7] == 0;
        } else if (block->m_nLength > 32 && static_cast<std::size_t>(n) == want) {
            complete = true;
        }
        if (complete) {
            entry.partial = nullptr;
            AddDataRecv(block);
            if (!HasRecvRoom()) return;
        }
    }
}

void CQDStack::WriteStream(SocketHandle socket) {
    uint64_t stream = 0;
    {
        Guard hold(m_csSocket);
        auto found = m_lstSocket.find(socket);
        if (found == m_lstSocket.end() || found->second.gone) return;
        stream = found->second.stream;
    }
    // A connect that was under way has ended, one way or the other. The
    // report may be of an earlier socket that had this number, closed
    // while the wait that saw it ran: only the socket itself tells that its
    // own connect has ended, and how.
    if (CQDConnUser* conn = FindConnectingBySocket(socket, stream)) {
        if (net::WaitWritable(socket, 0) == 0) return;
        int result = net::ConnectResult(socket);
        if (result == 0) {
            conn->OnConnect();
        } else {
            conn->OnConnectFailed(result);
            return;
        }
    }
    int errorCode = 0;
    // "Nothing queued" and clearing the interest are one step under the
    // socket-list lock, which a sender holds while it queues a block and
    // sets the interest.
    Guard hold(m_csSocket);
    if (FindStream(socket, stream) == m_lstSocket.end()) return;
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
    // Walked by position, which needs no memory: a stop that is short of it
    // still tells every connection. The list only grows until the instance
    // goes, and each is told outside the list lock, as its host hears it.
    for (std::size_t position = 0;; ++position) {
        CQDConnUser* conn = nullptr;
        {
            Guard hold(m_csConnUser);
            if (position >= m_lstConnUser.size()) return;
            conn = m_lstConnUser[position].get();
        }
        if (conn->m_nStatus.load() != CQDConnUser::kIdle && conn->m_sock.load() != net::kInvalidSocket) {
            conn->OnDisConnect();
        }
    }
}
