#include "stack/QDConnUser.h"
#include "base/QDText.h"

#include <cstring>
#include <new>

#include "stack/QDStack.h"

namespace {

using Guard = std::lock_guard<std::mutex>;

// Process-wide counters, shared by every instance.
std::atomic<uint32_t> g_nConnId{0};
std::atomic<uint32_t> g_nTransId{0};

uint32_t NextSkippingZero(std::atomic<uint32_t>& counter) {
    uint32_t id = counter.fetch_add(1) + 1;
    while (id == 0)
        id = counter.fetch_add(1) + 1;
    return id;
}

using qds::CopyText;

} // namespace

CQDConnUser::CQDConnUser(CQDStack* owner) : m_pStack(owner) {
    // Records of an earlier object at this address must not pass for ours.
    owner->InitCallStatus(this);
    int32_t interval = owner->KeepAliveInterval();
    m_nKeepAliveInterval.store(interval > 0 ? static_cast<uint32_t>(interval) : 5000u);
}

CQDConnUser::~CQDConnUser() = default;

// ---- Counters ------------------------------------------------------------------

uint32_t CQDConnUser::NextConnId() {
    return NextSkippingZero(g_nConnId);
}

uint32_t CQDConnUser::NextTransId() {
    std::lock_guard<std::mutex> hold(m_csTransId);
    return NextSkippingZero(g_nTransId);
}

// ---- Reset and keep-alive counter ------------------------------------------------

void CQDConnUser::CancelTimer(std::atomic<int32_t>& timer) {
    int32_t id = timer.exchange(0);
    if (id != 0) m_pStack->m_TimerQueue.Cancel(id);
}

void CQDConnUser::Init() {
    CQDMutexGuardT<CQDMutexThreadRecursive> hold(m_csConn);
    QD_LOG(QD_LOG_INFO) << "CQDConnUser::Init() : init connection.";
    m_nStatus.store(kIdle);
    SetKeepAliveCount(0);
    CancelTimer(m_tidConnect);
    CancelTimer(m_tidRegister);
    CancelTimer(m_tidReRegister);
    CancelTimer(m_tidKeepAlive);
    // The instance's own registration keeps its peer through every reset,
    // so that registering to that peer again finds it.
    if (!m_bOwnRegistration.load() && !bIsClient.load()) {
        // Without a peer the connection cannot be found by its socket's
        // close: the socket goes back to the instance, which can.
        ReturnAcceptedSocket();
        {
            Guard text(m_csText);
            std::memset(m_szPeerIP, 0, sizeof m_szPeerIP);
            m_PeerAddr = SockAddr{};
        }
        m_nPeerPort.store(0);
    }
    // One filing for the forgotten peer and the freed token, which the
    // instance may then give to another device.
    m_nSessionToken.store(0);
    m_pStack->Reindex(*this);
    bIsClient.store(false);
}

void CQDConnUser::Recycle() {
    Init();
    {
        Guard text(m_csText);
        std::memset(m_szPeerTelNum, 0, sizeof m_szPeerTelNum);
        std::memset(m_szPeerDeviceId, 0, sizeof m_szPeerDeviceId);
        std::memset(m_szPeerMac, 0, sizeof m_szPeerMac);
    }
    m_nConnId.store(0);
    m_pStack->Reindex(*this);
}

bool CQDConnUser::IsConnected() const {
    return KeepAliveCount() < m_pStack->KeepAliveMaxMiss();
}

void CQDConnUser::SetKeepAliveCount(uint32_t n) {
    std::lock_guard<std::mutex> hold(m_csKeepAlive);
    m_nKeepAliveCount = n;
}

uint32_t CQDConnUser::KeepAliveCount() const {
    std::lock_guard<std::mutex> hold(m_csKeepAlive);
    return m_nKeepAliveCount;
}

uint32_t CQDConnUser::CountMissedKeepAlive() {
    std::lock_guard<std::mutex> hold(m_csKeepAlive);
    return m_nKeepAliveCount++;
}

// ---- Identity ------------------------------------------------------------------------

void CQDConnUser::AppendIdentity(CQDTrace::CQDLogRecorder& line) const {
    line << " deviceid=";
    AppendIdentityFromId(line);
}

void CQDConnUser::AppendIdentityFromId(CQDTrace::CQDLogRecorder& line) const {
    const PeerTexts peer = PeerTextsNow();
    line << peer.deviceId << " ip=" << peer.ip << " port=" << static_cast<unsigned>(m_nPeerPort.load())
         << " mac=" << peer.mac << ".";
}

CQDConnUser::PeerTexts CQDConnUser::PeerTextsNow() const {
    static_assert(sizeof(PeerTexts::deviceId) == sizeof m_szPeerDeviceId &&
                  sizeof(PeerTexts::ip) == sizeof m_szPeerIP && sizeof(PeerTexts::mac) == sizeof m_szPeerMac);
    PeerTexts texts;
    Guard text(m_csText);
    std::memcpy(texts.deviceId, m_szPeerDeviceId, sizeof texts.deviceId);
    std::memcpy(texts.ip, m_szPeerIP, sizeof texts.ip);
    std::memcpy(texts.mac, m_szPeerMac, sizeof texts.mac);
    return texts;
}

std::string CQDConnUser::PeerIP() const {
    Guard text(m_csText);
    return m_szPeerIP;
}

std::string CQDConnUser::PeerDeviceId() const {
    Guard text(m_csText);
    return m_szPeerDeviceId;
}

bool CQDConnUser::HasPeerDeviceId(const std::string& deviceId) const {
    Guard text(m_csText);
    const std::size_t length = strnlen(m_szPeerDeviceId, sizeof m_szPeerDeviceId);
    return deviceId.size() == length && std::memcmp(deviceId.data(), m_szPeerDeviceId, length) == 0;
}

std::string CQDConnUser::PeerMac() const {
    Guard text(m_csText);
    return m_szPeerMac;
}

std::string CQDConnUser::PeerTelNum() const {
    Guard text(m_csText);
    return m_szPeerTelNum;
}

CQDConnUser::SockAddr CQDConnUser::PeerAddr() const {
    Guard text(m_csText);
    return m_PeerAddr;
}

std::string CQDConnUser::LocalIP() const {
    Guard text(m_csText);
    return m_szLocalIP;
}

std::string CQDConnUser::RegisterIP() const {
    Guard text(m_csText);
    return m_szRegisterIP;
}

QD_RegisterInfo CQDConnUser::RegisterInfo() const {
    Guard text(m_csText);
    return m_RegisterInfo;
}

void CQDConnUser::SetRegisterInfo(const QD_RegisterInfo& info) {
    Guard text(m_csText);
    m_RegisterInfo = info;
}

void CQDConnUser::SetRegisterPassword(const char* password) {
    Guard text(m_csText);
    CopyText(m_RegisterInfo.password, password);
}

void CQDConnUser::SetPeer(const char* ip, uint16_t port, const SockAddr& address) {
    {
        Guard text(m_csText);
        CopyText(m_szPeerIP, ip);
        m_PeerAddr = address;
    }
    m_nPeerPort.store(port);
    m_pStack->Reindex(*this);
}

void CQDConnUser::SetPeerAddress(const SockAddr& address) {
    {
        Guard text(m_csText);
        m_PeerAddr = address;
    }
    m_pStack->Reindex(*this);
}

void CQDConnUser::SetPeerDeviceId(const char* deviceId) {
    {
        Guard text(m_csText);
        CopyText(m_szPeerDeviceId, deviceId);
    }
    m_pStack->Reindex(*this);
}

void CQDConnUser::SetPeerIdentity(const char* telNum, const char* deviceId, const char* mac) {
    {
        Guard text(m_csText);
        CopyText(m_szPeerTelNum, telNum);
        CopyText(m_szPeerDeviceId, deviceId);
        CopyText(m_szPeerMac, mac);
    }
    m_pStack->Reindex(*this);
}

void CQDConnUser::SetLocalAddress(const char* ip, uint16_t port) {
    {
        Guard text(m_csText);
        CopyText(m_szLocalIP, ip);
    }
    m_nLocalPort.store(port);
}

void CQDConnUser::SetRegistered(const char* ip, uint16_t port) {
    {
        Guard text(m_csText);
        CopyText(m_szRegisterIP, ip);
    }
    m_nRegisterPort.store(port);
}

bool CQDConnUser::SetSessionToken(uint32_t token) {
    m_nSessionToken.store(token);
    try {
        m_pStack->Reindex(*this);
    } catch (const std::bad_alloc&) {
        // A word that the index keeps a while longer costs no more than a
        // draw again.
        m_nSessionToken.store(0);
        return false;
    }
    return true;
}

void CQDConnUser::SetSocket(SocketHandle socket, uint64_t stream) {
    m_nStream.store(stream);
    m_sock.store(socket);
    m_pStack->Reindex(*this);
}
