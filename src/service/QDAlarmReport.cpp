// Alarm reporting and alarm notices: a peer asks to start or stop alarm
// reporting, or sends an alarm notice, and the host's verdict answers it;
// the host sends its own alarm notice with QD_NotifyQDCAlarm and hears the
// answer, or the time-out, later. Starting and stopping mean what the host
// makes of them; the library keeps no state of its own about them.
#include <cstddef>

#include "msg/QDMsgAlarmReport.h"
#include "msg/QDMsgNotify.h"
#include "service/QDServiceSupport.h"

namespace {

constexpr uint16_t kRefusal = 603;

// Pending types: the library sends no start or stop request, so their
// answers never find an entry of their type.
constexpr uint32_t kStartReportType = 21;
constexpr uint32_t kStopReportType = 22;
constexpr uint32_t kQdcAlarmType = 23;

constexpr uint8_t kQdcAlarmCode = 137;

constexpr std::size_t kResultAt = offsetof(QD_EventAlarmReportResult, result);

} // namespace

uint32_t CQDConnUser::OnStartAlarmReportReq(CQDStartAlarmReportReqMsg* request) {
    // The decoded bytes, followed by the NUL the string keeps after them.
    const std::string& data = request->m_content.extraData;
    QD_AlarmReportData report{};
    if (!data.empty()) {
        report.data = reinterpret_cast<const uint8_t*>(data.c_str());
        report.length = static_cast<uint32_t>(data.size());
    }
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ALARM, QD_ALARM_REPORT_START_REQ);
    event.alarmReportStart.report = &report;
    return AnswerRequest<CQDNotifyRspMsg>("OnStartAlarmReportReq", *request, event, kRefusal);
}

uint32_t CQDConnUser::OnStartAlarmReportRsp(CQDNotifyRspMsg* response) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ALARM, QD_ALARM_REPORT_START_RSP);
    return MatchResponse("OnStartAlarmReportRsp", *response, kStartReportType, event,
                         qds::stack::ResponseResult(*response, false), kResultAt);
}

uint32_t CQDConnUser::OnStopAlarmReportReq(CQDNotifyRspMsg* request) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ALARM, QD_ALARM_REPORT_STOP_REQ);
    return AnswerRequest<CQDNotifyRspMsg>("OnStopAlarmReportReq", *request, event, kRefusal);
}

uint32_t CQDConnUser::OnStopAlarmReportRsp(CQDNotifyRspMsg* response) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ALARM, QD_ALARM_REPORT_STOP_RSP);
    return MatchResponse("OnStopAlarmReportRsp", *response, kStopReportType, event,
                         qds::stack::ResponseResult(*response, false), kResultAt);
}

uint32_t CQDConnUser::OnNotifyQDCAlarmReq(CQDNotifyQDCAlarmReqMsg* request) {
    QD_NotifyQDCAlarmInfo notice{};
    notice.alarm = request->m_content.alarm;
    notice.agent = qds::service::ToEventAgent(request->m_content.agent);
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ALARM, QD_QDC_ALARM_REQ);
    event.qdcAlarm.notice = &notice;
    return AnswerRequest<CQDNotifyRspMsg>("OnNotifyQDCAlarmReq", *request, event, kRefusal);
}

uint32_t CQDConnUser::OnNotifyQDCAlarmRsp(CQDNotifyRspMsg* response) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ALARM, QD_QDC_ALARM_RSP);
    return MatchResponse("OnNotifyQDCAlarmRsp", *response, kQdcAlarmType, event,
                         qds::stack::ResponseResult(*response, false), kResultAt);
}

// The notice goes to the registrar's role whatever role the peer has; its
// own parties stay empty, the device that raised the alarm travels as its
// agent.
uint32_t CQDConnUser::NotifyQDCAlarm(uint32_t* outSeq, const QD_AlarmInfo* alarm, const QD_EventAgent* agent) {
    static const qds::stack::RequestKind kRequest{"NotifyQDCAlarm", kQdcAlarmType, qds::msg::kCategoryAlarm,
                                                  kQdcAlarmCode};
    CQDNotifyQDCAlarmReqMsg msg;
    msg.m_content.alarm = *alarm;
    msg.m_content.agent = qds::service::ToAgentRecord(*agent);
    return SendRequest(kRequest, QD_ROLE_QDS, msg, outSeq);
}
