// Notifications: one end tells the other a notify state and a party. The
// library gives neither a meaning; it carries them and the host's verdict.
#include <string>

#include "msg/QDMsgNotify.h"
#include "service/QDServiceSupport.h"

namespace {

constexpr uint16_t kNotifyRefusal = 603;

// Of its failures only a timer that could not be set is stored in the
// last-error word.
constexpr qds::stack::RequestKind kNotifyQDC{"NotifyQDC", 13, 1, 9, false, true, false};

template <std::size_t N>
void CopyString(char (&out)[N], const std::string& in) {
    const std::size_t n = in.size() < N - 1 ? in.size() : N - 1;
    in.copy(out, n);
    out[n] = '\0';
}

qds::msg::QDAgentRecord Party(uint8_t endType, const std::string& name, const std::string& deviceId,
                              const std::string& host) {
    qds::msg::QDAgentRecord party{};
    party.endType = endType;
    CopyString(party.displayName, name);
    CopyString(party.deviceId, deviceId);
    CopyString(party.host, host);
    return party;
}

} // namespace

uint32_t CQDConnUser::NotifyQDC(uint32_t* outSeq, uint32_t notifyState, const QD_EventAgent* agent) {
    CQDNotifyReqMsg notify;
    if (agent != nullptr) {
        notify.m_content.agent = qds::service::ToAgentRecord(*agent);
        notify.m_content.notifyState = static_cast<int32_t>(notifyState);
    } else if (m_nStatus.load() == kRegistered) {
        // A connection that is not registered says so first.
        qds::stack::LogPeer(*this, kNotifyQDC.name, "invalid param. deviceid=");
        return QD_ERR_NOTIFY_PARAM;
    }
    notify.m_from = Party(m_pStack->LocalType(), m_pStack->LocalTelNum(), m_pStack->LocalDeviceId(), LocalIP());
    notify.m_to = Party(m_ucPeerType.load(), PeerTelNum(), PeerDeviceId(), PeerIP());
    return SendRequest(kNotifyQDC, m_ucPeerType.load(), notify, outSeq);
}

uint32_t CQDConnUser::OnNotifyQDCReq(CQDNotifyReqMsg* request) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_NOTIFY_QDC, QD_NOTIFY_QDC_REQ);
    QD_EventNotifyQdc& notice = event.notifyQdc;
    notice.notifyState = static_cast<uint32_t>(request->m_content.notifyState);
    notice.agent = qds::service::ToEventAgent(request->m_content.agent);
    notice.from = qds::service::ToEventAgent(request->m_from);
    notice.to = qds::service::ToEventAgent(request->m_to);
    return AnswerRequest<CQDNotifyRspMsg>("OnNotifyQDCReq", *request, event, kNotifyRefusal,
                                          [&](CQDNotifyRspMsg& reply, uint32_t) {
                                              // The answer's from still names the party that notified.
                                              reply.m_from = request->m_from;
                                              reply.m_to = request->m_to;
                                          });
}

uint32_t CQDConnUser::OnNotifyQDCRsp(CQDNotifyRspMsg* response) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_NOTIFY_QDC, QD_NOTIFY_QDC_RSP);
    event.notifyQdcResult.from = qds::service::ToEventAgent(response->m_from);
    event.notifyQdcResult.to = qds::service::ToEventAgent(response->m_to);
    // Any refusal reads -1 here; a 200 whose parties were lost reads as
    // damaged answers do elsewhere.
    const int32_t result =
        response->m_nStatus == 200 ? qds::stack::ResponseResult(*response, true) : QD_RESULT_NOTIFY_REFUSED;
    return MatchResponse("OnNotifyQDCRsp", *response, kNotifyQDC.pendingType, event, result,
                         offsetof(QD_EventNotifyQdcResult, result));
}
