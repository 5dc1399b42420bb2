// The management alarm: the state of the alarm input modules, arming and
// disarming, asked by the host of a peer or by a peer of the host, and the
// peer's arming-status and alarm-cancel notices.
#include <cstddef>

#include "msg/QDMsgMgsAlarm.h"
#include "stack/QDConnUserPatterns.h"

using qds::stack::Event;
using qds::stack::ResponseResult;

namespace {

constexpr uint32_t kAlarmIOQueryType = 132;
constexpr uint32_t kAlarmArmType = 133;
constexpr uint32_t kAlarmDisArmType = 134;
// The answers to the two notices wait for requests that no function of the
// library sends.
constexpr uint32_t kAlarmStatusNotifyType = 135;
constexpr uint32_t kAlarmCancelNotifyType = 136;
constexpr uint16_t kRefused = 603;
constexpr std::size_t kResultAt = offsetof(QD_EventMgsResult, result);

template <class Msg, class Content>
uint32_t SendAlarmRequest(CQDConnUser& conn, const char* name, uint32_t pendingType, uint8_t code,
                          const Content& content, uint32_t* outSeq) {
    Msg msg;
    msg.m_content = content;
    return conn.SendRequest({name, pendingType, qds::msg::kCategoryAlarm, code}, QD_ROLE_QDH, msg, outSeq);
}

// A refusal answers with an empty "content"; at most the list's capacity
// goes out of what the host wrote.
template <class Reply, class Answer>
auto WrittenAnswer(const Answer& written) {
    return [&written](Reply& reply, uint32_t answer) {
        if (answer == 0) reply.m_content = written;
    };
}

} // namespace

// ---- The host's requests ------------------------------------------------------------------

// Nothing of the query travels: the body carries an empty "content".
uint32_t CQDConnUser::AlarmIOQuery(uint32_t* outSeq) {
    return SendAlarmRequest<CMgsAlarmIOQueryReqMsg>(*this, __func__, kAlarmIOQueryType, 161, QD_MgsEmptyReq{}, outSeq);
}

uint32_t CQDConnUser::AlarmArm(uint32_t* outSeq, const QD_MgsAlarmArmReq* req) {
    return SendAlarmRequest<CMgsAlarmArmReqMsg>(*this, __func__, kAlarmArmType, 163, *req, outSeq);
}

uint32_t CQDConnUser::AlarmDisArm(uint32_t* outSeq, const QD_MgsAlarmDisArmReq* req) {
    return SendAlarmRequest<CMgsAlarmDisArmReqMsg>(*this, __func__, kAlarmDisArmType, 165, *req, outSeq);
}

uint32_t CQDConnUser::OnAlarmIOQueryRsp(CMgsAlarmIOQueryRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_ALARM, QD_MGS_ALARM_IO_QUERY_RSP);
    const int32_t result = ResponseResult(*response, true);
    if (result == QD_RESULT_OK) event.mgsAlarmIOAnswer.answer = response->m_content;
    return MatchResponse(__func__, *response, kAlarmIOQueryType, event, result, kResultAt);
}

uint32_t CQDConnUser::OnAlarmArmRsp(CMgsAlarmArmRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_ALARM, QD_MGS_ALARM_ARM_RSP);
    const int32_t result = ResponseResult(*response, true);
    if (result == QD_RESULT_OK) event.mgsAlarmArmAnswer.answer = response->m_content;
    return MatchResponse(__func__, *response, kAlarmArmType, event, result, kResultAt);
}

uint32_t CQDConnUser::OnAlarmDisArmRsp(CMgsAlarmDisArmRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_ALARM, QD_MGS_ALARM_DISARM_RSP);
    return MatchResponse(__func__, *response, kAlarmDisArmType, event, ResponseResult(*response, false), kResultAt);
}

// ---- The peer's requests and notices ----------------------------------------------------------

// The host writes its answer over the query's byte.
uint32_t CQDConnUser::OnAlarmIOQueryReq(CMgsAlarmIOQueryReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_ALARM, QD_MGS_ALARM_IO_QUERY_REQ, QD_MgsEmptyReq{});
    return AnswerRequest<CMgsAlarmIOQueryRspMsg>(__func__, *request, event, kRefused,
                                                 WrittenAnswer<CMgsAlarmIOQueryRspMsg>(event.mgsAlarmIOAnswer.answer));
}

// The host writes its answer over the request.
uint32_t CQDConnUser::OnAlarmArmReq(CMgsAlarmArmReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_ALARM, QD_MGS_ALARM_ARM_REQ, request->m_content);
    return AnswerRequest<CMgsAlarmArmRspMsg>(__func__, *request, event, kRefused,
                                             WrittenAnswer<CMgsAlarmArmRspMsg>(event.mgsAlarmArmAnswer.answer));
}

uint32_t CQDConnUser::OnAlarmDisArmReq(CMgsAlarmDisArmReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_ALARM, QD_MGS_ALARM_DISARM_REQ, request->m_content);
    return AnswerRequest<CMgsAlarmDisArmRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::OnAlarmArmStatusNotifyReq(CMgsAlarmStatusNotifyReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_ALARM, QD_MGS_ALARM_STATUS_NOTIFY_REQ, request->m_content);
    return AnswerRequest<CMgsAlarmStatusNotifyRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::OnAlarmCancelNotifyReq(CMgsAlarmStatusNotifyReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_ALARM, QD_MGS_ALARM_CANCEL_NOTIFY_REQ, request->m_content);
    return AnswerRequest<CMgsAlarmCancelNotifyRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::OnAlarmArmStatusNotifyRsp(CMgsAlarmStatusNotifyRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_ALARM, QD_MGS_ALARM_STATUS_NOTIFY_RSP);
    return MatchResponse(__func__, *response, kAlarmStatusNotifyType, event, ResponseResult(*response, false),
                         kResultAt);
}

uint32_t CQDConnUser::OnAlarmCancelNotifyRsp(CMgsAlarmStatusNotifyRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_ALARM, QD_MGS_ALARM_CANCEL_NOTIFY_RSP);
    return MatchResponse(__func__, *response, kAlarmCancelNotifyType, event, ResponseResult(*response, false),
                         kResultAt);
}
