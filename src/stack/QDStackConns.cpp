#include <algorithm>
#include <cstring>
#include <new>

#include "base/QDTrace.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace {

using Guard = CQDMutexGuardT<CQDMutexThreadRecursive>;

using qds::stack::PeerKey;

// Each index entry lists the positions of the connections under one key in
// list order, so the first is always the one that comes first in the list.
// Either inserts or throws std::bad_alloc with the index unchanged: a key
// never stands with no position.
template <class Index, class Key>
void Insert(Index& index, const Key& key, std::size_t position) {
    auto found = index.find(key);
    if (found == index.end()) {
        index.emplace(key, std::vector<std::size_t>{position});
        return;
    }
    std::vector<std::size_t>& positions = found->second;
    positions.insert(std::lower_bound(positions.begin(), positions.end(), position), position);
}

template <class Index, class Key>
void Erase(Index& index, const Key& key, std::size_t position) {
    auto found = index.find(key);
    if (found == index.end()) return;
    auto& positions = found->second;
    auto at = std::lower_bound(positions.begin(), positions.end(), position);
    if (at != positions.end() && *at == position) positions.erase(at);
    if (positions.empty()) index.erase(found);
}

// Device ids are compared on their first 19 characters, as a connection
// keeps them.
std::string DeviceKey(const char* deviceId) {
    return std::string(deviceId, strnlen(deviceId, 19));
}

template <class Index, class Key>
std::size_t First(const Index& index, const Key& key) {
    auto found = index.find(key);
    return found == index.end() ? SIZE_MAX : found->second.front();
}

} // namespace

CQDConnUser* CQDStack::At(std::size_t position) {
    return position < m_lstConnUser.size() ? m_lstConnUser[position].get() : nullptr;
}

CQDConnUser* CQDStack::FindConnById(uint32_t connId) {
    if (connId == 0) return nullptr;
    Guard hold(m_csConnUser);
    return At(First(m_byConnId, connId));
}

CQDConnUser* CQDStack::FindConnByDeviceId(const char* deviceId) {
    if (deviceId == nullptr || deviceId[0] == '\0') return nullptr;
    Guard hold(m_csConnUser);
    return At(First(m_byDeviceId, DeviceKey(deviceId)));
}

CQDConnUser* CQDStack::FindDeviceRegistration(const char* deviceId) {
    if (deviceId == nullptr || deviceId[0] == '\0') return nullptr;
    Guard hold(m_csConnUser);
    auto found = m_byDeviceId.find(DeviceKey(deviceId));
    if (found == m_byDeviceId.end()) return nullptr;
    // A device's requests find one object under its id; beside it stand
    // only the registrations the host made to peers of that id, so no
    // peer can lengthen the walk.
    for (std::size_t position : found->second) {
        CQDConnUser* conn = At(position);
        if (conn != nullptr && !conn->m_bOwnRegistration.load()) return conn;
    }
    return nullptr;
}

CQDConnUser* CQDStack::FindConnByPeer(SocketHandle socket, uint64_t stream, const SockAddr& peer) {
    Guard hold(m_csConnUser);
    return At(First(m_byPeer, PeerKey::Of(socket, stream, peer)));
}

CQDConnUser* CQDStack::FindConnectingBySocket(SocketHandle socket, uint64_t stream) {
    Guard hold(m_csConnUser);
    auto found = m_bySocket.find(socket);
    if (found == m_bySocket.end()) return nullptr;
    for (std::size_t position : found->second) {
        CQDConnUser* conn = At(position);
        if (conn != nullptr && conn->m_nStream.load() == stream && conn->m_nStatus.load() == CQDConnUser::kConnecting) {
            return conn;
        }
    }
    return nullptr;
}

std::size_t CQDStack::ConnectionCount() const {
    Guard hold(m_csConnUser);
    return m_lstConnUser.size();
}

void CQDStack::Reindex(CQDConnUser& conn) {
    Guard hold(m_csConnUser);
    CQDConnUser::IndexKeys& keys = conn.m_indexKeys;
    if (!keys.indexed) return; // not in the list yet; indexed when appended
    const std::size_t position = conn.m_nListIndex;
    CQDConnUser::IndexKeys fresh;
    fresh.connId = conn.m_nConnId.load();
    fresh.socket = conn.m_sock.load();
    // Only a connection with a socket and a peer can be the one a message
    // came from; one without either is filed under no peer. So a reset,
    // which only clears keys, takes keys away and files none: it needs no
    // memory, and a connection is never left half reset for want of it.
    const SockAddr peer = conn.PeerAddr();
    if (fresh.socket != qds::platform::kInvalidSocket && (peer.addressBE != 0 || peer.portBE != 0))
        fresh.peer = PeerKey::Of(fresh.socket, conn.m_nStream.load(), peer);
    fresh.token = conn.m_nSessionToken.load();
    // Key by key, the new one is filed before the old one goes and the
    // connection's record follows each step, so that a step that runs out
    // of memory leaves indexes and record agreeing.
    if (fresh.connId != keys.connId) {
        if (fresh.connId != 0) Insert(m_byConnId, fresh.connId, position);
        if (keys.connId != 0) Erase(m_byConnId, keys.connId, position);
        keys.connId = fresh.connId;
    }
    // The id is copied only when it has changed: most ids are longer than
    // a string holds without allocating.
    if (!conn.HasPeerDeviceId(keys.deviceId)) {
        fresh.deviceId = conn.PeerDeviceId();
        if (!fresh.deviceId.empty()) Insert(m_byDeviceId, fresh.deviceId, position);
        if (!keys.deviceId.empty()) Erase(m_byDeviceId, keys.deviceId, position);
        keys.deviceId.swap(fresh.deviceId);
    }
    if (fresh.peer != keys.peer) {
        if (!fresh.peer.unset) Insert(m_byPeer, fresh.peer, position);
        if (!keys.peer.unset) Erase(m_byPeer, keys.peer, position);
        keys.peer = fresh.peer;
    }
    if (fresh.socket != keys.socket) {
        if (fresh.socket != qds::platform::kInvalidSocket) Insert(m_bySocket, fresh.socket, position);
        if (keys.socket != qds::platform::kInvalidSocket) Erase(m_bySocket, keys.socket, position);
        keys.socket = fresh.socket;
    }
    if (fresh.token != keys.token) {
        if (fresh.token != 0) Insert(m_byToken, fresh.token, position);
        if (keys.token != 0) Erase(m_byToken, keys.token, position);
        keys.token = fresh.token;
    }
}

void CQDStack::Unindex(CQDConnUser& conn) {
    Guard hold(m_csConnUser);
    CQDConnUser::IndexKeys& keys = conn.m_indexKeys;
    const std::size_t position = conn.m_nListIndex;
    if (keys.connId != 0) Erase(m_byConnId, keys.connId, position);
    if (!keys.deviceId.empty()) Erase(m_byDeviceId, keys.deviceId, position);
    if (!keys.peer.unset) Erase(m_byPeer, keys.peer, position);
    if (keys.socket != qds::platform::kInvalidSocket) Erase(m_bySocket, keys.socket, position);
    keys.connId = 0;
    keys.deviceId.clear();
    keys.peer = PeerKey{}; // filed under no peer
    keys.socket = qds::platform::kInvalidSocket;
    // The token stays filed: a connection that routing cannot find may still
    // hold its word, and the index must never lack one that is held.
}

CQDConnUser* CQDStack::Append(std::unique_ptr<CQDConnUser> conn) {
    CQDConnUser* raw = conn.get();
    raw->m_nListIndex = m_lstConnUser.size();
    m_lstConnUser.push_back(std::move(conn));
    raw->m_indexKeys.indexed = true;
    raw->m_indexKeys.peer = PeerKey{}; // filed under no peer until it has a socket and a peer
    try {
        Reindex(*raw);
    } catch (const std::bad_alloc&) {
        // Not half-listed: out of the indexes and the list again. A new
        // connection holds no token, so none of it stays filed.
        Unindex(*raw);
        m_lstConnUser.pop_back();
        throw;
    }
    return raw;
}

CQDConnUser* CQDStack::AppendClientConnection(const QD_RegisterInfo& info) {
    try {
        auto conn = std::make_unique<CQDConnUser>(this);
        // Marked before it is filed: from then on the receive thread can
        // meet it, and a register request under the registrar's device id
        // must already pass it by.
        conn->m_bOwnRegistration.store(true);
        qds::platform::SockAddr address{};
        char peerAddress[sizeof info.peerAddress + 1] = {};
        std::memcpy(peerAddress, info.peerAddress, sizeof info.peerAddress);
        qds::platform::MakeSockAddr(peerAddress, info.peerPort, &address);
        conn->SetLocalAddress(std::string(info.ipAddress, strnlen(info.ipAddress, sizeof info.ipAddress)).c_str(), 0);
        conn->m_ucPeerType.store(static_cast<uint8_t>(info.peerRole));
        conn->SetPeer(peerAddress, info.peerPort, address);
        char peerDeviceId[20] = {};
        std::memcpy(peerDeviceId, info.peerDeviceId, 19);
        conn->SetPeerDeviceId(peerDeviceId);
        return Append(std::move(conn));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CQDConnUser* CQDStack::AddServerConnection() {
    CQDConnUser* reused = nullptr;
    {
        Guard hold(m_csConnUser);
        // A device that was never accepted leaves its object behind; beyond
        // the limit the oldest such object serves the newcomer, under a new
        // id. Accepted objects do not count, and leave the queue only as
        // they reach its front: each entry is popped once, and a new device
        // costs no walk of the queue.
        while (reused == nullptr && m_unaccepted.size() - m_nAcceptedQueued >= kMaxUnacceptedConnections) {
            CQDConnUser* oldest = At(m_unaccepted.front());
            m_unaccepted.pop_front();
            if (oldest == nullptr) continue;
            oldest->m_bQueued = false;
            if (oldest->m_bAccepted.load()) {
                --m_nAcceptedQueued;
                continue;
            }
            if (oldest->m_bOwnRegistration.load() || oldest->m_nStatus.load() != CQDConnUser::kIdle) continue;
            m_unaccepted.push_back(oldest->m_nListIndex);
            oldest->m_bQueued = true;
            reused = oldest;
        }
        if (reused == nullptr) {
            // The pool's entry first, so that an object appended is always
            // in it; one that could not be appended leaves no entry.
            try {
                m_unaccepted.push_back(m_lstConnUser.size());
                CQDConnUser* added = Append(std::make_unique<CQDConnUser>(this));
                added->m_bQueued = true;
                return added;
            } catch (const std::bad_alloc&) {
                if (!m_unaccepted.empty() && m_unaccepted.back() == m_lstConnUser.size()) m_unaccepted.pop_back();
                return nullptr;
            }
        }
    }
    // Reset outside the list lock: a reset takes the connection's own lock,
    // which is always taken before the list's.
    reused->Recycle();
    return reused;
}

void CQDStack::MarkAccepted(CQDConnUser& conn) {
    Guard hold(m_csConnUser);
    if (!conn.m_bAccepted.exchange(true) && conn.m_bQueued) ++m_nAcceptedQueued;
}
