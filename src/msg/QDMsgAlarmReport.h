// Alarm reporting and the QDC alarm notice: the start-alarm-report request
// (4/129) and the alarm notice (4/137). Their answers, and the stop
// request, carry the long header and a ret content alone and are notify
// answers (4/130, 4/131, 4/132, 4/138).
#pragma once

#include <qds/QDMsgAlarmPanel.h>

#include <string>

#include "msg/QDMsgNotify.h"

namespace qds::msg {
using namespace xml;

// ---- Start alarm report -----------------------------------------------------------

struct QDStartAlarmReport {
    // The peer's opaque bytes; the string's terminator is the NUL the host
    // is promised after them.
    std::string extraData;
};

// "content" holding the base64 text of the data as "extra-data", only when
// there is data. Reading decodes the text up to its first character outside
// the base64 alphabet.
struct StartAlarmReportBody {
    int ToDoc(const MsgHeaderExRecord& header, const QDStartAlarmReport& rec, TiXmlDocument& doc) const;
    ParseResult FromText(const char* text, std::size_t length, MsgHeaderExRecord& header,
                         QDStartAlarmReport& rec) const;
    void Describe(FieldVisitor& v) const;
};
inline constexpr StartAlarmReportBody XmlStartAlarmReport{};

// ---- QDC alarm notice ---------------------------------------------------------------

struct QDQdcAlarmContent {
    QD_AlarmInfo alarm;
    QDAgentRecord agent; // the device that raised the alarm
};

// The agent's element names as devices spell them ("dispaly-name").
inline constexpr auto XmlQdcAlarm = QdFromToBody(
    MemberGroup(
        "alarm", kAlways, &QDQdcAlarmContent::alarm,
        Fields(Number("alarm-type", &QD_AlarmInfo::alarmType), Number("channel-id", &QD_AlarmInfo::channelId),
               Number("alarm-status", &QD_AlarmInfo::alarmStatus), Unsigned("alarm-time", &QD_AlarmInfo::alarmTime))),
    MemberGroup("agent", kAlways, &QDQdcAlarmContent::agent,
                Fields(Number("ua-type", &QDAgentRecord::endType), Text("dispaly-name", &QDAgentRecord::displayName),
                       Text("device-id", &QDAgentRecord::deviceId), Text("ip-address", &QDAgentRecord::host))));

} // namespace qds::msg

// Both travel with the flat texts of a notification request.
class CQDStartAlarmReportReqMsg final
    : public CQDPartiesBodyMsgT<qds::msg::QDStartAlarmReport, qds::msg::XmlStartAlarmReport, qds::msg::kNotifyReqFlat> {
private:
    void DropOwned() override { m_content.extraData.clear(); }
};

class CQDNotifyQDCAlarmReqMsg final
    : public CQDPartiesBodyMsgT<qds::msg::QDQdcAlarmContent, qds::msg::XmlQdcAlarm, qds::msg::kNotifyReqFlat> {};
