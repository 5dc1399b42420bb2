#include "msg/QDMsgNotify.h"

using qds::msg::MsgHeaderExRecord;
using qds::msg::ParseResult;

namespace qds::msg {

namespace {

constexpr FlatNameRow kExtensionNames[] = {
    {0x3435010b, "QDO_TO_QDS_EXTENTION_REQ"}, {0x3335010b, "QDH_TO_QDS_EXTENTION_REQ"},
    {0x3635010b, "QDC_TO_QDS_EXTENTION_REQ"}, {0x3534010c, "QDS_TO_QDO_EXTENTION_RSP"},
    {0x3533010c, "QDS_TO_QDH_EXTENTION_RSP"}, {0x3536010c, "QDS_TO_QDC_EXTENTION_RSP"},
};

constexpr auto kExtensionEntry = Fields(
    Number("end-type", &QD_ExtensionAgentRecord::endType), Text("tel-num", &QD_ExtensionAgentRecord::telNum),
    Text("device-id", &QD_ExtensionAgentRecord::deviceId), Text("ip-address", &QD_ExtensionAgentRecord::ipAddress));

} // namespace

int ExtensionMsgTypeToName(uint32_t msgCode, char* out, std::size_t size) {
    return FlatNameFromTable(kExtensionNames, msgCode, out, size);
}

int XmlExtensionRspToDoc(const MsgHeaderExRecord& header, const MsgRetRecord& ret,
                         const std::vector<QD_ExtensionAgentRecord>& list, TiXmlDocument& doc) {
    TiXmlElement* root = XmlStartBody(doc, header);
    if (root == nullptr) return -1;
    auto content = std::make_unique<TiXmlElement>("content");
    if (kRetFieldsAlways.Build(content.get(), ret) != 0) return -1;
    if (ret.retCode == 200 && !list.empty()) {
        auto info = std::make_unique<TiXmlElement>("agent-info");
        if (XmlAddSignedChild(info.get(), "exyension-num", static_cast<int32_t>(list.size())) != 0) return -1;
        if (BuildEntries(info.get(), "agent", kExtensionEntry, list) != 0) return -1;
        if (XmlAttach(content.get(), std::move(info)) != 0) return -1;
    }
    return XmlAttach(root, std::move(content));
}

ParseResult XmlExtensionRspFromText(const char* text, std::size_t length, MsgHeaderExRecord& header,
                                    std::vector<QD_ExtensionAgentRecord>& list) {
    TiXmlDocument doc;
    BodyParts parts;
    // Devices answer under roots of other names too.
    ParseResult parsed = XmlParseFramedBody(text, length, kMgsRules, doc, parts, &header);
    if (parsed != ParseResult::kOk) return parsed;
    TiXmlElement* content = parts.content;
    int32_t retCode = 0;
    if (!XmlReadSigned(XmlText(XmlChild(content, "ret-code")), &retCode) || static_cast<uint16_t>(retCode) != 200) {
        return ParseResult::kFailed;
    }
    TiXmlElement* info = XmlChild(content, "agent-info");
    int32_t count = -1;
    if (info == nullptr || !XmlReadCount(XmlText(XmlChild(info, "exyension-num")), &count)) {
        return ParseResult::kFailed;
    }
    if (count < -1 || !EntryCountFitsBody(count, length)) return ParseResult::kDamaged;
    if (count == -1) return ParseResult::kFailed;
    list.assign(static_cast<std::size_t>(count), QD_ExtensionAgentRecord{});
    ParseEntries(info, "agent", kExtensionEntry, list);
    return ParseResult::kOk;
}

} // namespace qds::msg

// ---- Extension answer -------------------------------------------------------------------

void CQDExtensionRspMsg::Describe(qds::msg::xml::FieldVisitor& v) {
    using namespace qds::msg::xml;
    qds::msg::kRetFieldsAlways.Describe(v);
    v.BeginCondition("only with ret-code 200 and at least one extension");
    v.Enter({"agent-info", Form::kElement});
    v.Leaf({"exyension-num", Form::kSigned, 32, true, "always: the number of agents",
            "required; a body without it is not read"});
    DescribeList(v, "agent", 0, "one per extension", qds::msg::kExtensionEntry);
    v.Leave();
    v.EndCondition();
}

int CQDExtensionRspMsg::Build(const MsgHeaderExRecord& header, TiXmlDocument& doc) const {
    static const std::vector<QD_ExtensionAgentRecord> kNone;
    return qds::msg::XmlExtensionRspToDoc(header, RetRecord(), m_nStatus == 200 ? m_list : kNone, doc);
}

int32_t CQDExtensionRspMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) { return Build(BlockParties(), doc); });
}

int32_t CQDExtensionRspMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    return EncodeBufferWith(buffer, capacity,
                            [&](TiXmlDocument& doc) { return Build(FlatParties(qds::msg::kExtensionFlat), doc); });
}

ParseResult CQDExtensionRspMsg::Read(const char* text, std::size_t length) {
    MsgHeaderExRecord header{};
    std::vector<QD_ExtensionAgentRecord> list;
    ParseResult result = qds::msg::XmlExtensionRspFromText(text, length, header, list);
    if (result == ParseResult::kOk) m_list = std::move(list);
    return TakeParties(result, header);
}

int32_t CQDExtensionRspMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, [&](const char* text, std::size_t length) { return Read(text, length); });
}

int32_t CQDExtensionRspMsg::DecodeFromBuffer(const uint8_t* buffer, uint32_t length) {
    return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) { return Read(text, n); });
}
