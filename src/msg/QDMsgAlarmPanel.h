// Alarm-panel messages: the panel's password notice (1/13) and alarm report
// (4/7) with their answers (1/14, 4/8), the zone query (4/9) and the set-up
// request (4/11). All carry the long header with the two parties.
//
// The first part of this file holds what any message with the long header
// can use: the body composer, the nested-record field and the message
// templates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "msg/QDMsg.h"
#include "msg/QDXmlFields.h"

namespace qds::msg::xml {

// An element holding the fields of a member record ("alarm" holding the
// four numbers of an alarm). Written when it has a child, or always; when
// absent on reading the record is left as it was.
template <class Rec, class Sub, class... F>
struct RecordElementField {
    using Record = Rec;
    const char* name;
    Write write;
    Sub Rec::*member;
    FieldList<F...> children;

    int Build(TiXmlElement* parent, const Rec& rec) const {
        auto element = std::make_unique<TiXmlElement>(name);
        if (children.Build(element.get(), rec.*member) != 0) return -1;
        if (element->FirstChild() == nullptr && write == kIfSet) return 0;
        return detail::Attach(parent, std::move(element));
    }
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        TiXmlElement* element = XmlChild(parent, name);
        return element == nullptr || children.Parse(element, rec.*member);
    }
};

template <class Rec, class Sub, class... F>
constexpr RecordElementField<Rec, Sub, F...> RecordElement(const char* name, Write write, Sub Rec::*member,
                                                           F... children) {
    return {name, write, member, Fields(children...)};
}

// The body of the device messages with the long header: "qd_msg" with the
// header and its parties, then "content" holding the fields, written even
// when it stays empty. Read back only from a root named "qd_msg"; a missing
// "header" or "content" leaves the fields as they were.
template <class Rec, class... F>
struct QdFromToBodyOf {
    FieldList<F...> content;

    int ToDoc(const MsgHeaderExRecord& header, const Rec& rec, TiXmlDocument& doc) const {
        TiXmlElement* root = XmlStartDocument(doc);
        if (root == nullptr || XmlBuildHeaderEx(&header, root) != 0) return -1;
        auto element = std::make_unique<TiXmlElement>("content");
        if (content.Build(element.get(), rec) != 0) return -1;
        return detail::Attach(root, std::move(element));
    }
    ParseResult FromText(const char* text, std::size_t length, MsgHeaderExRecord& header, Rec& rec) const {
        TiXmlDocument doc;
        ParseResult parsed = XmlParseBody(text, length, doc);
        if (parsed != ParseResult::kOk) return parsed;
        TiXmlElement* root = XmlRoot(doc);
        if (root == nullptr) return ParseResult::kFailed;
        XmlParseHeaderEx(XmlChild(root, "header"), &header);
        TiXmlElement* element = XmlChild(root, "content");
        if (element == nullptr) return ParseResult::kOk;
        return content.Parse(element, rec) ? ParseResult::kOk : ParseResult::kDamaged;
    }
};

template <class F0, class... F>
constexpr QdFromToBodyOf<typename F0::Record, F0, F...> QdFromToBody(F0 first, F... rest) {
    return {Fields(first, rest...)};
}

} // namespace qds::msg::xml

namespace qds::msg {

// What the flat form of a class writes in its header: a fixed method and
// action, whatever the roles of the code.
struct FlatNames {
    const char* method;
    const char* action;
};

// The largest body a message can carry: 255 full blocks.
inline constexpr uint32_t kLargestBody = 255u * 1368u;

} // namespace qds::msg

// A message whose body is the long header and nothing of its own: it reads
// the two parties, in both forms.
class CQDAcpPartiesMsg : public CQDMsg {
public:
    qds::msg::QDAgentRecord m_from{};
    qds::msg::QDAgentRecord m_to{};

    int32_t DecodeFromBlock(QDDataBlock* first) override;
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override;

private:
    qds::msg::ParseResult Read(const char* text, std::size_t length);
};

// An answer to a panel's request: the ret content of its status in the block
// form, the long header alone in the flat form.
template <const qds::msg::FlatNames& Flat>
class CQDAcpAnswerMsgT : public CQDAcpPartiesMsg {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override {
        return EncodeBlockWith(first, [&](TiXmlDocument& doc) {
            qds::msg::MsgHeaderExRecord header = BlockHeaderEx(m_from, m_to);
            qds::msg::MsgRetRecord ret = RetRecord();
            return qds::msg::XmlFromToRetRspToDoc(&header, &ret, doc);
        });
    }
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override {
        return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
            qds::msg::MsgHeaderExRecord header = FlatHeaderEx(Flat.method, Flat.action, m_from, m_to);
            return qds::msg::XmlFromToHeaderToDoc(&header, doc);
        });
    }
};

// A message with the long header and a content record, in both forms. A
// decode copies the parties and the content only when it succeeds.
template <class Content, const auto& Body, const qds::msg::FlatNames& Flat>
class CQDFromToBodyMsgT : public CQDMsg {
public:
    qds::msg::QDAgentRecord m_from{};
    qds::msg::QDAgentRecord m_to{};
    Content m_content{};

    int32_t EncodeToBlock(QDDataBlock* first) override {
        return EncodeBlockWith(
            first, [&](TiXmlDocument& doc) { return Body.ToDoc(BlockHeaderEx(m_from, m_to), m_content, doc); });
    }
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override {
        return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
            return Body.ToDoc(FlatHeaderEx(Flat.method, Flat.action, m_from, m_to), m_content, doc);
        });
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        return DecodeBlockWith(first, [&](const char* text, std::size_t n) { return Read(text, n, Content{}, true); });
    }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        return DecodeBufferWith(buffer, length,
                                [&](const char* text, std::size_t n) { return Read(text, n, Content{}, true); });
    }

protected:
    // Parses into parsed, a fresh record; with parties false the from and to
    // of the message are left as they were.
    qds::msg::ParseResult Read(const char* text, std::size_t length, Content parsed, bool parties) {
        qds::msg::MsgHeaderExRecord header{};
        qds::msg::ParseResult result = Body.FromText(text, length, header, parsed);
        if (result != qds::msg::ParseResult::kOk) {
            DropOwned();
            return result;
        }
        if (parties) {
            m_from = header.from;
            m_to = header.to;
        }
        m_content = std::move(parsed);
        return result;
    }
    // A failed decode leaves the content as it was, less any list or text
    // that the message owns.
    virtual void DropOwned() {}
};

namespace qds::msg {
using namespace xml;

// ---- Password notice ------------------------------------------------------------

struct QDAcpPasswordNotice {
    int32_t operateType;
    uint32_t time;
    char detail[64];
};

inline constexpr auto XmlAcpPasswordNotify =
    QdFromToBody(Number("operate-type", &QDAcpPasswordNotice::operateType), Number("time", &QDAcpPasswordNotice::time),
                 Text("detail", &QDAcpPasswordNotice::detail));

inline constexpr FlatNames kAcpPasswordNotifyFlat{"PASSWORD_NOTIFY", "ACP_TO_QDS_PASSWORD_NOTIFY_REQ"};
inline constexpr FlatNames kAcpAckFlat{"PASSWORD_NOTIFY", "QDS_TO_ACP_PASSWORD_NOTIFY_RSP"};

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

// "ext-content", read only when "ext-len" (read before it) is 0 or more and
// cut to that many characters. An "ext-len" beyond the largest body is
// refused.
struct AcpExtContentField {
    using Record = QDAcpAlarmReport;
    int Build(TiXmlElement* parent, const QDAcpAlarmReport& rec) const;
    bool Parse(TiXmlElement* parent, QDAcpAlarmReport& rec) const;
};

inline constexpr auto XmlAcpAlarmReport = QdFromToBody(
    Number("zone-id", &QDAcpAlarmReport::zoneId), Number("sensor-id", &QDAcpAlarmReport::sensorId),
    Number("sensor-type", &QDAcpAlarmReport::sensorType), Number("state", &QDAcpAlarmReport::state),
    Number("time", &QDAcpAlarmReport::time), Number("ext-len", &QDAcpAlarmReport::extLen), AcpExtContentField{});

inline constexpr FlatNames kAcpAlarmReportFlat{"ACP_ALARM", "ACP_TO_QDS_ALARM_REPORT_REQ"};
inline constexpr FlatNames kAcpAlarmReportRspFlat{"ACP_ALARM", "ACP_TO_QDS_ALARM_REPORT_RSP"};

// ---- Zone query and set-up ------------------------------------------------------------

inline constexpr FlatNames kAcpZoneQueryFlat{"ZONE_QUERY", "QDS_TO_ACP_ZONE_QUERY_REQ"};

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
};
inline constexpr AcpSetMonitorBody XmlAcpSetMonitor{};

inline constexpr FlatNames kAcpSetMonitorFlat{"SURVEILLANCE", "QDS_TO_ACP_SETUP_REQ"};

} // namespace qds::msg

class CACPPasswordNotifyReqMsg final
    : public CQDFromToBodyMsgT<qds::msg::QDAcpPasswordNotice, qds::msg::XmlAcpPasswordNotify,
                               qds::msg::kAcpPasswordNotifyFlat> {};

class CACPACKMsg final : public CQDAcpAnswerMsgT<qds::msg::kAcpAckFlat> {};

// A report without "ext-len" is read all the same, its ext length -1. The
// flat decode leaves the parties as they were.
class CACPAlarmReportReqMsg final
    : public CQDFromToBodyMsgT<qds::msg::QDAcpAlarmReport, qds::msg::XmlAcpAlarmReport, qds::msg::kAcpAlarmReportFlat> {
public:
    int32_t DecodeFromBlock(QDDataBlock* first) override;
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override;

private:
    void DropOwned() override;
};

class CACPAlarmReportRspMsg final : public CQDAcpAnswerMsgT<qds::msg::kAcpAlarmReportRspFlat> {};

// The long header alone, in both forms.
class CACPZoneQueryReqMsg final : public CQDAcpPartiesMsg {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
};

// A request without "sensor-num" is read all the same, with no areas.
class CACPSetMonitorReqMsg final
    : public CQDFromToBodyMsgT<qds::msg::QDAcpSetMonitor, qds::msg::XmlAcpSetMonitor, qds::msg::kAcpSetMonitorFlat> {
private:
    void DropOwned() override { m_content.areas.clear(); }
};
