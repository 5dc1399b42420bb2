#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "QDGeneral.h"
#include "base/QDDataBlock.h"
#include "base/QDTrace.h"
#include "msg/QDMsg.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace net = qds::platform;

namespace {

constexpr int kReceiveBuffer = 65536;
constexpr int kSendBuffer = 16384;
// Client sockets take the first free port from the instance's base on.
constexpr uint32_t kClientPortTries = 1000;

} // namespace

// ---- Log lines ------------------------------------------------------------------------

void CQDConnUser::Log(uint32_t level, const char* text, const char* file, int lineNumber) const {
    qds::LogLine line(level, file, lineNumber);
    line.Stream() << text;
    if (std::string_view(text).ends_with("deviceid=")) {
        AppendIdentityFromId(line.Stream());
    } else {
        AppendIdentity(line.Stream());
    }
}

// ---- Own sockets ------------------------------------------------------------------------

CQDConnUser::HeldSocket CQDConnUser::TakeOwnSocket() {
    constexpr HeldSocket kNone{net::kInvalidSocket, 0};
    SocketHandle socket = m_sock.load();
    // Server connections in datagram mode share the listening socket: the
    // instance closes it, never a connection.
    if (socket == net::kInvalidSocket || socket == m_pStack->ListenSocket()) return kNone;
    // Whoever takes the handle lets it go, once.
    if (!m_sock.compare_exchange_strong(socket, net::kInvalidSocket)) return kNone;
    const uint64_t stream = m_nStream.exchange(0);
    // Sends that took the handle before it was cleared end first, their
    // queued blocks included; later ones find none.
    { std::unique_lock<std::shared_mutex> inUse(m_csSockUse); }
    // Forgotten before it closes, so that a socket that the system gives
    // the same number next is never taken for this one; without the memory
    // to refile it the connection leaves the indexes until its next change.
    try {
        m_pStack->Reindex(*this);
    } catch (const std::bad_alloc&) {
        m_pStack->Unindex(*this);
    }
    return {socket, stream};
}

void CQDConnUser::CloseOwnSocket() {
    const HeldSocket held = TakeOwnSocket();
    if (held.socket != net::kInvalidSocket) m_pStack->ReleaseSocket(held.socket, held.stream, false);
}

void CQDConnUser::ReturnAcceptedSocket() {
    if (m_bOwnRegistration.load() || bIsClient.load() || !m_pStack->IsTcp()) return;
    const HeldSocket held = TakeOwnSocket();
    if (held.socket != net::kInvalidSocket) m_pStack->ReleaseSocket(held.socket, held.stream, true);
}

bool CQDConnUser::ListOwnSocket(net::Socket socket, const SockAddr& peer, uint32_t flags) {
    const uint64_t stream = m_pStack->NewStream();
    // Indexed before the socket is watched, so that the first answer (or
    // the connect's end) finds its connection. Whatever fails for want of
    // memory, the connection lets go of the handle before it closes here.
    try {
        SetSocket(socket.Get(), stream);
        m_pStack->AddSocket(socket.Get(), &peer, flags, stream);
    } catch (const std::bad_alloc&) {
        TakeOwnSocket();
        return false; // not listed: closed here
    }
    socket.Release();
    return true;
}

bool CQDConnUser::InitCmdSockUDP() {
    CloseOwnSocket();
    net::Socket socket(net::OpenUdpSocket());
    if (!socket.Valid()) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::InitCmdSockUDP() : socket socket() error. errno="
                             << net::LastSocketError() << ".";
        return false;
    }
    if (!net::SetBufferSizes(socket.Get(), kReceiveBuffer, 0)) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::InitCmdSockUDP() : socket set recv buffer legth error. errno="
                             << net::LastSocketError() << ".";
        return false;
    }
    if (!net::SetBufferSizes(socket.Get(), 0, kSendBuffer)) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::InitCmdSockUDP() : socket set send buffer legth error. errno="
                             << net::LastSocketError() << ".";
        return false;
    }
    if (!net::SetNonBlocking(socket.Get())) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::InitCmdSockUDP() : socket set noblock mode error. errno="
                             << net::LastSocketError() << ".";
        return false;
    }
    const uint32_t base = m_pStack->ClientPortBase();
    m_nLocalPort.store(static_cast<uint16_t>(base));
    uint32_t port = base;
    bool bound = false;
    int error = 0;
    for (uint32_t i = 0; i < kClientPortTries && base + i <= 0xFFFF && !bound; ++i) {
        port = base + i;
        bound = net::BindAny(socket.Get(), static_cast<uint16_t>(port));
        if (!bound) error = net::LastSocketError();
    }
    if (!bound) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::InitCmdSockUDP() : socket bind error. errno=" << error << ".";
        m_nLocalPort.store(0);
        return false;
    }
    QD_LOG(QD_LOG_INFO) << "CQDConnUser::InitCmdSockUDP() bind ok,local deviceid=" << m_pStack->LocalDeviceId()
                        << ",local port=" << port << ".";
    SockAddr local{};
    if (net::LocalAddress(socket.Get(), &local)) {
        SetLocalAddress(net::AddressText(local).c_str(), net::PortOf(local));
    }
    SockAddr peer{};
    net::MakeSockAddr(PeerIP().c_str(), m_nPeerPort.load(), &peer);
    // Socket and peer are indexed before the socket is watched, so that the
    // first answer finds its connection.
    SetPeerAddress(peer);
    if (!ListOwnSocket(std::move(socket), peer, 2)) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::InitCmdSockUDP() : add to list failed.";
        qds::StoreLastError(QD_ERR_ADD_FAILED);
        return false;
    }
    return true;
}

int32_t CQDConnUser::Connect() {
    constexpr int32_t kSocketError = static_cast<int32_t>(QD_ERR_SOCKET);
    CloseOwnSocket();
    net::Socket socket(net::OpenTcpSocket());
    if (!socket.Valid()) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::Connect() : socket socket() error. errno=" << net::LastSocketError()
                             << ".";
        return kSocketError;
    }
    if (!net::SetBufferSizes(socket.Get(), kReceiveBuffer, 0)) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::Connect() : socket set recv buffer size error. errno="
                             << net::LastSocketError() << ".";
        return kSocketError;
    }
    if (!net::SetBufferSizes(socket.Get(), 0, kSendBuffer)) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::Connect() : socket send buffer size error. errno="
                             << net::LastSocketError() << ".";
        return kSocketError;
    }
    if (!net::SetNonBlocking(socket.Get())) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::Connect() : socket set nonblock mode error. errno="
                             << net::LastSocketError() << ".";
        return kSocketError;
    }
    m_nLocalPort.store(static_cast<uint16_t>(m_pStack->ClientPortBase()));
    SockAddr peer{};
    net::MakeSockAddr(PeerIP().c_str(), m_nPeerPort.load(), &peer);
    const net::ConnectStatus status = m_pStack->ConnectStream(socket.Get(), peer);
    if (status == net::ConnectStatus::kFailed) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::Connect() : socket connect error. errno=" << net::LastSocketError()
                             << ".";
        return kSocketError;
    }
    SetPeerAddress(peer);
    uint32_t interest = 2;
    if (status == net::ConnectStatus::kConnected) {
        SockAddr local{};
        if (net::LocalAddress(socket.Get(), &local)) {
            SetLocalAddress(net::AddressText(local).c_str(), net::PortOf(local));
        }
        m_nStatus.store(kConnected);
    } else {
        // The network thread reports the end of the connect once the socket
        // is watched for writing: timer, socket and state come first.
        int32_t timer =
            m_pStack->m_TimerQueue.Schedule(m_pStack->RequestTimeout(), 1, &CQDConnUser::OnTimerEvent, this);
        if (timer <= 0) {
            QD_LOG(QD_LOG_ERROR) << "CQDConnUser::Connect() : set connecting timer failed.";
            m_nStatus.store(kIdle);
            return static_cast<int32_t>(qds::StoreLastError(QD_ERR_ADD_FAILED));
        }
        m_tidConnect.store(timer);
        m_nStatus.store(kConnecting);
        interest = 6;
    }
    if (!ListOwnSocket(std::move(socket), peer, interest)) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::Connect() : add to socket list failed.";
        CancelTimer(m_tidConnect);
        m_nStatus.store(kIdle);
        return static_cast<int32_t>(qds::StoreLastError(QD_ERR_ADD_FAILED));
    }
    return status == net::ConnectStatus::kConnected ? 1 : 0;
}

uint32_t CQDConnUser::OnConnect() {
    uint32_t attempt = 0;
    {
        const AttemptHold hold = HoldAttempt();
        // The connect timer marks the attempt: when it is gone, the time-out
        // or a release has ended the attempt already.
        int32_t timer = m_tidConnect.exchange(0);
        if (timer == 0) return 0;
        m_pStack->m_TimerQueue.Cancel(timer);
        m_nStatus.store(kConnected);
        const QD_RegisterInfo info = RegisterInfo();
        if (RegisterReq(&info) == 0) return 0;
        // Nothing will answer a request that did not go out.
        Log(QD_LOG_ERROR, "CQDConnUser::OnConnect() : register request failed. deviceid=");
        attempt = StopAttempt(true);
    }
    QD_EventRecord event{};
    EndRegisterAttempt("OnConnect", RaiseRegisterResult(event, QD_RESULT_SEND_FAILED), attempt);
    return 0;
}

void CQDConnUser::OnConnectFailed(int errorCode) {
    uint32_t attempt = 0;
    {
        const AttemptHold hold = HoldAttempt();
        int32_t timer = m_tidConnect.exchange(0);
        if (timer == 0) return;
        m_pStack->m_TimerQueue.Cancel(timer);
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::Connect() : socket connect error. errno=" << errorCode << ".";
        attempt = StopAttempt(true);
    }
    QD_EventRecord event{};
    EndRegisterAttempt("Connect", RaiseRegisterResult(event, QD_RESULT_SEND_FAILED), attempt);
}

// ---- Sending ------------------------------------------------------------------------------

uint32_t CQDConnUser::PackAndSendMsg(CQDMsg& msg) {
    // Every message leaves through here: a shortage met while encoding or
    // queueing it is this send's failure, and the blocks go back to the pool.
    try {
        return PackAndSend(msg);
    } catch (const std::exception&) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::PackAndSendMsg() : out of memory.";
        return qds::StoreLastError(QD_ERR_NO_MEMORY);
    }
}

uint32_t CQDConnUser::PackAndSend(CQDMsg& msg) {
    CQDMsgBuf& pool = m_pStack->m_MsgBuf;
    qds::BlockChain chain = qds::BlockChain::Take(pool);
    if (!chain) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::PackAndSendMsg() : out of memory.";
        return qds::StoreLastError(QD_ERR_NO_MEMORY);
    }
    if (msg.EncodeToBlock(chain.Get()) != 0) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::PackAndSendMsg() : packet encode failed.";
        return qds::StoreLastError(QD_ERR_ENCODE);
    }
    // Each block goes on its own; the chain keeps the ones not yet handed
    // over and returns them to the pool when a send fails.
    while (chain) {
        QDDataBlock* block = chain.Release();
        chain = qds::BlockChain(pool, block->m_pNext);
        block->m_pNext = nullptr;
        if (!SendData_One(block)) {
            QD_LOG(QD_LOG_ERROR) << "CQDConnUser::PackAndSendMsg() : packet send failed.";
            return qds::StoreLastError(QD_ERR_SOCKET);
        }
    }
    return 0;
}

bool CQDConnUser::SendData_One(QDDataBlock* block) {
    CQDMsgBuf& pool = m_pStack->m_MsgBuf;
    qds::BlockChain owned(pool, block); // back to the pool on every way out
    const uint32_t mode = m_pStack->GetTransportMode();
    std::shared_lock<std::shared_mutex> inUse(m_csSockUse);
    const SocketHandle socket = m_sock.load();
    if (mode == CQDGeneral::kTransportTcp) {
        static const CQDStack::SendTexts texts{"CQDConnUser::SendData_One() : add to send list.",
                                               "CQDConnUser::SendData_One() : add part to send list."};
        int error = 0;
        const SockAddr peer = PeerAddr();
        switch (m_pStack->SendTcpBlock(owned.Release(), socket, m_nStream.load(), peer, &error, texts)) {
            case CQDStack::StreamSend::kDone:
                return true;
            case CQDStack::StreamSend::kGone:
                return false;
            case CQDStack::StreamSend::kFailed:
                break;
        }
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::SendData_One() : socket send failed. errno=" << error << ".";
        return false;
    }
    if (mode != CQDGeneral::kTransportUdp) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::SendData_One() : unknown protocol. protocol=" << mode << ".";
        return false;
    }
    // The address is taken from the peer's text and port at every send.
    SockAddr to{};
    long sent = -1;
    int error = 0;
    if (net::MakeSockAddr(PeerIP().c_str(), m_nPeerPort.load(), &to)) {
        sent = net::SendTo(socket, block->m_data, block->m_nLength, to);
        if (sent < 0) error = net::LastSocketError();
    }
    owned.Reset();
    if (sent < 0) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::SendData_One() : socket sendto failed. errno=" << error << ".";
        return false;
    }
    return true;
}
