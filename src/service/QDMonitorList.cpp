// The devices a peer may monitor: the peer asks, the host fills the list
// and the library sends it. The library never asks itself, so an answer
// never finds a request of its own.
#include "msg/QDMsgDevice.h"
#include "service/QDServiceSupport.h"

namespace {

constexpr uint16_t kRefusal = 603;
constexpr uint32_t kMonitorListType = 28; // expected by the answer; never sent

} // namespace

uint32_t CQDConnUser::OnGetAuthMonitorDevListReq(CQDGetAuthMonitorDevListReqMsg* request) {
    // The host fills this list through the event; what goes out is read
    // from it, never through a pointer the host could have changed.
    QD_AuthMonitorDevList list{};
    QD_EventRecord event = qds::stack::Event(QD_EVENT_AUTH_MONITOR_DEV_LIST, QD_AUTH_MONITOR_DEV_LIST_REQ);
    event.authMonitorDevList.u.list = &list;
    return AnswerRequest<CQDGetAuthMonitorDevListRspMsg>(
        "OnGetAuthMonitorDevListReq", *request, event, kRefusal,
        [&list](CQDGetAuthMonitorDevListRspMsg& reply, uint32_t answer) {
            // A count beyond the list sends none of it rather than a part.
            if (answer == 0 && list.count >= 1 && list.count <= QD_AUTH_MONITOR_DEV_MAX) reply.m_content = list;
        });
}

uint32_t CQDConnUser::OnGetAuthMonitorDevListRsp(CQDGetAuthMonitorDevListRspMsg* response) {
    QD_AuthMonitorDevListResult answer{};
    answer.result = qds::stack::ResponseResult(*response, true);
    if (answer.result == QD_RESULT_OK) answer.list = response->m_content;
    QD_EventRecord event = qds::stack::Event(QD_EVENT_AUTH_MONITOR_DEV_LIST, QD_AUTH_MONITOR_DEV_LIST_RSP);
    event.authMonitorDevList.u.answer = &answer;
    return qds::service::MatchPointedResponse(*this, "OnGetAuthMonitorDevListRsp", *response, kMonitorListType, event);
}
