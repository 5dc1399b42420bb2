#include "QDGeneral.h"
#include "base/QDTrace.h"
#include "msg/QDMsgRegister.h"
#include "msg/QDMsgTexts.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace {

constexpr uint32_t kKeepAliveFlag = 0xFFFFFFFFu; // marks the keep-alive timer on the queue

} // namespace

uint32_t CQDConnUser::KeepAliveReq() {
    const uint32_t transId = NextTransId();
    m_nKeepAliveSeq.store(transId);
    CQDKeepAliveReqMsg request;
    request.m_nMsgType = qds::msg::MsgCode(m_pStack->LocalType(), m_ucPeerType.load(), qds::msg::kCategoryRegister, 3);
    request.m_nCSeq = transId;
    request.m_nSessionToken = m_nSessionToken.load();
    if (PackAndSendMsg(request) != 0) {
        Log(QD_LOG_ERROR, "CQDConnUser::KeepAliveReq() : send data failed. deviceid=");
        return qds::StoreLastError(QD_ERR_SOCKET);
    }
    return 0;
}

uint32_t CQDConnUser::OnKeepAliveReq(uint32_t transId, uint32_t token) {
    if (m_nStatus.load() != kRegistered) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnKeepAliveReq() : invalid status. deviceid=");
        return QD_ERR_STATUS;
    }
    if (token != m_nSessionToken.load()) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnKeepAliveReq() : invalid auth. deviceid=");
        return QD_ERR_AUTH;
    }
    if (m_pStack->HasCallback()) {
        QD_EventRecord event{};
        event.head.eventClass = QD_EVENT_KEEPALIVE;
        if (m_pStack->NotifyApp(m_nConnId.load(), 0, &event) != 0) {
            QD_LOG(QD_LOG_INFO) << CQDTrace::CQDLogRecorder::Own{
                "[QDStack]--> OnKeepAliveReq::break Client to connect.\n"};
            Init();
            return 0;
        }
    }
    // Devices do not read the token of this answer; it has always been 0.
    CQDKeepAliveRspMsg reply;
    reply.m_nMsgType = qds::msg::MsgCode(m_pStack->LocalType(), m_ucPeerType.load(), qds::msg::kCategoryRegister, 4);
    reply.m_nCSeq = transId;
    reply.m_nSessionToken = 0;
    reply.m_nStatus = 200;
    if (PackAndSendMsg(reply) != 0) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnKeepAliveReq() : send failed. deviceid=");
        return qds::StoreLastError(QD_ERR_SOCKET);
    }
    SetKeepAliveCount(0);
    return 0;
}

uint32_t CQDConnUser::OnKeepAliveRsp(uint16_t status) {
    if (status != 200) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnKeepAliveRsp() : command refused. deviceid=");
        return 0xFFFFFFFFu;
    }
    if (m_nStatus.load() != kRegistered) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnKeepAliveRsp() : invalid status. deviceid=");
        return QD_ERR_STATUS;
    }
    SetKeepAliveCount(0);
    return 0;
}

void CQDConnUser::OnKeepAliveTimer(int32_t timerId) {
    // The timer runs only while registered; one that a reset met on its way
    // here has nothing left to do.
    if (m_nStatus.load() != kRegistered) {
        CancelTimer(m_tidKeepAlive);
        return;
    }
    if (KeepAliveCount() < m_pStack->KeepAliveMaxMiss()) {
        // The next run stands before this one goes: without the memory for
        // it, this timer stays due and the queue runs it again.
        const int32_t next = m_pStack->m_TimerQueue.Schedule(m_nKeepAliveInterval.load(), kKeepAliveFlag,
                                                             &CQDConnUser::OnTimerEvent, this);
        if (next <= 0) return;
        int32_t current = timerId;
        if (!m_tidKeepAlive.compare_exchange_strong(current, next)) {
            m_pStack->m_TimerQueue.Cancel(next); // a reset took the timer meanwhile
            return;
        }
        m_pStack->m_TimerQueue.Cancel(timerId);
        CountMissedKeepAlive();
        if (bIsClient.load()) KeepAliveReq();
        return;
    }
    // Silent for too long: the peer is gone. Whoever takes the timer ends
    // the registration, once. One step with the attempt it ends: past the
    // limit, a host's thread may tear the registration down and start
    // again at any moment, and that attempt is not this one.
    bool client = false;
    uint32_t attempt = 0;
    {
        const AttemptHold hold = HoldAttempt();
        int32_t current = timerId;
        if (!m_tidKeepAlive.compare_exchange_strong(current, 0)) return;
        m_pStack->m_TimerQueue.Cancel(timerId);
        client = bIsClient.load();
        attempt = m_nAttempt.load();
        Log(QD_LOG_ERROR, "CQDConnUser::OnTimerEvent() : keepalive timeout,retry internal. deviceid=");
        CloseOwnSocket();
    }
    uint32_t answer = 0;
    if (m_pStack->HasCallback()) {
        QD_EventRecord event{};
        event.connection.eventClass = QD_EVENT_CONNECTION;
        event.connection.kind = QD_CONNECTION_KEEPALIVE_TIMEOUT;
        answer = m_pStack->NotifyApp(m_nConnId.load(), 0, &event);
    }
    const bool retry = EndLostRegistration(answer, attempt, client);
    QD_LOG(QD_LOG_INFO) << "CQDConnUser::OnTimerEvent() bIsClient:" << (client ? 1 : 0)
                        << " go to ReRegister:" << (answer == QD_ANSWER_RETRY ? "auto reg" : "breakto reg") << ".";
    if (retry) {
        Log(QD_LOG_INFO, "CQDConnUser::OnTimerEvent() : keepalive timeout,auto retry. deviceid=");
        ReRegister();
    }
}
