// Alarm reports: a peer reports an alarm, the host acknowledges it. The
// library reports no alarm of this kind itself, so an answer finds no
// request of its own.
#include "msg/QDMsgAlarm.h"
#include "service/QDServiceSupport.h"

namespace {

constexpr uint16_t kAlarmRefusal = 603;
constexpr uint32_t kAlarmPendingType = 9;

} // namespace

uint32_t CQDConnUser::OnAlarmReq(CQDAlarmReqMsg* request) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ALARM, QD_ALARM_REQ);
    event.alarm.alarm = &request->m_content;
    return AnswerRequest<CQDAlarmRspMsg>("OnAlarmReq", *request, event, kAlarmRefusal);
}

uint32_t CQDConnUser::OnAlarmRsp(CQDAlarmRspMsg* response) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ALARM, QD_ALARM_RSP);
    return MatchResponse("OnAlarmRsp", *response, kAlarmPendingType, event,
                         qds::stack::ResponseResult(*response, false), offsetof(QD_EventAlarmResult, result));
}
