#include "QDGeneral.h"
#include "base/QDTrace.h"
#include "msg/QDMsgRegister.h"
#include "msg/QDMsgTexts.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace {

constexpr uint32_t kUnregisterType = 20; // pending type of an unregister request

} // namespace

uint32_t CQDConnUser::ReleaseRegister() {
    QD_LOG(QD_LOG_ERROR) << "CQDConnUser::ReleaseRegister().";
    // Ends whatever attempt stands: an end of it still on its way finds
    // another number and leaves the connection as the release made it.
    const AttemptHold hold = HoldAttempt();
    m_nAttempt.fetch_add(1);
    CloseOwnSocket();
    Init();
    m_bUnRegistering.store(0);
    m_bAutoReg.store(false);
    return 0;
}

uint32_t CQDConnUser::UnRegister() {
    if (m_nStatus.load() != kRegistered) {
        Log(QD_LOG_ERROR, "CQDConnUser::UnRegister() : invalid status. deviceid=");
        ReleaseRegister();
        return QD_ERR_STATUS;
    }
    const uint32_t transId = NextTransId();
    CQDUnRegisterReqMsg request;
    request.m_nMsgType = qds::msg::MsgCode(m_pStack->LocalType(), m_ucPeerType.load(), qds::msg::kCategoryRegister, 5);
    request.m_nCSeq = transId;
    request.m_nSessionToken = m_nSessionToken.load();
    // The entry stands before the request leaves, so that a quick answer
    // finds it.
    const int32_t timer = AddPending(kUnregisterType, transId, m_nConnId.load());
    if (timer == 0) {
        Log(QD_LOG_ERROR, "CQDConnUser::UnRegister() : settimer failed. deviceid=");
        return QD_ERR_ADD_FAILED;
    }
    m_bUnRegistering.store(1);
    if (PackAndSendMsg(request) != 0) {
        TakePending(transId, nullptr);
        m_bUnRegistering.store(0);
        Log(QD_LOG_ERROR, "CQDConnUser::UnRegister() : send data failed. deviceid=");
        return QD_ERR_SOCKET;
    }
    QD_LOG(QD_LOG_INFO) << "[QDStack]--> UnRegister::start a unRegister timer,m_tidUnRegister=" << timer;
    return 0;
}

uint32_t CQDConnUser::OnUnRegisterRsp(uint16_t status, uint32_t transId, uint32_t token) {
    // The check and the reset are one step: a host's QD_Register that
    // releases the registration and starts another cannot come between.
    AttemptHold hold = HoldAttempt();
    if (m_nStatus.load() != kRegistered) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnUnRegisterRsp() : invalid status. deviceid=");
        return QD_ERR_STATUS;
    }
    // A registrar's answer is taken whatever token it carries.
    if (!bIsClient.load() && token != m_nSessionToken.load()) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnUnRegisterRsp() : invalid auth. deviceid=");
        return 0xFFFFFFFFu;
    }
    QDPendingRequest pending{};
    if (!FindPending(transId, &pending)) {
        qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::OnUnRegisterRsp() : not find transid. rsp transid=" << transId;
        AppendIdentity(line.Stream());
        return 0xFFFFFFFFu;
    }
    if (pending.type != kUnregisterType) {
        qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::OnUnRegisterRsp() : invalid command type. type=" << pending.type;
        AppendIdentity(line.Stream());
        return 0xFFFFFFFFu;
    }
    // Whoever takes the entry reports it, the answer or the time-out.
    if (!TakePending(transId, nullptr)) return 0xFFFFFFFFu;
    int32_t result = QD_RESULT_OK;
    if (status == 200) {
        Log(QD_LOG_INFO, "CQDConnUser::OnUnRegisterRsp() : command ok. deviceid=");
        CloseOwnSocket();
        Init();
        m_bUnRegistering.store(0);
        m_bAutoReg.store(false);
    } else {
        // Still registered; the flag stays until a teardown clears it.
        Log(QD_LOG_INFO, "CQDConnUser::OnUnRegisterRsp() : command refused. deviceid=");
        result = QD_RESULT_REFUSED;
    }
    hold.unlock();
    QD_LOG(QD_LOG_INFO) << CQDTrace::CQDLogRecorder::Own{"[qdstack]:---->unrgiser ok register status.\n"};
    QD_EventRecord event{};
    event.unregister.eventClass = QD_EVENT_UNREGISTER;
    event.unregister.kind = QD_UNREGISTER_RESULT;
    event.unregister.result = result;
    m_pStack->NotifyApp(m_nConnId.load(), transId, &event);
    return 0;
}

uint32_t CQDConnUser::OnUnRegisterReq(uint32_t transId, uint32_t token) {
    if (m_nStatus.load() != kRegistered) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnUnRegisterReq() : invalid status. deviceid=");
        return QD_ERR_STATUS;
    }
    if (token != m_nSessionToken.load()) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnUnRegisterReq() : invalid auth. deviceid=");
        return QD_ERR_AUTH;
    }
    if (!m_pStack->HasCallback()) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnUnRegisterReq() : no callback. deviceid=");
        return 0;
    }
    QD_EventRecord event{};
    event.unregister.eventClass = QD_EVENT_UNREGISTER;
    event.unregister.kind = QD_UNREGISTER_REQUEST;
    const uint32_t attempt = m_nAttempt.load();
    const bool accepted = m_pStack->NotifyApp(m_nConnId.load(), transId, &event) == 0;
    Log(QD_LOG_INFO, accepted ? "CQDConnUser::OnUnRegisterReq() : command accept. deviceid="
                              : "CQDConnUser::OnUnRegisterReq() : command refused. deviceid=");
    CQDUnRegisterRspMsg reply;
    reply.m_nMsgType = qds::msg::MsgCode(m_pStack->LocalType(), m_ucPeerType.load(), qds::msg::kCategoryRegister, 6);
    reply.m_nCSeq = transId;
    reply.m_nSessionToken = m_nSessionToken.load();
    reply.m_nStatus = accepted ? 200 : 801;
    if (PackAndSendMsg(reply) != 0) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnUnRegisterReq() : send data failed. deviceid=");
        return QD_ERR_SOCKET;
    }
    const AttemptHold hold = HoldAttempt();
    // A registration the host made again from the event stays.
    if (accepted && m_nAttempt.load() == attempt) {
        CloseOwnSocket();
        QD_LOG(QD_LOG_INFO) << "[QDStack]--> OnUnRegisterReq::receive unRegister request ok.";
        Init();
    }
    return 0;
}

uint32_t CQDConnUser::OnDisConnect() {
    QD_LOG(QD_LOG_INFO) << "CQDStack::OnDisConnect() : begin.";
    bool client = false;
    uint32_t attempt = 0;
    {
        // One step with the attempt it ends: once marked lost, the
        // registration may be torn down and started again from a host's
        // thread, and that attempt is not this one.
        const AttemptHold hold = HoldAttempt();
        CloseOwnSocket();
        // The end of this side's own unregister: its request ends by its
        // answer or time-out, with no further event.
        if (m_bUnRegistering.exchange(0) == 1) return 0;
        // The peer has gone with its stream, as one past the keep-alive
        // limit has: a QD_UnRegister from the event tears the registration
        // down rather than send on a stream that has ended, and the
        // keep-alive timer, taken here, reports no second loss.
        CancelTimer(m_tidKeepAlive);
        SetKeepAliveCount(m_pStack->KeepAliveMaxMiss());
        client = bIsClient.load();
        attempt = m_nAttempt.load();
    }
    uint32_t answer = 0;
    if (m_pStack->HasCallback()) {
        QD_EventRecord event{};
        event.connection.eventClass = QD_EVENT_CONNECTION;
        event.connection.kind = QD_CONNECTION_DISCONNECTED;
        answer = m_pStack->NotifyApp(m_nConnId.load(), 0, &event);
    }
    if (EndLostRegistration(answer, attempt, client)) ReRegister();
    return 0;
}
