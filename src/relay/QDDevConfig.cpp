// Device configuration (1/33, 1/34): a device asks a device for its
// configuration. A query addressed to this instance's own device id is
// answered here by the host; any other is relayed. Answers mirror it: one
// whose asker is this instance ends its query, any other goes back to the
// device that asked.
#include <qds/QDEventsRelay.h>

#include "msg/QDMsgGrant.h"
#include "relay/QDRelay.h"

namespace {

using namespace qds::relay;

// The pending type of a query of this instance's own.
constexpr uint32_t kDevConfigPending = 29;

// The registration lines name the connection, the others the parties.
constexpr Checks kChecks{.status = {"invalid status.", Form::kPeer}};

constexpr RequestRules kQuery{
    .voice = {"CQDConnUser::OnGetDevConfigReq() : ", Form::kParties, " trans id "},
    .checks = kChecks,
};

constexpr ResponseRules kAnswer{
    .voice = {"CQDConnUser::OnGetDevConfigRsp() : ", Form::kParties, " trans id "},
    .checks = kChecks,
};

bool AddressedHere(const CQDConnUser& conn, const qds::msg::QDAgentRecord& party) {
    return TextOf(party.deviceId, sizeof party.deviceId) == conn.m_pStack->LocalDeviceId();
}

// The host's verdict on a query answered here.
uint16_t AnswerStatus(uint32_t verdict) {
    if (verdict == 0) return 200;
    return verdict == static_cast<uint32_t>(QD_RESULT_REFUSED) ? 801 : 0;
}

} // namespace

uint32_t CQDConnUser::OnGetDevConfigReq(CQDGetDevCfgReqMsg* request) {
    const int32_t type = static_cast<int32_t>(request->m_content.type);
    QD_DevConfig config{};
    QD_DevConfigReply reply{type, QD_RESULT_OK, &config};
    if (type != 1) Say(kQuery.voice, {"query type != 1.", Form::kBare}, *this, *request);
    QD_EventRecord event = PartiesEvent(QD_EVENT_DEV_CONFIG, QD_DEV_CONFIG_QUERY, *request);
    event.devConfig.reply = &reply;
    if (uint32_t refused = Admit(kQuery.voice, kQuery.checks, *this, *request)) return refused;
    if (!AddressedHere(*this, request->m_to)) {
        return RelayAdmittedRequest(kQuery, *this, *request, event, AnswerWith<CQDGetDevCfgRspMsg>(*this, *request));
    }

    // Without a host nobody can answer; the asker's own time-out tells it.
    if (!m_pStack->HasCallback()) return 0;
    const uint32_t verdict = m_pStack->NotifyApp(m_nConnId.load(), 0, &event);
    CQDGetDevCfgRspMsg answer = Answer<CQDGetDevCfgRspMsg>(*this, *request, AnswerStatus(verdict));
    if (verdict == 0) {
        answer.m_content.type = request->m_content.type;
        // What the host wrote into the record of this handler, not through
        // a pointer it could have changed.
        if (type == 1) answer.m_content.info = config;
    }
    if (PackAndSendMsg(answer) != 0) {
        Say(kQuery.voice, kQuery.answerFailed, *this, *request);
        return kFailed;
    }
    return 0;
}

uint32_t CQDConnUser::OnGetDevConfigRsp(CQDGetDevCfgRspMsg* response) {
    std::optional<QD_DevConfig>& info = response->m_content.info;
    QD_DevConfigReply reply{static_cast<int32_t>(response->m_content.type), QD_RESULT_OK,
                            info.has_value() ? &*info : nullptr};
    QD_EventRecord event = PartiesEvent(QD_EVENT_DEV_CONFIG, QD_DEV_CONFIG_ANSWER, *response);
    event.devConfig.reply = &reply;
    if (uint32_t refused = Admit(kAnswer.voice, kAnswer.checks, *this, *response)) return refused;
    reply.result = StatusResult(*response, true);
    if (!AddressedHere(*this, response->m_from)) {
        return RelayAdmittedResponse(kAnswer, *this, *response, event);
    }

    // The answer to a query of this instance.
    if (response->m_nStatus == 100) {
        Say(kAnswer.voice, {"keep trying."}, *this, *response, QD_LOG_INFO);
        return 0;
    }
    QDPendingRequest pending{};
    if (!FindPending(response->m_nCSeq, &pending)) {
        qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::OnGetDevConfigRsp() : cannot find transid. rsp transid=" << response->m_nCSeq;
        AppendIdentity(line.Stream());
        return kFailed;
    }
    if (pending.type != kDevConfigPending) {
        qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::OnGetDevConfigRsp() : invalid cmd type. type=" << pending.type;
        AppendIdentity(line.Stream());
        return kFailed;
    }
    // Whoever takes the entry reports it: never both the answer and the
    // time-out.
    if (!TakePending(response->m_nCSeq, nullptr)) return kFailed;
    m_pStack->NotifyApp(m_nConnId.load(), response->m_nCSeq, &event);
    return 0;
}
