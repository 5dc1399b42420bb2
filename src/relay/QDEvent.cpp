// Event notices (3/3, 3/4): a device tells another of something that
// happened; the host sees the notice's content on its way.
#include "msg/QDMsgUnlock.h"
#include "relay/QDRelay.h"

namespace {

using namespace qds::relay;

// A notice that the host sends back to its own sender is answered here,
// with the host's verdict.
constexpr RequestRules kEventReq{
    .voice = {"CQDEvent::OnEventReq_s() : ", Form::kParties, " envnt id "},
    .verdict = Verdict::kSelf,
};

constexpr ResponseRules kEventRsp{
    .voice = {"CQDEvent::OnEventRsp_s() : ", Form::kParties, " envnt id "},
    // Devices' logs have always named the notice so in this line.
    .checks = {.auth = {"invalid auth.", Form::kRelay, " unlock id "}},
};

} // namespace

uint32_t CQDEvent::OnEventReq_s(CQDConnUser& conn, CQDEventReqMsg* request) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_NOTICE, QD_NOTICE_REQ, *request);
    event.notice.content = &request->m_content;
    return RelayRequest(kEventReq, conn, *request, event, AnswerWith<CQDEventRspMsg>(conn, *request));
}

uint32_t CQDEvent::OnEventRsp_s(CQDConnUser& conn, CQDEventRspMsg* response) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_NOTICE, QD_NOTICE_RSP, *response);
    return RelayResponse(kEventRsp, conn, *response, event);
}
