// One stack instance: its listening socket, its network and receive
// threads, its block lists, its connections and the settings the host may
// change. The methods live in several files, one topic each:
//
//   QDStackLife.cpp      construction, start and stop, listening socket, settings
//   QDStackFront.cpp     the host's registration calls and the callback
//   QDStackConns.cpp     the connection list and its indexes
//   QDStackToken.cpp     session tokens
//   QDStackNet.cpp       the network thread and the socket list
//   QDStackLists.cpp     the receive list (reassembly) and the send list
//   QDStackRecv.cpp      the receive thread and the routing of messages
//   QDStackRespond.cpp   the time and temporary-account responders
#pragma once

#include <qds/QDApi.h>
#include <qds/QDMutex.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/QDDataBlock.h"
#include "base/QDThread.h"
#include "base/QDTimerQueue.h"
#include "platform/QDNet.h"
#include "platform/QDPoller.h"
#include "platform/QDSystem.h"
#include "stack/QDPeerKey.h"

class CQDConnUser;

class CQDStack {
public:
    using SocketHandle = qds::platform::SocketHandle;
    using SockAddr = qds::platform::SockAddr;

    static constexpr uint32_t kDefaultPort = 12801;
    static constexpr uint32_t kStopWaitMs = 5000;
    // Received messages that wait for the receive thread. With this many
    // complete ones waiting, or this many blocks of them, the network thread
    // stops reading until there is room; it asks before each socket and
    // after each message, so only the message that crosses the bound goes
    // beyond it. Beyond this many blocks of incomplete ones the oldest go.
    // A message may be a chain of 255 blocks, so a count of messages alone
    // would let a slow host's instance hold 4096 of those (1.5 GB): counted
    // in blocks, the complete ones hold at most 8191 + 255 = 8446 blocks of
    // 1464 bytes (12.4 MB), and the incomplete ones 4096 more (6.0 MB); with
    // the message being routed, which has left the list (up to 255 blocks,
    // 0.37 MB), 18.7 MB in all. All 4096 messages still fit while they take
    // two blocks or fewer, and 33 of the longest fit at once.
    static constexpr std::size_t kMaxCompleteMessages = 4096;
    static constexpr std::size_t kMaxCompleteBlocks = 8192;
    static constexpr std::size_t kMaxIncompleteBlocks = 4096;
    // An incomplete message is dropped this long after its first block came.
    static constexpr uint32_t kIncompleteTimeoutMs = 10000;
    // Objects of connections that peers opened and that were never
    // accepted. Beyond this many the oldest serves a new device id; objects
    // accepted since do not count, though they may still stand in the
    // queue, so that accepted devices never push a challenged one out.
    static constexpr std::size_t kMaxUnacceptedConnections = 4096;
    // TCP: accepted sockets that no registered connection holds. Beyond
    // this many the oldest is closed, so that peers that connect and never
    // register cannot take every descriptor of the process.
    static constexpr std::size_t kMaxUnownedStreams = 256;
    // TCP: how long the listening socket rests after an accept failed for
    // want of descriptors or memory, which a retry at once would meet again.
    static constexpr int kAcceptRestMs = 100;
    // TCP: what may wait to be sent on one stream, each waiting block
    // counted whole (1400 bytes), as it holds that much of the pool. A peer
    // with more waiting is not reading: its stream is closed. A registered
    // device is sent what the host asks of it (two thousand requests at once
    // and more); a stream that no registration holds is sent only answers
    // to its own queries and refusals, and up to 256 such streams may be
    // open at once.
    static constexpr std::size_t kMaxStreamSendBytes = 4u << 20;
    static constexpr std::size_t kMaxUnownedSendBytes = 64u << 10;
    // Datagrams read from one socket in one pass, so that a flooded socket
    // starves neither the others, the timers nor the stop.
    static constexpr int kReadsPerSocketPass = 64;
    // Messages routed per wake-up of the receive thread before the timers.
    static constexpr int kMessagesPerWake = 5;

    explicit CQDStack(uint32_t instanceId);
    ~CQDStack();
    CQDStack(const CQDStack&) = delete;
    CQDStack& operator=(const CQDStack&) = delete;

    // ---- Life cycle and settings (QDStackLife.cpp) ------------------------

    // 0; QD_ERR_INVALID_PARAM (no callback); QD_ERR_LISTEN; QD_ERR_NO_MEMORY
    // (a thread could not start). A failure leaves the threads to UnInitStack.
    uint32_t InitStack(const QD_LocalInfo* info);
    // Stops both threads, drops the connections, returns every block and
    // closes every socket. Not on one of the instance's own threads. 0.
    uint32_t UnInitStack();
    // Whether the stop left a thread running (it did not end in time): the
    // instance must then outlive it.
    bool ThreadsAbandoned() const { return m_bThreadsAbandoned.load(); }
    bool IsStopping() const { return m_bStopNet.load(); }
    bool StartListen();

    uint32_t SetLocalInfo(const QD_RegisterInfo* info);
    uint32_t GetKeepAliveInfo(QD_KeepAliveInfo* out) const;
    uint32_t SetKeepAliveInfo(const QD_KeepAliveInfo* in);

    // The transport mode the instance was made with (the process's mode at
    // construction); tests choose TCP through SetTransportMode before
    // InitStack.
    uint32_t GetTransportMode() const { return m_nTransportMode.load(); }
    void SetTransportMode(uint32_t mode) { m_nTransportMode.store(mode); }
    bool IsTcp() const;

    uint32_t InstanceId() const { return m_nInstanceId; }
    SocketHandle ListenSocket() const { return m_sockListen.load(); }
    // The port the listening socket is bound to (the system's choice for 0).
    uint16_t BoundPort() const { return m_nBoundPort.load(); }

    uint8_t LocalType() const { return m_ucLocalType.load(); }
    std::string LocalDeviceId() const;
    std::string LocalName() const;
    std::string LocalTelNum() const;
    // Name, tel-num and device id of a register record.
    void SetLocalIdentity(const QD_RegisterInfo& info);
    uint32_t ClientPortBase() const { return m_nClientPortBase.load(); }
    // Starts the connect of a registration's stream.
    qds::platform::ConnectStatus ConnectStream(SocketHandle socket, const SockAddr& to) const {
        return m_pfnConnect.load()(socket, to);
    }
    int32_t KeepAliveInterval() const { return static_cast<int32_t>(m_nKeepAliveInterval.load()); }
    uint32_t KeepAliveMaxMiss() const { return m_nKeepAliveMaxMiss.load(); }
    uint32_t RequestTimeout() const { return m_nRequestTimeout.load(); }

    // ---- The host's registration calls and the callback (QDStackFront.cpp)

    // Calls the host with this instance's id (0 while it is not in the
    // registry), holding no lock of the library. 0 without a callback.
    uint32_t NotifyApp(uint32_t connId, uint32_t seq, QD_EventRecord* record);
    bool HasCallback() const;

    uint32_t Register(uint32_t* outConnId, const QD_RegisterInfo* info);
    uint32_t Register2(uint32_t* outConnId, const QD_RegisterInfo* info, uint32_t keepAliveIntervalMs);
    uint32_t UnRegister(uint32_t connId);
    uint32_t ReleaseRegister(uint32_t connId);
    uint32_t GetRegisterIP(uint32_t connId, QD_RegisterIP* out);

    // ---- Requests to a peer (QDStackFront.cpp) -------------------------------
    // The body of every request export at this level: the connection must
    // exist and still answer keep-alives, the arguments must be there; then
    // call(conn) sends. Failures are logged under the given name.
    template <class Call>
    uint32_t ForwardRequest(const char* name, uint32_t connId, bool argumentsOk, Call&& call);
    uint32_t RequestNotConnected(const char* name);
    uint32_t RequestInvalidParam(const char* name);

    // ---- Connections (QDStackConns.cpp) -----------------------------------
    // Connections stay valid until the instance stops. Each lookup, the
    // session tokens' included, takes constant time; where several
    // connections match, the first in list order is found.

    CQDConnUser* FindConnById(uint32_t connId);
    // Below the keep-alive miss limit.
    bool IsConnectionAlive(const CQDConnUser& conn) const;
    CQDConnUser* FindConnByDeviceId(const char* deviceId);
    // The connection of a device that registers here under this id: one
    // that this instance did not open to register itself.
    CQDConnUser* FindDeviceRegistration(const char* deviceId);
    CQDConnUser* FindConnByPeer(SocketHandle socket, uint64_t stream, const SockAddr& peer);
    // A connection whose TCP connect on this socket and stream is under way.
    CQDConnUser* FindConnectingBySocket(SocketHandle socket, uint64_t stream);
    // The connection a peer's first register request makes: appended, or an
    // object of a connection that was never accepted, reused under a new id
    // once there are too many of them. Null when no memory.
    CQDConnUser* AddServerConnection();
    // Brings the indexes up to date after a change of the connection's id,
    // device id, socket, peer address or session token.
    // Throws std::bad_alloc when memory runs out; the indexes then still
    // agree with what the connection records of its keys.
    void Reindex(CQDConnUser& conn);
    // Takes the connection out of every index that finds it; never fails.
    // Its session token stays filed. The next Reindex files it again.
    void Unindex(CQDConnUser& conn);
    // Counts a server connection as accepted: it leaves the pool of objects
    // that may be reused, and no longer counts towards its bound.
    void MarkAccepted(CQDConnUser& conn);
    std::size_t ConnectionCount() const;

    // ---- Session tokens (QDStackToken.cpp) ---------------------------------

    // A token for a registration this instance accepts: a word of the
    // system's random source that is not 0 and that no connection of the
    // instance holds (its server connections' tokens and the ones its
    // registrars gave its client connections). False when the source fails,
    // or gives no such word in a few draws. Only the receive thread draws a
    // token or stores one, so the word stays unique until the caller stores
    // it (CQDConnUser::SetSessionToken, which files it).
    bool DrawSessionToken(uint32_t* token);

    // ---- Network thread and socket list (QDStackNet.cpp) -------------------
    // A socket number names a socket only while it is open: the system gives
    // a closed one's number to the next socket. So each listed socket has an
    // identity of its own, its stream, that the instance never gives twice;
    // whatever outlives a call (a block, a close marker, a connection)
    // names its socket by number and stream, and every use of it checks
    // both under the socket-list lock. The listed sockets are the instance's
    // to close: a connection holds the ones it uses and lets them go.

    // A new stream id, for a socket a connection opens and then lists.
    uint64_t NewStream();
    // Watches the socket for reading (2) and writing (4); an existing entry
    // has the flags added. stream is the id a connection drew for its own
    // socket, which it then holds; 0 lists a socket that no connection holds
    // yet, under a new id. The entry's stream; throws std::bad_alloc, with
    // nothing changed, when memory runs out. Wakes the network thread.
    uint64_t AddSocket(SocketHandle socket, const SockAddr* peer, uint32_t flags, uint64_t stream = 0);
    // Forgets the socket and drops its partial block; 1, or 0 when unknown.
    // The socket is not closed.
    int32_t RemoveSocket(SocketHandle socket);
    // A server connection takes hold of an accepted stream for a
    // registration. False when that stream's peer has gone (its number may
    // name another socket by now).
    bool AdoptSocket(SocketHandle socket, uint64_t stream);
    // A connection lets go of the socket it held. Once no connection holds
    // it, an accepted stream whose peer is still there and that keepOpen
    // asks to keep goes back to the instance (counted against
    // kMaxUnownedStreams; the peer may register on it again); any other is
    // closed. Nothing happens when that stream has gone already.
    void ReleaseSocket(SocketHandle socket, uint64_t stream, bool keepOpen);

    // ---- Block lists (QDStackLists.cpp) ------------------------------------

    // Takes the block: queued, joined to its message, or returned to the
    // pool (false). When memory runs out the block goes back to the pool,
    // the lists are left as they were and std::bad_alloc is thrown.
    bool AddDataRecv(QDDataBlock* block);
    // The oldest complete message, removed from the list; null when none.
    QDDataBlock* GetRecvData();
    // Drops incomplete messages older than the limit. On the receive thread.
    void AgeIncomplete();
    // Whether the receive list has room for another complete message: fewer
    // messages and fewer of their blocks wait than the limits.
    bool HasRecvRoom() const;

    // The send list, one queue per TCP socket (the block's own), each line
    // logged. AddDataSend queues a block after what waits already, and
    // AddDataSendToHead puts back one the network thread could not send
    // whole; both take the block and give 1, or 0 for a null block.
    // GetSendDataBySock takes the oldest block of the socket, or null.
    // Senders call them through SendTcpBlock and the network thread
    // through FlushQueued, which keep each socket's order.
    uint32_t AddDataSend(QDDataBlock* block);
    uint32_t AddDataSendToHead(QDDataBlock* block);
    QDDataBlock* GetSendDataBySock(SocketHandle socket);
    bool HasQueuedSend(SocketHandle socket) const;
    // Drops every block queued for the socket.
    void DropQueuedSend(SocketHandle socket);

    // Sends one block on a TCP stream in order: queued behind blocks that
    // wait for the same stream, or sent now and its rest queued. Takes the
    // block. kGone, with a line logged and nothing sent, when the stream's
    // peer has gone or is not reading (the stream is then closed);
    // kFailed when the send failed (errorCode set).
    struct SendTexts {
        const char* queued; // logged when the block waits whole
        const char* part;   // logged when its rest waits
    };
    enum class StreamSend { kDone, kGone, kFailed };
    StreamSend SendTcpBlock(QDDataBlock* block, SocketHandle socket, uint64_t stream, const SockAddr& peer,
                            int* errorCode, const SendTexts& texts);
    // Sends what waits for the socket, oldest first, until it would block:
    // 1 when nothing is left, 0 when some is, -1 when the socket failed (the
    // blocks stay queued). The caller that clears the write interest on 1
    // holds the socket-list lock across both.
    int FlushQueued(SocketHandle socket, int* errorCode);

    // ---- Receive thread and routing (QDStackRecv.cpp) ----------------------

    uint32_t DispatchDataBlock(QDDataBlock* block);

    // ---- Responders (QDStackRespond.cpp) -----------------------------------

    uint32_t OnNTPQuery(QDDataBlock* block);
    uint32_t OnGetTempAccount(QDDataBlock* block);

    // ---- Call relay (src/relay/QDCall.cpp) ------------------------------------
    // Call signalling passes between two registered devices under the
    // host's control; the library keeps no call state of its own.

    // Makes the message object of a call code (for an answer to an
    // invitation, of its status too) and decodes it from the chain. False
    // for an unknown code (no object made) and for a body that does not
    // decode or is damaged (the object is handed out all the same).
    bool DecodeMsgEx(int32_t code, QDDataBlock* first, std::unique_ptr<class CQDMsg>* outMsg);
    // Shows a call message to the host and passes it on to the other party
    // under that party's session token. 0 when sent, and when dropped for
    // want of a registered target; -1 when the sender is not registered or
    // its token is wrong, when the host refused, and when the send failed.
    int32_t TransferCallMsg(CQDMsg* msg, CQDConnUser* sender);
    // Releases and frees every call-session record of the connection.
    void InitCallStatus(CQDConnUser* conn);

    struct CallRecordDeleter {
        void operator()(class CQDCall* call) const;
    };
    std::mutex m_csCall; // guards m_lstCall
    std::list<std::unique_ptr<CQDCall, CallRecordDeleter>> m_lstCall;

    CQDTimerQueue m_TimerQueue;
    CQDMsgBuf m_MsgBuf;

private:
    struct SockEntry {
        SockAddr peer{};
        QDDataBlock* partial = nullptr; // TCP: the message received so far
        uint32_t flags = 0;
        uint64_t stream = 0;   // never given to another socket of the instance
        uint32_t holders = 0;  // connections that use it
        bool accepted = false; // TCP: a peer's stream that this instance accepted
        bool gone = false;     // TCP: its peer has gone; kept open, unwatched, until no connection holds it
        bool unowned = false;  // accepted and held by no connection: listed in m_unowned
        std::list<SocketHandle>::iterator unownedAt;
    };
    using SockIter = std::unordered_map<SocketHandle, SockEntry>::iterator;

    // A message whose blocks are still coming, its blocks in index order.
    struct PartialMessage {
        QDDataBlock* head = nullptr;
        uint32_t blocks = 0;
        uint32_t expected = 0;
        int64_t firstSeenMs = 0;
        std::list<std::string>::iterator age;
    };

    struct RegisterFront;
    uint32_t RegisterWith(const RegisterFront& front, uint32_t* outConnId, const QD_RegisterInfo* info,
                          const uint32_t* keepAliveIntervalMs, const QD_RegisterInfo* digestFrom);
    CQDConnUser* At(std::size_t position);
    CQDConnUser* Append(std::unique_ptr<CQDConnUser> conn);
    CQDConnUser* AppendClientConnection(const QD_RegisterInfo& info);
    bool HoldsSessionToken(uint32_t token) const;

    void NetTransThread();
    void ServePass(std::vector<qds::platform::Poller::Ready>& ready);
    void ServeWhileFull(std::vector<qds::platform::Poller::Ready>& ready);
    void SignalRoom();
    // Reads only when read; writes, connect completions and accepts whatever it says.
    void ServeSocket(const qds::platform::Poller::Ready& ready, bool read);
    int ListenerWaitMs(int waitMs);
    void ReadDatagrams(SocketHandle socket);
    void AcceptPeers();
    void RestListener(int error);
    void WakeListener();
    SockIter FindStream(SocketHandle socket, uint64_t stream);
    void OwnAccepted(SocketHandle socket, SockEntry& entry);
    void ForgetEntry(SockIter entry);
    void CloseEntry(SockIter entry);
    void EndStream(SockIter entry);
    void QueueCloseMarker(SocketHandle socket, const SockEntry& entry);
    void ReadStream(SocketHandle socket);
    void WriteStream(SocketHandle socket);
    void ClearWriteInterest(SocketHandle socket);
    void DisconnectAll();
    void RecvProcThread();
    void RouteReady();
    void SetDataEvent();
    uint32_t RouteRegister(QDDataBlock* block);
    uint32_t RouteToConnection(QDDataBlock* block);
    struct ReplyTexts {
        const char* udpFailed;
        const char* tcpFailed;
        SendTexts queue;
    };
    uint32_t SendReply(QDDataBlock* reply, const QDDataBlock* request, const ReplyTexts& texts);
    void CloseOwnSockets();
    void DropPartial(const std::string& key);
    void DropAllBlocks();

    const uint32_t m_nInstanceId;
    std::atomic<uint32_t> m_nTransportMode;

    // Settings: words written whole by host threads and read by any thread.
    std::atomic<uint8_t> m_ucLocalType{0x35};
    std::atomic<uint32_t> m_nClientPortBase{kDefaultPort};
    std::atomic<uint32_t> m_nListenPort{kDefaultPort};
    std::atomic<uint16_t> m_nBoundPort{0};
    std::atomic<uint32_t> m_nKeepAliveInterval{5000};
    std::atomic<uint32_t> m_nKeepAliveMaxMiss{3};
    std::atomic<uint32_t> m_nRequestTimeout{5000};
    mutable std::mutex m_csLocal; // guards the local texts
    char m_szLocalName[16] = {};
    char m_szLocalTelNum[16] = {};
    char m_szLocalDeviceId[20] = {};
    char m_szLocalAddr[32] = {};

    // The callback: set by InitStack, cleared by UnInitStack before the
    // connections go.
    std::atomic<QD_EventCallback> m_pfnCallback{nullptr};
    std::atomic<void*> m_pUserData{nullptr};

    std::atomic<SocketHandle> m_sockListen{qds::platform::kInvalidSocket};
    std::atomic<bool> m_bStopNet{false};
    std::atomic<bool> m_bThreadsAbandoned{false};
    std::unique_ptr<qds::platform::Poller> m_pPoller;
    qds::QDThread m_netThread;
    qds::QDThread m_recvThread;

    // Connections in list order and the indexes beside them.
    mutable CQDMutexThreadRecursive m_csConnUser; // guards the members below
    std::vector<std::unique_ptr<CQDConnUser>> m_lstConnUser;
    std::unordered_map<uint32_t, std::vector<std::size_t>> m_byConnId;
    std::unordered_map<std::string, std::vector<std::size_t>> m_byDeviceId;
    std::unordered_map<qds::stack::PeerKey, std::vector<std::size_t>, qds::stack::PeerKeyHash> m_byPeer;
    std::unordered_map<SocketHandle, std::vector<std::size_t>> m_bySocket;
    // Session tokens other than 0, a client connection's among them.
    std::unordered_map<uint32_t, std::vector<std::size_t>> m_byToken;
    // Server connections, oldest first: the ones never accepted, and ones
    // accepted since that have not yet reached the front, where they go.
    std::deque<std::size_t> m_unaccepted;
    std::size_t m_nAcceptedQueued = 0; // the accepted ones m_unaccepted still holds

    // Where session tokens come from; the tests put a failing or a scripted
    // source in its place.
    using RandomSource = bool (*)(void* out, std::size_t size);
    std::atomic<RandomSource> m_pfnRandom{&qds::platform::SecureRandom};

    // How a registration's stream connects. A system may complete a connect
    // at once, which loopback never does; the tests put in one that does.
    using ConnectFunction = qds::platform::ConnectStatus (*)(SocketHandle socket, const SockAddr& to);
    std::atomic<ConnectFunction> m_pfnConnect{&qds::platform::Connect};

    // Runs between taking a block that could not be sent whole and putting
    // it back; the tests widen that window with it.
    void (*m_pfnPutBackProbe)(CQDStack& stack, const QDDataBlock& block) = nullptr;
    // Runs on the registering thread once a new client connection is filed
    // and the list is unlocked, before its request is made; the tests let a
    // peer's request in there.
    void (*m_pfnClientFiledProbe)(CQDStack& stack) = nullptr;

    // The sockets the network thread watches besides the listening socket.
    mutable CQDMutexThreadRecursive m_csSocket; // guards m_lstSocket and m_unowned
    std::unordered_map<SocketHandle, SockEntry> m_lstSocket;
    std::list<SocketHandle> m_unowned; // accepted sockets no connection holds, oldest first
    std::atomic<uint64_t> m_nLastStream{0};
    // Network thread only: until when the listening socket rests.
    std::chrono::steady_clock::time_point m_acceptRestUntil{};
    bool m_bAcceptResting = false;
    // Network thread only: the ready sockets that the last pass, stopped for
    // want of room, did not serve, in the order they are to be served.
    std::vector<SocketHandle> m_unserved;

    // Received messages and blocks waiting to be sent.
    mutable CQDMutexThreadRecursive m_csData; // guards the members below
    std::deque<QDDataBlock*> m_complete;      // complete messages, in the order they became complete
    std::size_t m_nCompleteBlocks = 0;        // the blocks of m_complete's messages
    // Messages under reassembly, by code, call-id, cseq, token, status and
    // block count together with the socket and the sender: blocks of
    // different senders are never joined.
    std::unordered_map<std::string, PartialMessage> m_partial;
    std::list<std::string> m_partialAge; // keys of m_partial, oldest first
    std::size_t m_nIncompleteBlocks = 0;
    struct SendQueue {
        std::deque<QDDataBlock*> blocks; // oldest first
        std::size_t bytes = 0;           // each block counted whole
    };
    std::unordered_map<SocketHandle, SendQueue> m_sendList; // per socket

    // Wakes the receive thread: data received, or stop.
    std::mutex m_eventLock;
    std::condition_variable m_eventWake;
    bool m_bEventData = false; // guarded by m_eventLock
    bool m_bEventStop = false; // guarded by m_eventLock

    // Wakes the network thread while the receive list is full: the receive
    // thread took a message and made room.
    std::mutex m_roomLock;
    std::condition_variable m_roomWake;
    bool m_bRoomOpened = false; // guarded by m_roomLock

    friend class CQDStackProbe; // lets the tests look inside
};

template <class Call>
uint32_t CQDStack::ForwardRequest(const char* name, uint32_t connId, bool argumentsOk, Call&& call) {
    CQDConnUser* conn = FindConnById(connId);
    if (conn == nullptr || !IsConnectionAlive(*conn)) return RequestNotConnected(name);
    if (!argumentsOk) return RequestInvalidParam(name);
    return call(*conn);
}
