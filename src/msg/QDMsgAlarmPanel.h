// Alarm-panel messages: the panel's password notice (1/13) and alarm report
// (4/7) with their answers (1/14, 4/8), the zone query (4/9) and the set-up
// request (4/11). All carry the long header with the two parties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msg/QDMsgParties.h"

namespace qds::msg {
using namespace xml;

// ---- Password notice ------------------------------------------------------------

struct QDAcpPasswordNotice {
    int32_t operateType;
    uint32_t time;
    char detail[64];
};

inline constexpr auto XmlAcpPasswordNotify =
    QdFromToBody(Number("operate-type", &QDAcpPasswordNotice::operateType),
                 Unsigned("time", &QDAcpPasswordNotice::time), Text("detail", &QDAcpPasswordNotice::detail));

// The panel's flat forms name one direction whatever the roles.
inline constexpr char kAcpPasswordNotifyName[] = "ACP_TO_QDS_PASSWORD_NOTIFY_REQ";
inline constexpr char kAcpAckName[] = "QDS_TO_ACP_PASSWORD_NOTIFY_RSP";
inline constexpr FlatTexts kAcpPasswordNotifyFlat{"PASSWORD_NOTIFY", FixedName<kAcpPasswordNotifyName>};
inline constexpr FlatTexts kAcpAckFlat{"PASSWORD_NOTIFY", FixedName<kAcpAckName>};

// ---- Alarm report ------------------------------------------------------------------

struct QDAcpAlarmReport {
    int32_t zoneId;
    int32_t sensorId;
    int32_t sensorType;
    int32_t state;
    uint32_t time;
    // The length the panel announces for its extended content; -1 after a
    // decode when it announces none. The host is handed extLen + 1 bytes:
    // extContent, then NULs.
    int32_t extLen;
    std::string extContent; // at most extLen characters after a decode
};

// "ext-len" (when not 0), then "ext-content", read only when "ext-len" is 0
// or more and cut to that many characters. An "ext-len" without digits is
// 0; one beyond the largest body is refused.
struct AcpExtField {
    using Record = QDAcpAlarmReport;
    int Build(TiXmlElement* parent, const QDAcpAlarmReport& rec) const;
    bool Parse(TiXmlElement* parent, QDAcpAlarmReport& rec) const;
    void Describe(FieldVisitor& v) const;
};

inline constexpr auto XmlAcpAlarmReport =
    QdFromToBody(Number("zone-id", &QDAcpAlarmReport::zoneId), Number("sensor-id", &QDAcpAlarmReport::sensorId),
                 Number("sensor-type", &QDAcpAlarmReport::sensorType), Number("state", &QDAcpAlarmReport::state),
                 Unsigned("time", &QDAcpAlarmReport::time), AcpExtField{});

inline constexpr char kAcpAlarmReportName[] = "ACP_TO_QDS_ALARM_REPORT_REQ";
inline constexpr char kAcpAlarmReportRspName[] = "ACP_TO_QDS_ALARM_REPORT_RSP";
inline constexpr FlatTexts kAcpAlarmReportFlat{"ACP_ALARM", FixedName<kAcpAlarmReportName>};
inline constexpr FlatTexts kAcpAlarmReportRspFlat{"ACP_ALARM", FixedName<kAcpAlarmReportRspName>};

// ---- Zone query and set-up ------------------------------------------------------------

inline constexpr char kAcpZoneQueryName[] = "QDS_TO_ACP_ZONE_QUERY_REQ";
inline constexpr FlatTexts kAcpZoneQueryFlat{"ZONE_QUERY", FixedName<kAcpZoneQueryName>};

struct QDAcpArea {
    int32_t sensorId;
    int32_t sensorType;
    int32_t state;
    int32_t zoneId;
};
static_assert(sizeof(QDAcpArea) == 16);

struct QDAcpSetMonitor {
    uint8_t operateType;
    uint8_t mode;
    std::vector<QDAcpArea> areas; // "sensor-num" is their number
};

// "sensor-num" entries are read from the "area" elements, other elements
// among them skipped. Fewer areas than announced fail the decode, except
// that a body without any "area" gives the announced number of empty
// entries; a "sensor-num" above the body's length is refused.
struct AcpSetMonitorBody {
    int ToDoc(const MsgHeaderExRecord& header, const QDAcpSetMonitor& rec, TiXmlDocument& doc) const;
    ParseResult FromText(const char* text, std::size_t length, MsgHeaderExRecord& header, QDAcpSetMonitor& rec) const;
    void Describe(FieldVisitor& v) const;
};
inline constexpr AcpSetMonitorBody XmlAcpSetMonitor{};

inline constexpr char kAcpSetMonitorName[] = "QDS_TO_ACP_SETUP_REQ";
inline constexpr FlatTexts kAcpSetMonitorFlat{"SURVEILLANCE", FixedName<kAcpSetMonitorName>};

} // namespace qds::msg

class CACPPasswordNotifyReqMsg final
    : public CQDPartiesBodyMsgT<qds::msg::QDAcpPasswordNotice, qds::msg::XmlAcpPasswordNotify,
                                qds::msg::kAcpPasswordNotifyFlat> {};

// The panel's answers carry the long header alone in the flat form.
class CACPACKMsg final : public CQDPartiesResultMsgT<qds::msg::kAcpAckFlat, qds::msg::FlatAnswer::kHeaderOnly> {};

// A report without "ext-len" is read all the same, its ext length -1. The
// flat decode leaves the parties as they were.
class CACPAlarmReportReqMsg final : public CQDPartiesBodyMsgT<qds::msg::QDAcpAlarmReport, qds::msg::XmlAcpAlarmReport,
                                                              qds::msg::kAcpAlarmReportFlat> {
public:
    int32_t DecodeFromBlock(QDDataBlock* first) override;
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override;

private:
    void DropOwned() override;
};

class CACPAlarmReportRspMsg final
    : public CQDPartiesResultMsgT<qds::msg::kAcpAlarmReportRspFlat, qds::msg::FlatAnswer::kHeaderOnly> {};

// The long header alone, in both forms.
class CACPZoneQueryReqMsg final : public CQDPartiesOnlyMsgT<qds::msg::kAcpZoneQueryFlat> {};

// A request without "sensor-num" is read all the same, with no areas.
class CACPSetMonitorReqMsg final
    : public CQDPartiesBodyMsgT<qds::msg::QDAcpSetMonitor, qds::msg::XmlAcpSetMonitor, qds::msg::kAcpSetMonitorFlat> {
private:
    void DropOwned() override { m_content.areas.clear(); }
};
