/*
 * Holds the alarm-panel body parts that a plain list of fields cannot express: an extended text
 * cut to its announced length, and a list of areas preceded by its count. Each has a build side, a
 * parse side and a description, which must be changed together. On the parse side the announced
 * number is read and bounded first, and only then used to copy text or allocate entries.
 */
#include "msg/QDMsgAlarmPanel.h"

#include <cstring>

using qds::msg::QDAcpAlarmReport;
using qds::msg::QDAcpArea;
using qds::msg::QDAcpSetMonitor;

// ---- Alarm report ----------------------------------------------------------------------

namespace qds::msg {

int AcpExtField::Build(TiXmlElement* parent, const QDAcpAlarmReport& rec) const {
    // The length and the content are written independently, so the caller keeps them in step:
    // Parse cuts the content to the announced length.
    if (rec.extLen != 0 && XmlAddSignedChild(parent, "ext-len", rec.extLen) != 0) return -1;
    if (rec.extContent.empty()) return 0;
    return XmlAddTextChild(parent, "ext-content", rec.extContent.data(), rec.extContent.size());
}

bool AcpExtField::Parse(TiXmlElement* parent, QDAcpAlarmReport& rec) const {
    XmlReadCount(XmlText(XmlChild(parent, "ext-len")), &rec.extLen);
    // The host is handed a copy of extLen + 1 bytes.
    if (rec.extLen > static_cast<int32_t>(kLargestBody)) return false;
    // Covers a missing length, still -1 from FreshReport, as well as a negative one. It also makes
    // the cast below sound.
    if (rec.extLen < 0) return true;
    const char* text = XmlText(XmlChild(parent, "ext-content"));
    // An ext-len of 5 with "abcdefgh" stores "abcde"; an ext-len of 10 with "abc" stores "abc" and
    // leaves extLen at 10.
    if (text != nullptr) rec.extContent.assign(text, strnlen(text, static_cast<std::size_t>(rec.extLen)));
    return true;
}

void AcpExtField::Describe(FieldVisitor& v) const {
    v.Leaf({"ext-len", Form::kSigned, 32, true, "when not 0",
            "without digits 0; above the largest body the body is damaged; negative: ext-content is not read"});
    v.Leaf({"ext-content", Form::kText, 0, true, "when not empty", "cut to ext-len characters"});
}

} // namespace qds::msg

namespace {

// A report that announces no ext length keeps -1.
QDAcpAlarmReport FreshReport() {
    QDAcpAlarmReport report{};
    // The zeroed record alone would make a missing length look like an announced length of 0.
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
    // Length and text are reset together, so no announced length outlives its content.
    m_content.extLen = -1;
    m_content.extContent.clear();
}

// ---- Set-up ---------------------------------------------------------------------------------

namespace qds::msg {
namespace {

constexpr auto XmlAcpSetMonitorModes =
    Fields(Number("operate-type", &QDAcpSetMonitor::operateType), Number("mode", &QDAcpSetMonitor::mode));

// Building, parsing and describing an area all use this one list, so a field added here reaches
// all three.
constexpr auto XmlAcpArea =
    Fields(Number("sensor-id", &QDAcpArea::sensorId), Number("sensor-type", &QDAcpArea::sensorType),
           Number("state", &QDAcpArea::state), Number("zone-id", &QDAcpArea::zoneId));

int BuildAreas(TiXmlElement* content, const std::vector<QDAcpArea>& areas) {
    // An empty list writes no count at all, which FromText reads back as a request without areas.
    if (!areas.empty() && XmlAddSignedChild(content, "sensor-num", static_cast<int32_t>(areas.size())) != 0) {
        return -1;
    }
    return BuildEntries(content, "area", XmlAcpArea, areas);
}

ParseResult ParseAreas(TiXmlElement* content, std::size_t count, std::vector<QDAcpArea>& areas) {
    // Allocates whatever count it is given, so the caller must have bounded it. With 3 announced,
    // 3 areas found pass, 2 fail, and none leaves three zeroed entries and passes.
    areas.assign(count, QDAcpArea{});
    const std::size_t filled = ParseEntries(content, "area", XmlAcpArea, areas);
    return filled == 0 || filled == count ? ParseResult::kOk : ParseResult::kFailed;
}

} // namespace

int AcpSetMonitorBody::ToDoc(const MsgHeaderExRecord& header, const QDAcpSetMonitor& rec, TiXmlDocument& doc) const {
    TiXmlElement* root = XmlStartBody(doc, header);
    if (root == nullptr) return -1;
    // The element stays outside the document until it is complete; on an early return the
    // unique_ptr frees it.
    auto content = std::make_unique<TiXmlElement>("content");
    if (XmlAcpSetMonitorModes.Build(content.get(), rec) != 0 || BuildAreas(content.get(), rec.areas) != 0) return -1;
    return XmlAttach(root, std::move(content));
}

void AcpSetMonitorBody::Describe(FieldVisitor& v) const {
    XmlAcpSetMonitorModes.Describe(v);
    v.Leaf({"sensor-num", Form::kSigned, 32, true, "when there are areas: their number",
            "above the body's length the body is damaged"});
    DescribeList(v, "area", 0, "one per area", XmlAcpArea,
                 "sensor-num entries; fewer areas than that fail the decode, none at all give empty entries");
}

ParseResult AcpSetMonitorBody::FromText(const char* text, std::size_t length, MsgHeaderExRecord& header,
                                        QDAcpSetMonitor& rec) const {
    TiXmlDocument doc;
    BodyParts parts;
    ParseResult parsed = XmlParseFramedBody(text, length, kQdRules, doc, parts, &header);
    if (parsed != ParseResult::kOk) return parsed;
    TiXmlElement* content = parts.content;
    // The header has been read by now, so a body without content succeeds and leaves rec as the
    // caller passed it.
    if (content == nullptr) return ParseResult::kOk;
    // Starting at -1 lets a missing "sensor-num" pass through to the end, where only a count above
    // 0 reads areas.
    int32_t count = -1;
    XmlReadSigned(XmlText(XmlChild(content, "sensor-num")), &count);
    // No real request announces more entries than its body has bytes; such
    // a count is refused before anything is allocated.
    if (!EntryCountFitsBody(count, length)) return ParseResult::kDamaged;
    // Runs after the count check, so a request refused as damaged has not changed rec. When
    // ParseAreas fails, though, rec already holds the modes and a resized list.
    XmlAcpSetMonitorModes.Parse(content, rec);
    return count > 0 ? ParseAreas(content, static_cast<std::size_t>(count), rec.areas) : ParseResult::kOk;
}

} // namespace qds::msg
