// An alarm panel's messages: its password notice and alarm report, put to
// the host and acknowledged with the host's verdict, and its zone query and
// set-up request, put to the host and never answered. Panels expect their
// own parties back in the acknowledgement. Unlike the other services these
// handlers log their failures without the peer's identity, and a failed
// acknowledgement is not logged.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "msg/QDMsgAlarmPanel.h"
#include "service/QDServiceSupport.h"

namespace {

constexpr uint16_t kPanelRefusal = 603;

// The session token first, then the registration; the texts carry the name
// the panel's line is known by.
uint32_t CheckPanelMessage(const CQDConnUser& conn, const CQDMsg& msg, const char* name) {
    if (msg.m_nSessionToken != conn.m_nSessionToken.load()) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::" << name << "() invalid auth.";
        return QD_ERR_AUTH;
    }
    if (conn.m_nStatus.load() != CQDConnUser::kRegistered) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::" << name << "() invalid status.";
        return QD_ERR_STATUS;
    }
    return 0;
}

template <class Message>
void PutParties(QD_EventAgent& from, QD_EventAgent& to, const Message& msg) {
    from = qds::service::ToEventAgent(msg.m_from);
    to = qds::service::ToEventAgent(msg.m_to);
}

// The acknowledgement: the request's parties as they came, its cseq, and
// the host's verdict as status.
template <class Reply, class Request>
uint32_t Acknowledge(CQDConnUser& conn, const Request& request, uint32_t verdict) {
    Reply reply;
    reply.m_nMsgType = qds::stack::ReplyCode(request.m_nMsgType);
    reply.m_nCSeq = request.m_nCSeq;
    reply.m_nSessionToken = conn.m_nSessionToken.load();
    reply.m_nStatus = verdict == 0 ? 200 : kPanelRefusal;
    reply.m_from = request.m_from;
    reply.m_to = request.m_to;
    return conn.PackAndSendMsg(reply) == 0 ? 0 : 0xFFFFFFFFu;
}

} // namespace

uint32_t CQDConnUser::OnACPPasswordNotifyReq(CACPPasswordNotifyReqMsg* request) {
    if (uint32_t failed = CheckPanelMessage(*this, *request, "OnACPPasswordNotifyReq")) return failed;
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ACP_NOTICE, QD_ACP_PASSWORD_NOTIFY);
    QD_EventAcpPasswordNotify& notice = event.acpPasswordNotify;
    notice.operateType = request->m_content.operateType;
    notice.time = request->m_content.time;
    static_assert(sizeof notice.detail >= sizeof request->m_content.detail);
    std::memcpy(notice.detail, request->m_content.detail, sizeof request->m_content.detail);
    notice.detail[sizeof request->m_content.detail - 1] = '\0';
    PutParties(notice.from, notice.to, *request);
    const uint32_t verdict = m_pStack->NotifyApp(m_nConnId.load(), 0, &event);
    return Acknowledge<CACPACKMsg>(*this, *request, verdict);
}

uint32_t CQDConnUser::OnACPAlarmReportReq(CACPAlarmReportReqMsg* request) {
    if (uint32_t failed = CheckPanelMessage(*this, *request, "OnACPAlarmReportReq")) return failed;
    const qds::msg::QDAcpAlarmReport& report = request->m_content;
    // The host is handed extLen + 1 bytes: the text, then NULs. A report
    // that announces no length still hands it an empty text.
    const std::size_t size = report.extLen > 0 ? static_cast<std::size_t>(report.extLen) + 1 : 1;
    std::unique_ptr<char[]> ext(new (std::nothrow) char[size]);
    if (!ext) {
        QD_LOG(QD_LOG_ERROR) << "CQDConnUser::OnACPAlarmReportReq() no memory.";
        return QD_ERR_NO_MEMORY;
    }
    std::memset(ext.get(), 0, size);
    std::memcpy(ext.get(), report.extContent.data(), std::min(report.extContent.size(), size - 1));

    QD_EventRecord event = qds::stack::Event(QD_EVENT_ACP, QD_ACP_ALARM_REPORT);
    QD_EventAcpAlarmReport& alarm = event.acpAlarmReport;
    alarm.zoneId = report.zoneId;
    alarm.sensorId = report.sensorId;
    alarm.sensorType = report.sensorType;
    alarm.state = report.state;
    alarm.time = report.time;
    alarm.extLen = report.extLen;
    alarm.extContent = ext.get();
    PutParties(alarm.from, alarm.to, *request);
    const uint32_t verdict = m_pStack->NotifyApp(m_nConnId.load(), 0, &event);
    ext.reset();
    return Acknowledge<CACPAlarmReportRspMsg>(*this, *request, verdict);
}

// The zone query and the set-up request tell the host who asks; the
// answer is the host's to give, so nothing goes back from here.
uint32_t CQDConnUser::OnACPZoneQueryReq(CACPZoneQueryReqMsg* request) {
    if (uint32_t failed = CheckPanelMessage(*this, *request, "OnACPZoneQueryReq")) return failed;
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ACP, QD_ACP_ZONE_QUERY);
    PutParties(event.acpParties.from, event.acpParties.to, *request);
    m_pStack->NotifyApp(m_nConnId.load(), 0, &event);
    return 0;
}

uint32_t CQDConnUser::OnACPSetMonitorReq(CACPSetMonitorReqMsg* request) {
    // Its lines have always carried the alarm handler's name.
    if (uint32_t failed = CheckPanelMessage(*this, *request, "OnAlarmReq")) return failed;
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ACP, QD_ACP_SET_MONITOR);
    PutParties(event.acpParties.from, event.acpParties.to, *request);
    m_pStack->NotifyApp(m_nConnId.load(), 0, &event);
    return 0;
}
