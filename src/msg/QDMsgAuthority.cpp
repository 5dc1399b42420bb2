#include "msg/QDMsgAuthority.h"

using qds::msg::MsgHeaderExRecord;
using qds::msg::ParseResult;

namespace qds::msg {
namespace {

constexpr FlatNameRow kAuthorityNames[] = {
    {0x36340701, "QDC_TO_QDO_AUTHORITY_SET_REQ"},
    {0x34360702, "QDO_TO_QDC_AUTHORITY_SET_RSP"},
    {0x36340703, "QDC_TO_QDO_AUTHORITY_GET_REQ"},
    {0x34360704, "QDO_TO_QDC_AUTHORITY_GET_RSP"},
};

// On the wire the card comes before the number, the reverse of the records.
constexpr auto kSetEntry =
    Fields(Number("modify-type", &QD_AuthoritySetInfo::modifyType), Text("card-id", &QD_AuthoritySetInfo::cardId),
           Text("tel-num", &QD_AuthoritySetInfo::telNum));
constexpr auto kGetEntry =
    Fields(Text("card-id", &QD_AuthorityGetInfo::cardId), Text("tel-num", &QD_AuthorityGetInfo::telNum));

// A number of these bodies; a text without digits is 0, so that a page of
// read-num "none" is an empty page, not a missing one.
int32_t ReadNumber(TiXmlElement* parent, const char* name, int32_t otherwise) {
    int32_t value = otherwise;
    XmlReadCount(XmlText(XmlChild(parent, name)), &value);
    return value;
}

// "authority-object" with one "authority-info" per entry.
template <class Entry, class List>
int AttachAuthorityObject(TiXmlElement* content, const List& fields, const std::vector<Entry>& list) {
    auto object = std::make_unique<TiXmlElement>("authority-object");
    if (BuildEntries(object.get(), "authority-info", fields, list) != 0) return -1;
    return XmlAttach(content, std::move(object));
}

} // namespace

int AuthorityMsgTypeToName(uint32_t msgCode, char* out, std::size_t size) {
    return FlatNameFromTable(kAuthorityNames, msgCode, out, size);
}

int XmlAuthoritySetToDoc(const MsgHeaderExRecord& header, const std::vector<QD_AuthoritySetInfo>& list,
                         TiXmlDocument& doc) {
    TiXmlElement* root = XmlStartBody(doc, header);
    if (root == nullptr) return -1;
    if (list.empty()) return 0;
    auto content = std::make_unique<TiXmlElement>("content");
    if (XmlAddSignedChild(content.get(), "authority-number", static_cast<int32_t>(list.size())) != 0) {
        return -1;
    }
    if (AttachAuthorityObject(content.get(), kSetEntry, list) != 0) return -1;
    return XmlAttach(root, std::move(content));
}

ParseResult XmlAuthoritySetFromText(const char* text, std::size_t length, MsgHeaderExRecord& header,
                                    std::vector<QD_AuthoritySetInfo>& list) {
    TiXmlDocument doc;
    BodyParts parts;
    ParseResult parsed = XmlParseFramedBody(text, length, kQdRules, doc, parts, &header);
    if (parsed != ParseResult::kOk) return parsed;
    TiXmlElement* content = parts.content;
    const int32_t count = ReadNumber(content, "authority-number", 0);
    if (!EntryCountFitsBody(count, length)) return ParseResult::kDamaged;
    if (count < 1) return ParseResult::kFailed;
    list.assign(static_cast<std::size_t>(count), QD_AuthoritySetInfo{});
    TiXmlElement* object = XmlChild(content, "authority-object");
    if (object == nullptr) return ParseResult::kOk;
    return ParseEntries(object, "authority-info", kSetEntry, list) == list.size() ? ParseResult::kOk
                                                                                  : ParseResult::kFailed;
}

int XmlAuthorityGetRspToDoc(const MsgHeaderExRecord& header, const MsgRetRecord& ret, int32_t startNum,
                            const std::vector<QD_AuthorityGetInfo>& list, TiXmlDocument& doc) {
    TiXmlElement* root = XmlStartBody(doc, header);
    if (root == nullptr) return -1;
    auto content = std::make_unique<TiXmlElement>("content");
    if (kRetFields.Build(content.get(), ret) != 0) return -1;
    if (ret.retCode == 200) {
        const QDAuthorityPaging paging{startNum, static_cast<int32_t>(list.size())};
        if (kAuthorityPagingFields.Build(content.get(), paging) != 0) return -1;
        if (AttachAuthorityObject(content.get(), kGetEntry, list) != 0) return -1;
    }
    return XmlAttach(root, std::move(content));
}

ParseResult XmlAuthorityGetRspFromText(const char* text, std::size_t length, MsgHeaderExRecord& header,
                                       QDAuthorityPage& page) {
    TiXmlDocument doc;
    BodyParts parts;
    ParseResult parsed = XmlParseFramedBody(text, length, kQdRules, doc, parts, &header);
    if (parsed != ParseResult::kOk) return parsed;
    TiXmlElement* content = parts.content;
    if (static_cast<uint16_t>(ReadNumber(content, "ret-code", 0)) != 200) return ParseResult::kOk;
    const int32_t readNum = ReadNumber(content, "read-num", -1);
    if (readNum < -1 || !EntryCountFitsBody(readNum, length)) return ParseResult::kDamaged;
    if (readNum == -1) return ParseResult::kOk;
    page.found = true;
    page.startNum = ReadNumber(content, "start-num", 0);
    page.list.assign(static_cast<std::size_t>(readNum), QD_AuthorityGetInfo{});
    TiXmlElement* object = XmlChild(content, "authority-object");
    if (object != nullptr) {
        page.entriesShort = ParseEntries(object, "authority-info", kGetEntry, page.list) < page.list.size();
    }
    return ParseResult::kOk;
}

} // namespace qds::msg

// ---- Set card ---------------------------------------------------------------------------

void CQDAuthoritySetReqMsg::Describe(qds::msg::xml::FieldVisitor& v) {
    using namespace qds::msg::xml;
    v.BeginCondition("only with at least one change; no content at all otherwise");
    v.Leaf({"authority-number", Form::kSigned, 32, true, "always: the number of changes",
            "required, 1 or more; above the body's length the body is damaged"});
    v.Enter({"authority-object", Form::kElement});
    DescribeList(v, "authority-info", 0, "one per change", qds::msg::kSetEntry,
                 "fewer than authority-number fail the decode");
    v.Leave();
    v.EndCondition();
}

int32_t CQDAuthoritySetReqMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeBlockWith(
        first, [&](TiXmlDocument& doc) { return qds::msg::XmlAuthoritySetToDoc(BlockParties(), m_list, doc); });
}

int32_t CQDAuthoritySetReqMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
        return qds::msg::XmlAuthoritySetToDoc(FlatParties(qds::msg::kAuthorityFlat), m_list, doc);
    });
}

ParseResult CQDAuthoritySetReqMsg::Read(const char* text, std::size_t length) {
    MsgHeaderExRecord header{};
    return TakeParties(qds::msg::XmlAuthoritySetFromText(text, length, header, m_list), header);
}

int32_t CQDAuthoritySetReqMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, [&](const char* text, std::size_t length) { return Read(text, length); });
}

int32_t CQDAuthoritySetReqMsg::DecodeFromBuffer(const uint8_t* buffer, uint32_t length) {
    return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) { return Read(text, n); });
}

// ---- Get card answer ---------------------------------------------------------------------

void CQDAuthorityGetRspMsg::Describe(qds::msg::xml::FieldVisitor& v) {
    using namespace qds::msg::xml;
    kRetFields.Describe(v);
    v.BeginCondition("only with ret-code 200");
    v.Leaf({"start-num", Form::kSigned, 32, true, "when not 0"});
    v.Leaf({"read-num", Form::kSigned, 32, true, "when not 0: the number of entries",
            "without it the answer carries no page; above the body's length the body is damaged"});
    v.Enter({"authority-object", Form::kElement});
    DescribeList(v, "authority-info", 0, "one per entry", qds::msg::kGetEntry);
    v.Leave();
    v.EndCondition();
}

int CQDAuthorityGetRspMsg::Build(const MsgHeaderExRecord& header, TiXmlDocument& doc) const {
    return qds::msg::XmlAuthorityGetRspToDoc(header, RetRecord(), m_nStartNum, m_list, doc);
}

int32_t CQDAuthorityGetRspMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) { return Build(BlockParties(), doc); });
}

int32_t CQDAuthorityGetRspMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    return EncodeBufferWith(buffer, capacity,
                            [&](TiXmlDocument& doc) { return Build(FlatParties(qds::msg::kAuthorityFlat), doc); });
}

ParseResult CQDAuthorityGetRspMsg::Read(const char* text, std::size_t length, bool whole) {
    MsgHeaderExRecord header{};
    qds::msg::QDAuthorityPage page;
    ParseResult result = qds::msg::XmlAuthorityGetRspFromText(text, length, header, page);
    if (result != ParseResult::kOk) return result;
    // Without a read-num the answer keeps its empty page, whatever
    // start-num it carries.
    if (page.found) {
        m_nStartNum = page.startNum;
        m_list = std::move(page.list);
    }
    m_from = header.from;
    m_to = header.to;
    return whole && page.entriesShort ? ParseResult::kFailed : ParseResult::kOk;
}

int32_t CQDAuthorityGetRspMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, [&](const char* text, std::size_t length) { return Read(text, length, false); });
}

int32_t CQDAuthorityGetRspMsg::DecodeFromBuffer(const uint8_t* buffer, uint32_t length) {
    return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) { return Read(text, n, true); });
}
