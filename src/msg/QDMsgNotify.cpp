#include "msg/QDMsgNotify.h"

#include <cstring>
#include <iterator>

using qds::msg::MsgHeaderExRecord;
using qds::msg::ParseResult;

namespace qds::msg {

namespace xml {

int FlatNameFromTable(const FlatNameRow* table, std::size_t rows, uint32_t code, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return 0;
    for (std::size_t i = 0; i < rows; ++i) {
        if (table[i].code != code) continue;
        std::size_t n = strnlen(table[i].name, size - 1);
        std::memcpy(out, table[i].name, n);
        out[n] = '\0';
        break;
    }
    return 0;
}

} // namespace xml

namespace {

constexpr FlatNameRow kExtensionNames[] = {
    {0x3435010b, "QDO_TO_QDS_EXTENTION_REQ"}, {0x3335010b, "QDH_TO_QDS_EXTENTION_REQ"},
    {0x3635010b, "QDC_TO_QDS_EXTENTION_REQ"}, {0x3534010c, "QDS_TO_QDO_EXTENTION_RSP"},
    {0x3533010c, "QDS_TO_QDH_EXTENTION_RSP"}, {0x3536010c, "QDS_TO_QDC_EXTENTION_RSP"},
};

int FixedName(const char* name, char* out, std::size_t size) {
    const FlatNameRow row{0, name};
    return FlatNameFromTable(&row, 1, 0, out, size);
}

// The ret content of an extension answer writes both children always.
constexpr auto kExtensionRet = Fields(Number("ret-code", &MsgRetRecord::retCode, kAlways),
                                      Text("ret-description", &MsgRetRecord::retDescription, kAlways));

constexpr auto kExtensionEntry = Fields(
    Number("end-type", &QD_ExtensionAgentRecord::endType), Text("tel-num", &QD_ExtensionAgentRecord::telNum),
    Text("device-id", &QD_ExtensionAgentRecord::deviceId), Text("ip-address", &QD_ExtensionAgentRecord::ipAddress));

} // namespace

int ExtensionMsgTypeToName(uint32_t msgCode, char* out, std::size_t size) {
    return FlatNameFromTable(kExtensionNames, std::size(kExtensionNames), msgCode, out, size);
}

int NotifyReqName(uint32_t, char* out, std::size_t size) {
    return FixedName("QDS_TO_QDC_NOTIFY_REQ", out, size);
}

int NotifyRspName(uint32_t, char* out, std::size_t size) {
    return FixedName("QDC_TO_QDS_NOTIFY_RSP", out, size);
}

int XmlExtensionRspToDoc(const MsgHeaderExRecord& header, const MsgRetRecord& ret,
                         const std::vector<QD_ExtensionAgentRecord>& list, TiXmlDocument& doc) {
    TiXmlElement* root = XmlStartDocument(doc);
    if (root == nullptr || XmlBuildHeaderEx(&header, root) != 0) return -1;
    auto content = std::make_unique<TiXmlElement>("content");
    if (kExtensionRet.Build(content.get(), ret) != 0) return -1;
    if (ret.retCode == 200 && !list.empty()) {
        auto info = std::make_unique<TiXmlElement>("agent-info");
        if (detail::AddNumberText(info.get(), "exyension-num", static_cast<long long>(list.size())) != 0) return -1;
        if (BuildVectorEntries(info.get(), "agent", kExtensionEntry, list) != 0) return -1;
        if (detail::Attach(content.get(), std::move(info)) != 0) return -1;
    }
    return detail::Attach(root, std::move(content));
}

ParseResult XmlExtensionRspFromText(const char* text, std::size_t length, MsgHeaderExRecord& header,
                                    std::vector<QD_ExtensionAgentRecord>& list) {
    TiXmlDocument doc;
    ParseResult parsed = XmlParseBody(text, length, doc);
    if (parsed != ParseResult::kOk) return parsed;
    // Devices answer under roots of other names too.
    TiXmlElement* root = XmlRoot(doc, nullptr);
    TiXmlElement* head = XmlChild(root, "header");
    TiXmlElement* content = XmlChild(root, "content");
    if (head == nullptr || content == nullptr) return ParseResult::kFailed;
    XmlParseHeaderEx(head, &header);
    int32_t retCode = 0;
    if (!XmlReadSigned(XmlText(XmlChild(content, "ret-code")), &retCode) || static_cast<uint16_t>(retCode) != 200) {
        return ParseResult::kFailed;
    }
    TiXmlElement* info = XmlChild(content, "agent-info");
    int32_t count = -1;
    if (info == nullptr || !XmlReadSigned(XmlText(XmlChild(info, "exyension-num")), &count)) {
        return ParseResult::kFailed;
    }
    if (count < -1 || !EntryCountFitsBody(count, length)) return ParseResult::kDamaged;
    if (count == -1) return ParseResult::kFailed;
    list.assign(static_cast<std::size_t>(count), QD_ExtensionAgentRecord{});
    ParseVectorEntries(info, "agent", kExtensionEntry, list);
    return ParseResult::kOk;
}

} // namespace qds::msg

// ---- Long-header messages ------------------------------------------------------------

MsgHeaderExRecord CQDLongHeaderMsg::FlatHeaderExOf(const qds::msg::xml::FlatTexts& texts) const {
    char action[64] = "";
    if (texts.name != nullptr) texts.name(m_nMsgType, action, sizeof action);
    return FlatHeaderEx(texts.method, action, m_from, m_to);
}

ParseResult CQDLongHeaderMsg::TakeParties(ParseResult result, const MsgHeaderExRecord& header) {
    if (result == ParseResult::kOk) {
        m_from = header.from;
        m_to = header.to;
    }
    return result;
}

// ---- Extension answer -------------------------------------------------------------------

int CQDExtensionRspMsg::Build(const MsgHeaderExRecord& header, TiXmlDocument& doc) const {
    static const std::vector<QD_ExtensionAgentRecord> kNone;
    return qds::msg::XmlExtensionRspToDoc(header, RetRecord(), m_nStatus == 200 ? m_list : kNone, doc);
}

int32_t CQDExtensionRspMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) { return Build(BlockHeaderEx(m_from, m_to), doc); });
}

int32_t CQDExtensionRspMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    return EncodeBufferWith(buffer, capacity,
                            [&](TiXmlDocument& doc) { return Build(FlatHeaderExOf(qds::msg::kExtensionFlat), doc); });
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

// ---- Notification answer ----------------------------------------------------------------

int32_t CQDNotifyRspMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
        MsgHeaderExRecord header = FlatHeaderExOf(qds::msg::kNotifyRspFlat);
        return qds::msg::XmlFromToHeaderToDoc(&header, doc);
    });
}
