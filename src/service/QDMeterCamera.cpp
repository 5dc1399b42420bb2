// A peer's meter readings and camera grants, put to the host and
// acknowledged with its verdict. The library sends neither itself.
#include <cstddef>

#include "msg/QDMsgMeter.h"
#include "stack/QDConnUserPatterns.h"

using qds::stack::Event;
using qds::stack::ResponseResult;

namespace {

// The answers wait for requests that no function of the library sends.
constexpr uint32_t kAmrDataReportType = 126;
constexpr uint32_t kIpcGrantType = 127;
constexpr uint16_t kRefused = 603;
constexpr std::size_t kResultAt = offsetof(QD_EventMgsResult, result);

} // namespace

uint32_t CQDConnUser::OnAmrDataReportReq(CMgsAmrDataReportReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_AMR_DATA_REPORT_REQ, request->m_content);
    return AnswerRequest<CMgsAmrDataReportRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::OnAmrDataReportRsp(CMgsAmrDataReportRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_AMR_DATA_REPORT_RSP);
    return MatchResponse(__func__, *response, kAmrDataReportType, event, ResponseResult(*response, false), kResultAt);
}

// A grant of more than eight cameras keeps the first eight.
uint32_t CQDConnUser::OnIPCGrantReq(CMgsIpcGrantReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_IPC_GRANT_REQ, request->m_content);
    return AnswerRequest<CMgsIpcGrantRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::OnIPCGrantRsp(CMgsIpcGrantRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_IPC_GRANT_RSP);
    return MatchResponse(__func__, *response, kIpcGrantType, event, ResponseResult(*response, false), kResultAt);
}
