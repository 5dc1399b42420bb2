#include "msg/QDMsgAlarmPanel.h"

#include <cstring>

using qds::msg::MsgHeaderExRecord;
using qds::msg::ParseResult;
using qds::msg::QDAcpAlarmReport;
using qds::msg::QDAcpArea;
using qds::msg::QDAcpSetMonitor;

// ---- The parties alone -------------------------------------------------------------

ParseResult CQDAcpPartiesMsg::Read(const char* text, std::size_t length) {
    MsgHeaderExRecord header{};
    ParseResult result = qds::msg::XmlFromToHeaderFromText(text, length, &header);
    if (result == ParseResult::kOk) {
        m_from = header.from;
        m_to = header.to;
    }
    return result;
}

int32_t CQDAcpPartiesMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, [&](const char* text, std::size_t length) { return Read(text, length); });
}

int32_t CQDAcpPartiesMsg::DecodeFromBuffer(const uint8_t* buffer, uint32_t length) {
    return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) { return Read(text, n); });
}

int32_t CACPZoneQueryReqMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) {
        MsgHeaderExRecord header = BlockHeaderEx(m_from, m_to);
        return qds::msg::XmlFromToHeaderToDoc(&header, doc);
    });
}

int32_t CACPZoneQueryReqMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
        const qds::msg::FlatNames& flat = qds::msg::kAcpZoneQueryFlat;
        MsgHeaderExRecord header = FlatHeaderEx(flat.method, flat.action, m_from, m_to);
        return qds::msg::XmlFromToHeaderToDoc(&header, doc);
    });
}

// ---- Alarm report ----------------------------------------------------------------------

namespace qds::msg {

int AcpExtContentField::Build(TiXmlElement* parent, const QDAcpAlarmReport& rec) const {
    if (rec.extContent.empty()) return 0;
    return XmlAddTextChild(parent, "ext-content", rec.extContent.data(), rec.extContent.size());
}

bool AcpExtContentField::Parse(TiXmlElement* parent, QDAcpAlarmReport& rec) const {
    // The host is handed a copy of extLen + 1 bytes.
    if (rec.extLen > static_cast<int32_t>(kLargestBody)) return false;
    if (rec.extLen < 0) return true;
    const char* text = XmlText(XmlChild(parent, "ext-content"));
    if (text != nullptr) rec.extContent.assign(text, strnlen(text, static_cast<std::size_t>(rec.extLen)));
    return true;
}

} // namespace qds::msg

namespace {

// A report that announces no ext length keeps -1.
QDAcpAlarmReport FreshReport() {
    QDAcpAlarmReport report{};
    report.extLen = -1;
    return report;
}

} // namespace

int32_t CACPAlarmReportReqMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, [&](const char* text, std::size_t n) { return Read(text, n, FreshReport(), true); });
}

int32_t CACPAlarmReportReqMsg::DecodeFromBuffer(const uint8_t* buffer, uint32_t length) {
    return DecodeBufferWith(buffer, length,
                            [&](const char* text, std::size_t n) { return Read(text, n, FreshReport(), false); });
}

void CACPAlarmReportReqMsg::DropOwned() {
    m_content.extLen = -1;
    m_content.extContent.clear();
}

// ---- Set-up ---------------------------------------------------------------------------------

namespace qds::msg {
namespace {

constexpr auto XmlAcpSetMonitorModes =
    Fields(Number("operate-type", &QDAcpSetMonitor::operateType), Number("mode", &QDAcpSetMonitor::mode));

constexpr auto XmlAcpArea =
    Fields(Number("sensor-id", &QDAcpArea::sensorId), Number("sensor-type", &QDAcpArea::sensorType),
           Number("state", &QDAcpArea::state), Number("zone-id", &QDAcpArea::zoneId));

int BuildAreas(TiXmlElement* content, const std::vector<QDAcpArea>& areas) {
    if (!areas.empty() && detail::AddNumberText(content, "sensor-num", static_cast<long long>(areas.size())) != 0) {
        return -1;
    }
    for (const QDAcpArea& area : areas) {
        auto element = std::make_unique<TiXmlElement>("area");
        if (XmlAcpArea.Build(element.get(), area) != 0) return -1;
        if (detail::Attach(content, std::move(element)) != 0) return -1;
    }
    return 0;
}

ParseResult ParseAreas(TiXmlElement* content, std::size_t count, std::vector<QDAcpArea>& areas) {
    areas.assign(count, QDAcpArea{});
    TiXmlElement* area = XmlChild(content, "area");
    if (area == nullptr) return ParseResult::kOk;
    for (QDAcpArea& entry : areas) {
        if (area == nullptr) return ParseResult::kFailed;
        XmlAcpArea.Parse(area, entry);
        area = area->NextSiblingElement("area");
    }
    return ParseResult::kOk;
}

} // namespace

int AcpSetMonitorBody::ToDoc(const MsgHeaderExRecord& header, const QDAcpSetMonitor& rec, TiXmlDocument& doc) const {
    TiXmlElement* root = XmlStartDocument(doc);
    if (root == nullptr || XmlBuildHeaderEx(&header, root) != 0) return -1;
    auto content = std::make_unique<TiXmlElement>("content");
    if (XmlAcpSetMonitorModes.Build(content.get(), rec) != 0 || BuildAreas(content.get(), rec.areas) != 0) return -1;
    return detail::Attach(root, std::move(content));
}

ParseResult AcpSetMonitorBody::FromText(const char* text, std::size_t length, MsgHeaderExRecord& header,
                                        QDAcpSetMonitor& rec) const {
    TiXmlDocument doc;
    ParseResult parsed = XmlParseBody(text, length, doc);
    if (parsed != ParseResult::kOk) return parsed;
    TiXmlElement* root = XmlRoot(doc);
    if (root == nullptr) return ParseResult::kFailed;
    XmlParseHeaderEx(XmlChild(root, "header"), &header);
    TiXmlElement* content = XmlChild(root, "content");
    if (content == nullptr) return ParseResult::kOk;
    int32_t count = -1;
    XmlReadSigned(XmlText(XmlChild(content, "sensor-num")), &count);
    // No real request announces more entries than its body has bytes; such
    // a count is refused before anything is allocated.
    if (count > 0 && static_cast<std::size_t>(count) > length) return ParseResult::kDamaged;
    XmlAcpSetMonitorModes.Parse(content, rec);
    return count > 0 ? ParseAreas(content, static_cast<std::size_t>(count), rec.areas) : ParseResult::kOk;
}

} // namespace qds::msg
