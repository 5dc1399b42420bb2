#include <cstring>

#include "QDGeneral.h"
#include "base/QDText.h"
#include "base/QDTrace.h"
#include "platform/QDPoller.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

using qds::platform::kInvalidSocket;

namespace {

using qds::CopyText;

uint32_t ListenFailed() {
    QD_LOG(QD_LOG_ERROR) << "CQDStack::InitStack() : start listen failed.";
    return qds::StoreLastError(QD_ERR_LISTEN);
}

} // namespace

CQDStack::CQDStack(uint32_t instanceId)
    : m_nInstanceId(instanceId), m_nTransportMode(CQDGeneral::Instance()->GetTransportMode()) {
    m_MsgBuf.Init();
}

CQDStack::~CQDStack() {
    if (!m_bThreadsAbandoned.load()) UnInitStack();
    m_MsgBuf.UnInit();
}

bool CQDStack::IsTcp() const {
    return GetTransportMode() == CQDGeneral::kTransportTcp;
}

// ---- Start and stop ---------------------------------------------------------------

uint32_t CQDStack::InitStack(const QD_LocalInfo* info) {
    if (info == nullptr || info->callback == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::InitStack() :invalid param.";
        return qds::StoreLastError(QD_ERR_INVALID_PARAM);
    }
    m_nListenPort.store(info->listenPort);
    m_nClientPortBase.store(info->clientPortBase);
    {
        std::lock_guard<std::mutex> hold(m_csLocal);
        CopyText(m_szLocalAddr, info->localAddress);
    }
    m_pUserData.store(info->userContext);
    m_pfnCallback.store(info->callback);
    m_bStopNet.store(false);
    try {
        m_pPoller = std::make_unique<qds::platform::Poller>();
    } catch (...) {
        return QD_ERR_NO_MEMORY;
    }
    if (!m_pPoller->Valid()) {
        // With no means to wake the network thread the listening socket
        // could not be served: the instance fails as if it could not open it.
        QD_LOG(QD_LOG_ERROR) << "CQDStack::StartListen() : socket() error. errno=" << m_pPoller->OpenError() << ".";
        return ListenFailed();
    }
    if (!m_netThread.Start([this] { NetTransThread(); }) || !m_recvThread.Start([this] { RecvProcThread(); })) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::InitStack() : start thread failed.";
        return QD_ERR_NO_MEMORY;
    }
    if (!StartListen()) return ListenFailed();
    return 0;
}

bool CQDStack::StartListen() {
    namespace net = qds::platform;
    const bool tcp = IsTcp();
    if (!tcp && GetTransportMode() != CQDGeneral::kTransportUdp) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::StartListen() : socket() error. errno=" << 0 << ".";
        return false;
    }
    net::Socket socket(tcp ? net::OpenTcpSocket() : net::OpenUdpSocket());
    if (!socket.Valid()) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::StartListen() : socket() error. errno=" << net::LastSocketError() << ".";
        return false;
    }
    net::SetBufferSizes(socket.Get(), 65535, 65535);
    if (!net::SetNonBlocking(socket.Get())) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::StartListen() : set noblock mode error. errno=" << net::LastSocketError()
                             << ".";
        return false;
    }
    if (tcp) net::SetReuseAddress(socket.Get());
    if (!net::BindAny(socket.Get(), static_cast<uint16_t>(m_nListenPort.load()))) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::StartListen() : bind error. errno=" << net::LastSocketError() << ".";
        return false;
    }
    if (tcp) net::Listen(socket.Get(), 5);
    SockAddr bound{};
    if (net::LocalAddress(socket.Get(), &bound)) m_nBoundPort.store(net::PortOf(bound));
    m_sockListen.store(socket.Release());
    m_pPoller->Add(m_sockListen.load(), qds::platform::Poller::kRead);
    return true;
}

uint32_t CQDStack::UnInitStack() {
    if (!m_netThread.Started() && !m_recvThread.Started() && m_sockListen.load() == kInvalidSocket) return 0;
    m_bStopNet.store(true);
    if (m_pPoller) m_pPoller->Wake();
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        m_bEventStop = true;
    }
    m_eventWake.notify_all();
    bool netEnded = m_netThread.Join(kStopWaitMs);
    if (!netEnded) QD_LOG(QD_LOG_ERROR) << "CQDStack::UnInitStack() : force terminate net thread.";
    bool recvEnded = m_recvThread.Join(kStopWaitMs);
    if (!recvEnded) QD_LOG(QD_LOG_ERROR) << "CQDStack::UnInitStack() : force terminate recv thread.";
    // Connections over TCP hear that their peers are gone, as the stopping
    // network loop tells them; with both threads ended nothing else runs.
    if (netEnded && recvEnded && IsTcp()) DisconnectAll();
    m_pfnCallback.store(nullptr);
    m_pUserData.store(nullptr);
    if (!netEnded || !recvEnded) {
        m_bThreadsAbandoned.store(true);
        // A thread that did not end still uses the connections and lists;
        // they go when the instance itself goes, after the thread.
        return 0;
    }
    CloseOwnSockets();
    {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(m_csConnUser);
        m_lstConnUser.clear();
        m_byConnId.clear();
        m_byDeviceId.clear();
        m_byPeer.clear();
        m_byToken.clear();
        m_unaccepted.clear();
        m_nAcceptedQueued = 0;
    }
    DropAllBlocks();
    return 0;
}

void CQDStack::CloseOwnSockets() {
    // The connections' own sockets, the accepted peers' and the listening
    // socket: the port can be bound again as soon as the release returns.
    {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(m_csConnUser);
        for (auto& conn : m_lstConnUser)
            conn->CloseOwnSocket();
    }
    {
        // Every stream the instance accepted or a connection still holds;
        // a socket listed by nobody's connection is its lister's to close.
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(m_csSocket);
        for (auto& [socket, entry] : m_lstSocket) {
            if (entry.partial != nullptr) m_MsgBuf.FreeBlock(entry.partial);
            if (entry.accepted || entry.holders > 0) {
                if (IsTcp()) qds::platform::ShutdownBoth(socket);
                qds::platform::CloseSocket(socket);
            }
        }
        m_lstSocket.clear();
        m_unowned.clear();
    }
    SocketHandle listen = m_sockListen.exchange(kInvalidSocket);
    if (listen != kInvalidSocket) qds::platform::CloseSocket(listen);
}

// ---- Settings ------------------------------------------------------------------------

uint32_t CQDStack::SetLocalInfo(const QD_RegisterInfo* info) {
    if (info == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::SetLocalInfo() : invalid param.";
        return QD_ERR_INVALID_PARAM;
    }
    m_ucLocalType.store(static_cast<uint8_t>(info->uaType));
    std::lock_guard<std::mutex> hold(m_csLocal);
    CopyText(m_szLocalDeviceId, info->deviceId);
    return 0;
}

uint32_t CQDStack::GetKeepAliveInfo(QD_KeepAliveInfo* out) const {
    if (out == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::GetKeepAliveInfo() : invalid param.";
        return QD_ERR_INVALID_PARAM;
    }
    out->keepAliveIntervalMs = m_nKeepAliveInterval.load();
    out->maxMissedKeepAlives = m_nKeepAliveMaxMiss.load();
    out->requestTimeoutMs = m_nRequestTimeout.load();
    return 0;
}

uint32_t CQDStack::SetKeepAliveInfo(const QD_KeepAliveInfo* in) {
    if (in == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::SetKeepAliveInfo() : invalid param.";
        return QD_ERR_INVALID_PARAM;
    }
    m_nKeepAliveInterval.store(in->keepAliveIntervalMs);
    m_nKeepAliveMaxMiss.store(in->maxMissedKeepAlives);
    m_nRequestTimeout.store(in->requestTimeoutMs);
    return 0;
}

std::string CQDStack::LocalDeviceId() const {
    std::lock_guard<std::mutex> hold(m_csLocal);
    return m_szLocalDeviceId;
}

std::string CQDStack::LocalName() const {
    std::lock_guard<std::mutex> hold(m_csLocal);
    return m_szLocalName;
}

std::string CQDStack::LocalTelNum() const {
    std::lock_guard<std::mutex> hold(m_csLocal);
    return m_szLocalTelNum;
}

void CQDStack::SetLocalIdentity(const QD_RegisterInfo& info) {
    std::lock_guard<std::mutex> hold(m_csLocal);
    CopyText(m_szLocalName, info.name);
    CopyText(m_szLocalTelNum, info.telNum);
    CopyText(m_szLocalDeviceId, info.deviceId);
}
