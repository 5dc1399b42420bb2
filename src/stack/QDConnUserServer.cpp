#include <algorithm>
#include <cstring>

#include "QDGeneral.h"
#include "base/QDTrace.h"
#include "msg/QDMsgRegister.h"
#include "msg/QDMsgTexts.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace {

// The host's answer to a peer's register request, as the reply's status.
struct AnswerStatus {
    int32_t answer;
    uint16_t status;
};
constexpr AnswerStatus kRegisterAnswers[] = {
    {QD_RESULT_OK, 200},         {QD_RESULT_REFUSED, 801},   {QD_RESULT_STATUS_802, 802},
    {QD_RESULT_STATUS_806, 806}, {QD_RESULT_CHALLENGE, 808}, {QD_RESULT_STATUS_809, 809},
};

uint16_t StatusOfAnswer(uint32_t answer) {
    for (const AnswerStatus& row : kRegisterAnswers) {
        if (row.answer == static_cast<int32_t>(answer)) return row.status;
    }
    return 801;
}

template <std::size_t N, std::size_t M>
void CopyField(char (&out)[N], const char (&text)[M]) {
    std::size_t n = strnlen(text, std::min(N, M) - 1);
    std::memcpy(out, text, n);
    std::memset(out + n, 0, N - n);
}

} // namespace

uint32_t CQDConnUser::OnRegisterReq(uint32_t transId, const QDRegisterReqRecord* request) {
    if (transId == 0 || request == nullptr) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnRegisterReq() : invalid param. deviceid=");
        Init();
        return QD_ERR_INVALID_PARAM;
    }
    const uint32_t status = m_nStatus.load();
    if (status != kIdle && status != kConnected) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnRegisterReq() : invalid status. deviceid=");
        Init();
        return QD_ERR_STATUS;
    }
    if (m_nConnId.load() == 0) {
        m_nConnId.store(NextConnId());
        m_pStack->Reindex(*this);
    }

    // Drawn before the host is asked, so that a registration that cannot
    // have a token is refused whatever the host would answer. Refused peers
    // are told their token too; the reset below frees it.
    bool hasToken = true;
    if (m_nSessionToken.load() == 0) {
        uint32_t token = 0;
        hasToken = m_pStack->DrawSessionToken(&token) && SetSessionToken(token);
    }

    QD_EventRecord event{};
    QD_EventRegisterRequest& asked = event.registerRequest;
    asked.eventClass = QD_EVENT_REGISTER_REQUEST;
    asked.uaType = request->uaType;
    asked.peerPort = request->peerPort;
    CopyField(asked.deviceId, request->deviceId);
    CopyField(asked.ipAddress, request->ipAddress);
    CopyField(asked.macAddress, request->macAddress);
    CopyField(asked.firmwareVersion, request->firmwareVersion);
    CopyField(asked.password, request->password);
    // Without a host nobody accepts: status 0 is a refusal.
    uint16_t replyStatus = 0;
    if (!hasToken) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnRegisterReq() : no session token. deviceid=");
        replyStatus = StatusOfAnswer(static_cast<uint32_t>(QD_RESULT_REFUSED));
    } else if (m_pStack->HasCallback()) {
        replyStatus = StatusOfAnswer(m_pStack->NotifyApp(m_nConnId.load(), 0, &event));
    }

    CQDRegRspMsg reply;
    reply.m_nMsgType = qds::msg::MsgCode(m_pStack->LocalType(), m_ucPeerType.load(), qds::msg::kCategoryRegister, 2);
    reply.m_nCSeq = transId;
    reply.m_nSessionToken = m_nSessionToken.load();
    reply.m_nStatus = replyStatus;
    if (replyStatus == 808) CopyField(reply.m_content.seed, asked.challenge);
    if (replyStatus == 200) {
        // The peer learns its address as it reached this instance.
        const SockAddr peer = PeerAddr();
        const std::string address = qds::platform::AddressText(peer);
        std::memcpy(reply.m_content.ipAddress, address.c_str(),
                    std::min(address.size(), sizeof reply.m_content.ipAddress - 1));
        reply.m_content.port = qds::platform::PortOf(peer);
    }
    QD_EventRecord outcome{};
    if (PackAndSendMsg(reply) != 0) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnRegisterReq() : send data failed. deviceid=");
        qds::StoreLastError(QD_ERR_SOCKET);
        m_nStatus.store(kIdle);
        RaiseRegisterResult(outcome, QD_RESULT_FAILED);
        return QD_ERR_SOCKET;
    }
    if (replyStatus != 200) {
        m_nStatus.store(kIdle);
        {
            qds::LogLine line(QD_LOG_INFO, __FILE__, __LINE__);
            line.Stream() << "CQDConnUser::OnRegisterReq() : register refused,reqseq:" << transId
                          << "code:" << replyStatus << ". deviceid=";
            AppendIdentityFromId(line.Stream());
        }
        Init();
        return 0;
    }
    CancelTimer(m_tidKeepAlive);
    const int32_t keepAlive =
        m_pStack->m_TimerQueue.Schedule(m_nKeepAliveInterval.load(), 0xFFFFFFFFu, &CQDConnUser::OnTimerEvent, this);
    if (keepAlive <= 0) {
        Log(QD_LOG_ERROR, "CQDConnUser::OnRegisterReq() : settimer failed. deviceid=");
        m_nStatus.store(kIdle);
        RaiseRegisterResult(outcome, QD_RESULT_FAILED);
        return QD_ERR_ADD_FAILED;
    }
    // Registered before the host hears it, so that the host may send to the
    // peer from its callback.
    m_tidKeepAlive.store(keepAlive);
    m_nStatus.store(kRegistered);
    m_pStack->MarkAccepted(*this);
    RaiseRegisterResult(outcome, QD_RESULT_OK);
    {
        qds::LogLine line(QD_LOG_INFO, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::OnRegisterReq() : register ok. reqseq:" << transId << ",deviceid=";
        AppendIdentityFromId(line.Stream());
    }
    return 0;
}
