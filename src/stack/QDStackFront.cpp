#include <cstring>
#include <new>

#include "QDGeneral.h"
#include "base/QDDigest.h"
#include "base/QDTrace.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace {

using Guard = CQDMutexGuardT<CQDMutexThreadRecursive>;

template <std::size_t N>
std::string TextOf(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

} // namespace

// ---- The callback -------------------------------------------------------------------

bool CQDStack::HasCallback() const {
    return m_pfnCallback.load() != nullptr;
}

uint32_t CQDStack::NotifyApp(uint32_t connId, uint32_t seq, QD_EventRecord* record) {
    QD_EventCallback callback = m_pfnCallback.load();
    if (callback == nullptr) return 0;
    // Events raised while the instance is not in the registry (being
    // created or released) carry instance id 0.
    uint32_t instanceId = CQDGeneral::Instance()->IsRegistered(m_nInstanceId, this) ? m_nInstanceId : 0;
    return callback(instanceId, connId, seq, record, m_pUserData.load());
}

// ---- Registering to a peer ---------------------------------------------------------

namespace {

// Two registrations name the same connection when the peer's address text,
// role and port agree; the device id plays no part. Only connections that
// this instance opened are matched: a device registered here from that
// address is another connection, which the host's registration must leave
// alone.
bool SamePeer(CQDConnUser& conn, const QD_RegisterInfo& info) {
    return conn.m_bOwnRegistration.load() && conn.PeerIP() == TextOf(info.peerAddress) &&
           info.peerRole == conn.m_ucPeerType.load() && info.peerPort == conn.m_nPeerPort.load();
}

} // namespace

// The steps that Register and Register2 share; their texts and their
// handling of the out argument differ as the host has come to expect.
struct CQDStack::RegisterFront {
    const char* name; // "Register" or "Register2"
    bool clearsOut;   // Register writes 0 first
    bool logsPeer;    // Register names the peer in its lines
    const char* localTypeText;
};

uint32_t CQDStack::Register(uint32_t* outConnId, const QD_RegisterInfo* info) {
    static const RegisterFront front{"Register", true, true, "CQDStack::Register () : local type diff."};
    return RegisterWith(front, outConnId, info, nullptr, nullptr);
}

uint32_t CQDStack::Register2(uint32_t* outConnId, const QD_RegisterInfo* info, uint32_t keepAliveIntervalMs) {
    static const RegisterFront front{"Register2", false, false, "CQDStack::Register2() : local type diff."};
    return RegisterWith(front, outConnId, info, &keepAliveIntervalMs, info);
}

uint32_t CQDStack::RegisterWith(const RegisterFront& front, uint32_t* outConnId, const QD_RegisterInfo* info,
                                const uint32_t* keepAliveIntervalMs, const QD_RegisterInfo* digestFrom) {
    if (outConnId == nullptr || info == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::" << front.name << "() : invalid param.";
        return qds::StoreLastError(QD_ERR_INVALID_PARAM);
    }
    if (front.clearsOut) *outConnId = 0;
    if (info->uaType != m_ucLocalType.load()) {
        *outConnId = 0;
        QD_LOG(QD_LOG_ERROR) << front.localTypeText;
        return qds::StoreLastError(QD_ERR_INVALID_PARAM);
    }
    SetLocalIdentity(*info);

    CQDConnUser* conn = nullptr;
    bool created = false;
    {
        Guard hold(m_csConnUser);
        for (auto& candidate : m_lstConnUser) {
            if (SamePeer(*candidate, *info)) {
                conn = candidate.get();
                break;
            }
        }
        if (conn == nullptr) {
            conn = AppendClientConnection(*info);
            if (conn == nullptr) {
                *outConnId = 0;
                QD_LOG(QD_LOG_ERROR) << "CQDStack::" << front.name << "() : out of memory.";
                return qds::StoreLastError(QD_ERR_NO_MEMORY);
            }
            created = true;
        }
    }

    if (created) {
        if (m_pfnClientFiledProbe != nullptr) m_pfnClientFiledProbe(*this);
        if (front.logsPeer) {
            QD_LOG(QD_LOG_INFO) << "Create new CQDConnUser,per ip:" << TextOf(info->peerAddress)
                                << ",PeerDeviceId:" << TextOf(info->peerDeviceId) << ".";
        }
    } else if (front.logsPeer) {
        QD_LOG(QD_LOG_INFO) << "CQDStack::Register() : connection exist.per ip:" << conn->PeerIP();
    } else {
        QD_LOG(QD_LOG_INFO) << "CQDStack::Register2() : connection exist.";
    }

    // What the connection is doing and the start of this attempt are one
    // step: of callers that come at once, whoever is first starts, and the
    // others find its attempt, the new connection's first one included.
    const CQDConnUser::AttemptHold attempt = conn->HoldAttempt();
    conn->ReleaseIfUnRegistering();
    const uint32_t status = conn->m_nStatus.load();
    const uint32_t id = conn->m_nConnId.load();
    if (status == CQDConnUser::kRegistered) {
        *outConnId = id;
        QD_LOG(QD_LOG_ERROR) << "CQDStack::" << front.name << "() : have connected.";
        return qds::StoreLastError(QD_ERR_CONNECTED);
    }
    if (status != CQDConnUser::kIdle) {
        *outConnId = id;
        QD_LOG(QD_LOG_ERROR) << "CQDStack::" << front.name << "() : connecting now.";
        return qds::StoreLastError(QD_ERR_CONNECTING);
    }
    if (conn->m_bAutoReg.load() && id != 0) {
        *outConnId = id;
        QD_LOG(QD_LOG_ERROR) << "CQDStack::" << front.name << "() : connecting auto internal.";
        return qds::StoreLastError(QD_ERR_CONNECTING);
    }
    if (!created && front.logsPeer) {
        QD_LOG(QD_LOG_INFO) << "CQDStack::Register() : goto Register to per ip:" << TextOf(info->peerAddress) << ".";
    }

    if (keepAliveIntervalMs == nullptr) return conn->Register(outConnId, info);
    conn->m_nKeepAliveInterval.store(*keepAliveIntervalMs);
    if (digestFrom->password[0] == '\0') return conn->Register(outConnId, info, nullptr);
    char credential[33];
    qds::MakeCredentialDigest(digestFrom->password, static_cast<uint32_t>(strnlen(digestFrom->password, 64)),
                              digestFrom->digestSeed, static_cast<uint32_t>(strnlen(digestFrom->digestSeed, 64)),
                              credential);
    return conn->Register(outConnId, info, credential);
}

// ---- Ending a registration -----------------------------------------------------------

uint32_t CQDStack::ReleaseRegister(uint32_t connId) {
    CQDConnUser* conn = FindConnById(connId);
    if (conn == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::ReleaseRegister() : not find .";
        return qds::StoreLastError(QD_ERR_CONN_NOT_FOUND);
    }
    conn->ReleaseRegister();
    return 0;
}

uint32_t CQDStack::UnRegister(uint32_t connId) {
    CQDConnUser* conn = FindConnById(connId);
    if (conn == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::UnRegister() : not find.";
        return qds::StoreLastError(QD_ERR_CONN_NOT_FOUND);
    }
    if (!conn->IsConnected()) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::UnRegister(): not connected,ReleaseRegister.";
        ReleaseRegister(connId);
        return QD_ERR_STATUS;
    }
    return conn->UnRegister();
}

uint32_t CQDStack::GetRegisterIP(uint32_t connId, QD_RegisterIP* out) {
    if (out == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::GetRegisterIP() : invalid param.";
        return qds::StoreLastError(QD_ERR_INVALID_PARAM);
    }
    CQDConnUser* conn = FindConnById(connId);
    if (conn == nullptr || !conn->IsConnected()) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::GetRegisterIP() : not find or not connected.";
        return qds::StoreLastError(QD_ERR_CONN_NOT_FOUND);
    }
    std::string address = conn->RegisterIP();
    std::memset(out->address, 0, sizeof out->address);
    std::memcpy(out->address, address.data(), std::min(address.size(), sizeof out->address - 1));
    out->port = conn->m_nRegisterPort.load();
    return 0;
}

// ---- Requests to a peer ------------------------------------------------------------------

bool CQDStack::IsConnectionAlive(const CQDConnUser& conn) const {
    return conn.IsConnected();
}

uint32_t CQDStack::RequestNotConnected(const char* name) {
    QD_LOG(QD_LOG_ERROR) << "CQDStack::" << name << "() : not find or not connected.";
    return QD_ERR_NOT_CONNECTED;
}

uint32_t CQDStack::RequestInvalidParam(const char* name) {
    QD_LOG(QD_LOG_ERROR) << "CQDStack::" << name << "() : invalid param.";
    return QD_ERR_INVALID_PARAM;
}
