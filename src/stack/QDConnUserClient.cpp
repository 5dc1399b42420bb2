#include <cstring>

#include "QDGeneral.h"
#include "base/QDDigest.h"
#include "base/QDText.h"
#include "base/QDTrace.h"
#include "msg/QDMsgRegister.h"
#include "msg/QDMsgTexts.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace {

constexpr int32_t kIgnored = -10001; // a response that is not the one awaited

// The outcome a register response's status gives the host.
struct StatusResult {
    uint16_t status;
    int32_t result;
};
constexpr StatusResult kRegisterResults[] = {
    {200, QD_RESULT_OK},         {801, QD_RESULT_REFUSED},   {802, QD_RESULT_STATUS_802},
    {806, QD_RESULT_STATUS_806}, {808, QD_RESULT_CHALLENGE}, {809, QD_RESULT_STATUS_809},
};

int32_t ResultOfStatus(uint16_t status) {
    for (const StatusResult& row : kRegisterResults) {
        if (row.status == status) return row.result;
    }
    return QD_RESULT_REFUSED;
}

using qds::CopyText;

} // namespace

// ---- Starting a registration -------------------------------------------------------------

uint32_t CQDConnUser::Register(uint32_t* outConnId, const QD_RegisterInfo* info) {
    return Register(outConnId, info, nullptr);
}

uint32_t CQDConnUser::Register(uint32_t* outConnId, const QD_RegisterInfo* info, const char* credential) {
    // A registration that runs out of memory half-way is undone: no socket,
    // no timer, and no id the host was never given.
    const AttemptHold hold = HoldAttempt();
    try {
        return StartRegister(outConnId, info, credential);
    } catch (const std::bad_alloc&) {
        *outConnId = 0;
        ReleaseRegister();
        throw;
    }
}

uint32_t CQDConnUser::StartRegister(uint32_t* outConnId, const QD_RegisterInfo* info, const char* credential) {
    m_nAttempt.fetch_add(1);
    m_nConnId.store(NextConnId());
    m_pStack->Reindex(*this);
    QD_RegisterInfo record = *info;
    if (credential != nullptr) CopyText(record.password, credential);
    SetRegisterInfo(record);
    *outConnId = 0;
    bIsClient.store(true);
    if (!m_pStack->IsTcp()) {
        if (!InitCmdSockUDP()) {
            Log(QD_LOG_ERROR, "CQDConnUser::Register() : init udp socket error.");
            return qds::StoreLastError(QD_ERR_SOCKET);
        }
    } else {
        const int32_t connected = Connect();
        if (connected < 0) {
            Log(QD_LOG_ERROR, "CQDConnUser::Register() : socket connect error.");
            return qds::StoreLastError(QD_ERR_REGISTER_START);
        }
        if (connected == 0) {
            // The request goes out once the connect completes.
            *outConnId = m_nConnId.load();
            return 0;
        }
    }
    const uint32_t result = RegisterReq(&record);
    if (result != 0) {
        // The host is told that this registration did not start: nothing
        // holds the socket it would have used, and the connection is idle.
        CloseOwnSocket();
        return result;
    }
    *outConnId = m_nConnId.load();
    return 0;
}

uint32_t CQDConnUser::RegisterReq(const QD_RegisterInfo* info) {
    const uint32_t transId = NextTransId();
    m_nRegReqSeq.store(transId);
    const uint32_t callId[2] = {0, 0};
    // The roles are the record's: the host registers as the role it names.
    CQDRegReqMsg request(qds::msg::MsgCode(static_cast<uint8_t>(info->uaType), static_cast<uint8_t>(info->peerRole),
                                           qds::msg::kCategoryRegister, 1),
                         callId, transId, info->uaType, info->telNum, info->deviceId, info->ipAddress, info->macAddress,
                         info->firmwareVersion, info->password);
    request.m_content.keepAliveInterval = m_nKeepAliveInterval.load();

    // State and timer stand before the request leaves, so that however
    // soon the answer comes it finds them.
    int32_t previousTimer = m_tidRegister.exchange(0);
    if (previousTimer != 0) {
        m_pStack->m_TimerQueue.Cancel(previousTimer);
        Log(QD_LOG_ERROR, "CQDConnUser::RegisterReq() : cancel Register timer.");
    }
    const int32_t timer =
        m_pStack->m_TimerQueue.Schedule(m_pStack->RequestTimeout(), 1, &CQDConnUser::OnTimerEvent, this);
    if (timer <= 0) {
        Log(QD_LOG_ERROR, "CQDConnUser::RegisterReq() : settimer ReRegister failed.");
        m_nRegReqSeq.store(0);
        m_nStatus.store(kIdle);
        return qds::StoreLastError(QD_ERR_ADD_FAILED);
    }
    const int32_t retryTimer = m_tidReRegister.load();
    m_tidRegister.store(timer);
    m_nStatus.store(kRegistering);

    if (PackAndSendMsg(request) != 0) {
        int32_t armed = timer;
        if (m_tidRegister.compare_exchange_strong(armed, 0)) m_pStack->m_TimerQueue.Cancel(timer);
        // Nothing went out, so nothing will answer: the connection is idle
        // again, whatever it was before, and may be started afresh.
        uint32_t registering = kRegistering;
        m_nStatus.compare_exchange_strong(registering, kIdle);
        Log(QD_LOG_ERROR, "CQDConnUser::RegisterReq() : send data failed.");
        return qds::StoreLastError(QD_ERR_SOCKET);
    }
    // The retry that was waiting is no longer needed; one that the answer
    // has armed since is kept.
    int32_t retry = retryTimer;
    if (retryTimer != 0 && m_tidReRegister.compare_exchange_strong(retry, 0)) {
        m_pStack->m_TimerQueue.Cancel(retryTimer);
        Log(QD_LOG_ERROR, "CQDConnUser::RegisterReq() : cancel ReRegister timer.");
    }
    QD_LOG(QD_LOG_INFO) << "CQDConnUser--> RegisterReq::start a Register,reqseq:" << transId << ".";
    return 0;
}

uint32_t CQDConnUser::ReRegister() {
    uint32_t attempt = 0;
    {
        const AttemptHold hold = HoldAttempt();
        // An instance that is stopping registers nowhere again. A release
        // ends the retries, and an attempt the host started meanwhile
        // makes this one needless.
        if (m_pStack->IsStopping() || !m_bAutoReg.load() || m_nStatus.load() != kIdle) return 0;
        m_nAttempt.fetch_add(1);
        int32_t previousTimer = m_tidReRegister.exchange(0);
        if (previousTimer != 0) {
            m_pStack->m_TimerQueue.Cancel(previousTimer);
            Log(QD_LOG_ERROR, "CQDConnUser::ReRegister() : cancel ReRegister timer.");
        }
        // Armed first: an attempt that fails before its request is out is
        // tried again when it expires.
        const int32_t timer =
            m_pStack->m_TimerQueue.Schedule(2 * m_pStack->RequestTimeout(), 1, &CQDConnUser::OnTimerEvent, this);
        if (timer > 0) {
            m_tidReRegister.store(timer);
            return StartReRegister();
        }
        // Nothing would ever try again: the host hears that the attempt
        // failed, and may ask for another.
        Log(QD_LOG_ERROR, "CQDConnUser::ReRegister() : settimer failed.");
        attempt = StopAttempt(false);
    }
    QD_EventRecord event{};
    EndRegisterAttempt("ReRegister", RaiseRegisterResult(event, QD_RESULT_FAILED), attempt);
    return qds::StoreLastError(QD_ERR_ADD_FAILED);
}

uint32_t CQDConnUser::StartReRegister() {
    if (!m_pStack->IsTcp()) {
        if (!InitCmdSockUDP()) {
            Log(QD_LOG_ERROR, "CQDConnUser::ReRegister() : init udp socket failed.");
            qds::StoreLastError(QD_ERR_SOCKET);
            return 0;
        }
    } else {
        const int32_t connected = Connect();
        if (connected < 0) {
            Log(QD_LOG_ERROR, "CQDConnUser::ReRegister() : tcp connect failed.");
            qds::StoreLastError(QD_ERR_REGISTER_START);
            return 0;
        }
        if (connected == 0) return m_nConnId.load();
    }
    const QD_RegisterInfo info = RegisterInfo();
    return RegisterReq(&info) == 0 ? m_nConnId.load() : 0;
}

// ---- The outcome ------------------------------------------------------------------------------

uint32_t CQDConnUser::RaiseRegisterResult(QD_EventRecord& event, int32_t result) {
    event.registerResult.eventClass = QD_EVENT_REGISTER_RESULT;
    event.registerResult.result = result;
    return m_pStack->NotifyApp(m_nConnId.load(), 0, &event);
}

uint32_t CQDConnUser::StopAttempt(bool closeSocket) {
    const AttemptHold hold = HoldAttempt();
    m_nStatus.store(kIdle);
    m_bAutoReg.store(false);
    if (closeSocket) CloseOwnSocket();
    return m_nAttempt.load();
}

void CQDConnUser::EndRegisterAttempt(const char* who, uint32_t answer, uint32_t attempt) {
    const AttemptHold hold = HoldAttempt();
    if (m_nAttempt.load() != attempt) {
        // The host started another attempt, or released the registration,
        // while it heard of this one: that is what stands.
        QD_LOG(QD_LOG_INFO) << "CQDConnUser::" << who << "() : a later attempt stands.";
        return;
    }
    CloseOwnSocket();
    if (answer == QD_ANSWER_RETRY) {
        CancelTimer(m_tidReRegister);
        const int32_t timer =
            m_pStack->m_TimerQueue.Schedule(m_pStack->RequestTimeout(), 1, &CQDConnUser::OnTimerEvent, this);
        if (timer > 0) {
            m_tidReRegister.store(timer);
            m_bAutoReg.store(true);
            return;
        }
        qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::" << who << "() : set ReRegister failed.";
        AppendIdentity(line.Stream());
        Init();
        return;
    }
    QD_LOG(QD_LOG_ERROR) << "CQDConnUser::" << who << "() .";
    Init();
    m_bAutoReg.store(false);
}

bool CQDConnUser::EndLostRegistration(uint32_t answer, uint32_t attempt, bool client) {
    const AttemptHold hold = HoldAttempt();
    if (m_nAttempt.load() != attempt) return false;
    Init();
    m_bAutoReg.store(false);
    if (answer != QD_ANSWER_RETRY || !client) return false;
    m_bAutoReg.store(true);
    bIsClient.store(true);
    return true;
}

void CQDConnUser::ReleaseIfUnRegistering() {
    const AttemptHold hold = HoldAttempt();
    if (m_bUnRegistering.load() == 1) ReleaseRegister();
}

int32_t CQDConnUser::OnRegisterRsp(uint16_t status, uint32_t cseq, uint32_t token, const char* challenge,
                                   const char* registeredIp, uint16_t registeredPort) {
    const uint32_t awaited = m_nRegReqSeq.load();
    QD_LOG(QD_LOG_INFO) << "CQDConnUser::OnRegisterRsp() : shorttel=" << m_pStack->LocalName() << " reqseq=" << awaited
                        << " rspseq=" << cseq << " rsp code=" << status << ".";
    QD_EventRecord event{};
    int32_t result = ResultOfStatus(status);
    uint32_t attempt = 0;
    {
        // The answer and its attempt are one: a host's release cannot come
        // between the check and what the answer makes of the connection.
        const AttemptHold hold = HoldAttempt();
        if (cseq != m_nRegReqSeq.load()) {
            qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
            line.Stream() << "CQDConnUser::OnRegisterRsp() : invalid transid. req transid=" << m_nRegReqSeq.load()
                          << " rsp transid=" << cseq;
            AppendIdentity(line.Stream());
            return kIgnored;
        }
        if (m_nStatus.load() != kRegistering) {
            Log(QD_LOG_ERROR, "CQDConnUser::OnRegisterRsp() : invalid status. deviceid=");
            return kIgnored;
        }
        if (int32_t timer = m_tidRegister.exchange(0); timer != 0) {
            m_pStack->m_TimerQueue.Cancel(timer);
            Log(QD_LOG_INFO, "CQDConnUser::OnRegisterRsp() : cancel Register timer. deviceid=");
        }
        if (int32_t timer = m_tidReRegister.exchange(0); timer != 0) {
            m_pStack->m_TimerQueue.Cancel(timer);
            Log(QD_LOG_INFO, "CQDConnUser::OnRegisterRsp() : cancel ReRegister timer. deviceid=");
        }
        if (status == 200) result = AcceptRegistration(token, registeredIp, registeredPort);
        // A challenge too leaves the connection idle while the host hears
        // it: a QD_Register from its event starts afresh. So does a 200 that
        // this side could not take up for want of a timer or memory.
        if (status == 808) {
            CopyText(event.registerResult.challenge, challenge);
            CopyText(event.registerResult.password, RegisterInfo().password);
        }
        if (result != QD_RESULT_OK) attempt = StopAttempt(false);
    }
    const uint32_t answer = RaiseRegisterResult(event, result);
    if (result == QD_RESULT_OK) return result;
    if (status == 808 && answer == 0) return AnswerChallenge(event.registerResult, attempt);
    EndRegisterAttempt("OnRegisterRsp", answer, attempt);
    return status == 200 ? result : -1;
}

int32_t CQDConnUser::AcceptRegistration(uint32_t token, const char* registeredIp, uint16_t registeredPort) {
    SetRegistered(registeredIp != nullptr ? registeredIp : "", registeredPort);
    CancelTimer(m_tidKeepAlive);
    m_bAutoReg.store(false);
    const int32_t keepAlive =
        m_pStack->m_TimerQueue.Schedule(m_nKeepAliveInterval.load(), 0xFFFFFFFFu, &CQDConnUser::OnTimerEvent, this);
    if (keepAlive <= 0) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnRegisterRsp() : set keepalive timer failed.");
        return QD_RESULT_FAILED;
    }
    if (!SetSessionToken(token)) {
        // Held unfiled, the registrar's word could be given to a device.
        m_pStack->m_TimerQueue.Cancel(keepAlive);
        Log(QD_LOG_ERROR, "CQDConnUser::OnRegisterRsp() : out of memory.");
        return QD_RESULT_FAILED;
    }
    m_tidKeepAlive.store(keepAlive);
    m_nStatus.store(kRegistered);
    const PeerTexts peer = PeerTextsNow();
    QD_LOG(QD_LOG_INFO) << "CQDConnUser::OnRegisterRsp() : register ok. per_deviceid=" << peer.deviceId
                        << " per_ip=" << peer.ip << " port=" << m_nPeerPort.load() << " per_mac=" << peer.mac << ".";
    return QD_RESULT_OK;
}

int32_t CQDConnUser::AnswerChallenge(const QD_EventRegisterResult& fields, uint32_t attempt) {
    uint32_t sent = 0;
    {
        const AttemptHold hold = HoldAttempt();
        // The host started another attempt from the event, or released
        // the registration: the challenge is not answered.
        if (m_nAttempt.load() != attempt) return 0;
        // The answer to the challenge, from the texts as the host left them.
        char credential[33];
        qds::MakeCredentialDigest(fields.password, static_cast<uint32_t>(strnlen(fields.password, 64)),
                                  fields.challenge, static_cast<uint32_t>(strnlen(fields.challenge, 64)), credential);
        SetRegisterPassword(credential);
        const QD_RegisterInfo info = RegisterInfo();
        sent = RegisterReq(&info);
        if (sent == 0) return 0;
    }
    // Not sent: nothing would ever answer it, so the attempt ends here.
    QD_EventRecord failed{};
    EndRegisterAttempt("OnRegisterRsp", RaiseRegisterResult(failed, QD_RESULT_SEND_FAILED), attempt);
    return static_cast<int32_t>(sent);
}

void CQDConnUser::OnRegisterTimeout(int32_t timerId) {
    uint32_t attempt = 0;
    {
        const AttemptHold hold = HoldAttempt();
        int32_t expected = timerId;
        const bool connecting = m_tidConnect.compare_exchange_strong(expected, 0);
        expected = timerId;
        const bool registering = !connecting && m_tidRegister.compare_exchange_strong(expected, 0);
        m_pStack->m_TimerQueue.Cancel(timerId);
        // A connect or an answer that came meanwhile took the timer.
        if (!connecting && !registering) return;
        Log(QD_LOG_ERROR, connecting ? "CQDConnUser::OnTimerEvent() : connect timeout. deviceid="
                                     : "CQDConnUser::OnTimerEvent() : register timeout. deviceid=");
        attempt = StopAttempt(true);
    }
    QD_EventRecord event{};
    EndRegisterAttempt("OnTimerEvent", RaiseRegisterResult(event, QD_RESULT_TIMEOUT), attempt);
}
