#include "msg/QDMsgSystem.h"

#include <cstring>
#include <memory>

using qds::msg::ParseResult;

namespace qds::msg {

// ---- QDO area ------------------------------------------------------------------

namespace {

constexpr int32_t kQdoAreaCapacity = 20;

bool HoldsAreaList(uint16_t status, const QD_QdoAreaList& list) {
    return status == 200 && list.count >= 1 && list.count <= kQdoAreaCapacity;
}

int BuildAreaList(const QD_QdoAreaList& list, TiXmlElement* content) {
    auto info = std::make_unique<TiXmlElement>("qdo-info");
    if (XmlAddSignedChild(info.get(), "num", list.count) != 0) return -1;
    const std::span<const QD_GrantConfigDev> entries(list.entries, static_cast<std::size_t>(list.count));
    if (BuildEntries(info.get(), "qdo", XmlQdoAreaEntry, entries) != 0) return -1;
    return XmlAttach(content, std::move(info));
}

} // namespace

int QdoAreaRspBody::ToDoc(const MsgHeaderRecord& header, const MsgRetRecord& ret, const QD_QdoAreaList& list,
                          TiXmlDocument& doc) const {
    TiXmlElement* root = XmlStartBody(doc, header);
    if (root == nullptr) return -1;
    auto content = std::make_unique<TiXmlElement>("content");
    // Both are written also for a code of 0 or one without text.
    if (kRetFieldsAlways.Build(content.get(), ret) != 0) return -1;
    if (HoldsAreaList(ret.retCode, list) && BuildAreaList(list, content.get()) != 0) return -1;
    return XmlAttach(root, std::move(content));
}

ParseResult QdoAreaRspBody::FromText(const char* text, std::size_t length, QD_QdoAreaList& list) const {
    TiXmlDocument doc;
    BodyParts parts;
    ParseResult parsed = XmlParseFramedBody(text, length, kHeaderedRules, doc, parts);
    if (parsed != ParseResult::kOk) return parsed;
    TiXmlElement* content = parts.content;
    int32_t code = 0;
    const char* codeText = XmlText(XmlChild(content, "ret-code"));
    if (codeText == nullptr) return ParseResult::kFailed;
    XmlReadSigned(codeText, &code);
    if (code != 200) return ParseResult::kOk;
    TiXmlElement* info = XmlChild(content, "qdo-info");
    int32_t count = 0;
    XmlReadSigned(XmlText(XmlChild(info, "num")), &count);
    // A count the list cannot hold announces no list at all.
    if (count < 1 || count > kQdoAreaCapacity) return ParseResult::kOk;
    list.count = count;
    // Entries that "num" announces and no "qdo" fills stay empty.
    ParseEntries(info, "qdo", XmlQdoAreaEntry, std::span(list.entries, static_cast<std::size_t>(count)));
    return ParseResult::kOk;
}

void QdoAreaRspBody::Describe(FieldVisitor& v) const {
    kRetFieldsAlways.Describe(v);
    v.BeginCondition("only with ret-code 200 and 1 to 20 entries");
    v.Enter({"qdo-info", Form::kElement});
    v.Leaf({"num", Form::kSigned, 32, true, "always: the number of entries"});
    DescribeList(v, "qdo", kQdoAreaCapacity, "one per entry", XmlQdoAreaEntry,
                 "entries that num announces and no qdo fills stay empty");
    v.Leave();
    v.EndCondition();
}

// ---- Time --------------------------------------------------------------------------

namespace {

constexpr FlatNameRow kNtpNames[] = {
    {0x2A350103, "ACP_TO_QDS_NTP_REQ"}, {0x352A0104, "QDS_TO_ACP_NTP_RSP"}, {0x33340103, "QDH_TO_QDO_NTP_REQ"},
    {0x34330104, "QDO_TO_QDH_NTP_RSP"}, {0x34350103, "QDO_TO_QDS_NTP_REQ"}, {0x35340104, "QDS_TO_QDO_NTP_RSP"},
    {0x36350103, "QDC_TO_QDS_NTP_REQ"}, {0x35360104, "QDS_TO_QDC_NTP_RSP"},
};

} // namespace

int NtpMsgTypeToName(uint32_t msgCode, char* out, std::size_t size) {
    return FlatNameFromTable(kNtpNames, msgCode, out, size);
}

int NtpBody::ToDoc(const MsgHeaderRecord& header, const QDNtpContent& content, TiXmlDocument& doc) const {
    TiXmlElement* root = XmlStartBody(doc, header);
    if (root == nullptr) return -1;
    auto element = std::make_unique<TiXmlElement>("content");
    if (XmlAddTextChild(element.get(), "TimeValue", content.timeValue,
                        strnlen(content.timeValue, sizeof content.timeValue - 1)) != 0) {
        return -1;
    }
    return XmlAttach(root, std::move(element));
}

void NtpBody::Describe(FieldVisitor& v) const {
    v.Leaf({"TimeValue", Form::kText, sizeof(QDNtpContent::timeValue) - 1, true, "always",
            "required, not empty; a longer text makes the body damaged"});
}

ParseResult NtpBody::FromText(const char* text, std::size_t length, QDNtpContent& content,
                              MsgHeaderRecord* header) const {
    TiXmlDocument doc;
    BodyParts parts;
    ParseResult parsed = XmlParseFramedBody(text, length, kHeaderedRules, doc, parts);
    if (parsed != ParseResult::kOk) return parsed;
    XmlParseHeader(parts.header, header);
    const char* value = XmlText(XmlChild(parts.content, "TimeValue"));
    if (value == nullptr || *value == '\0') return ParseResult::kFailed;
    const std::size_t n = std::strlen(value);
    if (n >= sizeof content.timeValue) return ParseResult::kDamaged;
    std::memcpy(content.timeValue, value, n + 1);
    return ParseResult::kOk;
}

} // namespace qds::msg

// ---- QDO area messages ---------------------------------------------------------------

int32_t CQDQdoAreaReqMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeHeaderElementToBlock(first);
}

int32_t CQDQdoAreaReqMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
        return qds::msg::XmlMgsHeaderOnlyToDoc(FlatHeaderOf(qds::msg::kQdoAreaReqFlat), doc);
    });
}

int32_t CQDQdoAreaRspMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) {
        return qds::msg::XmlQdoAreaRsp.ToDoc(BlockHeader(), RetRecord(), m_content, doc);
    });
}

int32_t CQDQdoAreaRspMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
        return qds::msg::XmlQdoAreaRsp.ToDoc(FlatHeaderOf(qds::msg::kQdoAreaRspFlat), RetRecord(), m_content, doc);
    });
}

ParseResult CQDQdoAreaRspMsg::Read(const char* text, std::size_t length) {
    // Only an accepted query has a list to read.
    if (m_nStatus != 200) return ParseResult::kOk;
    QD_QdoAreaList parsed{};
    ParseResult result = qds::msg::XmlQdoAreaRsp.FromText(text, length, parsed);
    if (result == ParseResult::kOk) m_content = parsed;
    return result;
}

int32_t CQDQdoAreaRspMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, [&](const char* text, std::size_t length) { return Read(text, length); });
}

int32_t CQDQdoAreaRspMsg::DecodeFromBuffer(const uint8_t* buffer, uint32_t length) {
    return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) { return Read(text, n); });
}
