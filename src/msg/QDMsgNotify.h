// Extension query and notification (category 1, codes 9 to 12), and the
// pieces that every long-header message with a content record shares: the
// two parties, a body composer with the long header, and lists held in a
// std::vector.
#pragma once

#include <qds/QDMsgService.h>

#include <vector>

#include "msg/QDMsgBody.h"

// ---- Shared pieces ----------------------------------------------------------

namespace qds::msg::xml {

// A member that is itself a record, described by fields of its own type
// (the agent of a notification inside its content).
template <class Rec, class Sub, class... F>
struct SubRecordField {
    using Record = Rec;
    Sub Rec::*member;
    FieldList<F...> fields;

    int Build(TiXmlElement* parent, const Rec& rec) const { return fields.Build(parent, rec.*member); }
    bool Parse(TiXmlElement* parent, Rec& rec) const { return fields.Parse(parent, rec.*member); }
};

template <class Rec, class Sub, class... F>
constexpr SubRecordField<Rec, Sub, F...> SubRecord(Sub Rec::*member, FieldList<F...> fields) {
    return {member, fields};
}

// The body of a device message with the long header: "qd_msg", "header"
// with the two parties, then "content" holding the fields, written even
// when it stays empty. Read back only from a root named "qd_msg"; a missing
// "header" or "content" leaves the fields as they were.
template <class Rec, class... F>
struct LongHeaderBodyOf {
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

// The record type comes first, since the first field may be a group.
template <class Rec, class... F>
constexpr LongHeaderBodyOf<Rec, F...> LongHeaderBody(F... fields) {
    return {Fields(fields...)};
}

// A list held in a std::vector: each entry one element named name under
// parent, described by fields.
template <class Entry, class... F>
int BuildVectorEntries(TiXmlElement* parent, const char* name, const FieldList<F...>& fields,
                       const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        auto element = std::make_unique<TiXmlElement>(name);
        if (fields.Build(element.get(), entry) != 0) return -1;
        if (detail::Attach(parent, std::move(element)) != 0) return -1;
    }
    return 0;
}

// Fills entries, already sized to the count that the body announced, from
// the children of parent named name in document order; children of other
// names are skipped and so are entries beyond the size. Gives the number of
// entries filled.
template <class Entry, class... F>
std::size_t ParseVectorEntries(TiXmlElement* parent, const char* name, const FieldList<F...>& fields,
                               std::vector<Entry>& entries) {
    std::size_t n = 0;
    for (TiXmlElement* e = XmlChild(parent, name); e != nullptr && n < entries.size();
         e = e->NextSiblingElement(name)) {
        fields.Parse(e, entries[n++]);
    }
    return n;
}

// A count of entries that a peer announces. Every entry takes more than a
// byte of the body, so a count above the body's length is a lie, refused
// before anything is allocated.
inline bool EntryCountFitsBody(int32_t count, std::size_t length) {
    return count <= 0 || static_cast<std::size_t>(count) <= length;
}

// A name table of the flat forms: the action of each listed message code.
struct FlatNameRow {
    uint32_t code;
    const char* name;
};

// Writes the name of code into out (at most size - 1 characters) when the
// table lists it; otherwise out is left as it was. Always 0.
int FlatNameFromTable(const FlatNameRow* table, std::size_t rows, uint32_t code, char* out, std::size_t size);

} // namespace qds::msg::xml

// A message with the long header: the sending and the receiving party.
class CQDLongHeaderMsg : public CQDMsg {
public:
    qds::msg::QDAgentRecord m_from{};
    qds::msg::QDAgentRecord m_to{};

protected:
    qds::msg::MsgHeaderExRecord FlatHeaderExOf(const qds::msg::xml::FlatTexts& texts) const;
    // After a successful parse, the parties the body named.
    qds::msg::ParseResult TakeParties(qds::msg::ParseResult result, const qds::msg::MsgHeaderExRecord& header);
};

// A long-header message whose content is the record Content, described by
// Body (a LongHeaderBody); both forms carry the same content.
template <class Content, const auto& Body, const qds::msg::xml::FlatTexts& Flat>
class CQDLongHeaderBodyMsgT : public CQDLongHeaderMsg {
public:
    Content m_content{};

    int32_t EncodeToBlock(QDDataBlock* first) override {
        return EncodeBlockWith(
            first, [&](TiXmlDocument& doc) { return Body.ToDoc(BlockHeaderEx(m_from, m_to), m_content, doc); });
    }
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override {
        return EncodeBufferWith(buffer, capacity,
                                [&](TiXmlDocument& doc) { return Body.ToDoc(FlatHeaderExOf(Flat), m_content, doc); });
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        return DecodeBlockWith(first, [&](const char* text, std::size_t length) { return Read(text, length); });
    }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) { return Read(text, n); });
    }

private:
    qds::msg::ParseResult Read(const char* text, std::size_t length) {
        qds::msg::MsgHeaderExRecord header{};
        Content parsed{};
        qds::msg::ParseResult result = Body.FromText(text, length, header, parsed);
        if (result == qds::msg::ParseResult::kOk) m_content = parsed;
        return TakeParties(result, header);
    }
};

// A response that carries its parties and, in the block form, its status
// as ret content; the decoders read the parties only, the result being the
// packet header's status.
template <const qds::msg::xml::FlatTexts& Flat>
class CQDLongHeaderRetRspMsgT : public CQDLongHeaderMsg {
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
            qds::msg::MsgHeaderExRecord header = FlatHeaderExOf(Flat);
            qds::msg::MsgRetRecord ret = RetRecord();
            return qds::msg::XmlFromToRetRspToDoc(&header, &ret, doc);
        });
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        return DecodeBlockWith(first, [&](const char* text, std::size_t length) { return Read(text, length); });
    }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) { return Read(text, n); });
    }

private:
    qds::msg::ParseResult Read(const char* text, std::size_t length) {
        qds::msg::MsgHeaderExRecord header{};
        return TakeParties(qds::msg::XmlFromToHeaderFromText(text, length, &header), header);
    }
};

// ---- Extension query and notification -----------------------------------------

namespace qds::msg {
using namespace xml;

// The agent of a notification and the state reported for it.
struct QDAgentNotifyContent {
    QDAgentRecord agent;
    int32_t notifyState; // the host's 32-bit state; devices write it signed
};

// The agent's elements inside "agent-info"; its host travels as
// "ip-address".
inline constexpr auto kAgentInfoFields =
    Fields(Number("end-type", &QDAgentRecord::endType), Text("display-name", &QDAgentRecord::displayName),
           Text("device-id", &QDAgentRecord::deviceId), Text("ip-address", &QDAgentRecord::host));

// A notification always carries its state, also 0.
inline constexpr auto XmlAgentNotify = LongHeaderBody<QDAgentNotifyContent>(
    Group("agent-info", kAlways, Number("notify-state", &QDAgentNotifyContent::notifyState, kAlways),
          SubRecord(&QDAgentNotifyContent::agent, kAgentInfoFields)));

// An extension request never carries a state; a received one is dropped.
inline constexpr auto XmlExtensionReq = LongHeaderBody<QDAgentRecord>(Group("agent-info", kAlways, kAgentInfoFields));

int ExtensionMsgTypeToName(uint32_t msgCode, char* out, std::size_t size);
// The notification's flat forms name one direction whatever the code.
int NotifyReqName(uint32_t msgCode, char* out, std::size_t size);
int NotifyRspName(uint32_t msgCode, char* out, std::size_t size);

// Devices send the method spelled this way.
inline constexpr FlatTexts kExtensionFlat{"EXYENSION", ExtensionMsgTypeToName};
inline constexpr FlatTexts kNotifyReqFlat{"NOTIFY", NotifyReqName};
inline constexpr FlatTexts kNotifyRspFlat{"NOTIFY", NotifyRspName};

// The body of an extension answer: the ret content, always, and with
// status 200 the agent's extensions.
int XmlExtensionRspToDoc(const MsgHeaderExRecord& header, const MsgRetRecord& ret,
                         const std::vector<QD_ExtensionAgentRecord>& list, TiXmlDocument& doc);
// Reads an answer of ret-code 200 that announces its "exyension-num";
// every other answer fails. list gets the announced number of entries.
ParseResult XmlExtensionRspFromText(const char* text, std::size_t length, MsgHeaderExRecord& header,
                                    std::vector<QD_ExtensionAgentRecord>& list);

} // namespace qds::msg

// The agent asking for its extensions.
class CQDExtensionReqMsg final
    : public CQDLongHeaderBodyMsgT<qds::msg::QDAgentRecord, qds::msg::XmlExtensionReq, qds::msg::kExtensionFlat> {};

// The answer: with status 200 the agent's extensions, the count being the
// list's size; with any other status no list.
class CQDExtensionRspMsg final : public CQDLongHeaderMsg {
public:
    std::vector<QD_ExtensionAgentRecord> m_list;

    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override;

private:
    int Build(const qds::msg::MsgHeaderExRecord& header, TiXmlDocument& doc) const;
    qds::msg::ParseResult Read(const char* text, std::size_t length);
};

class CQDNotifyReqMsg final
    : public CQDLongHeaderBodyMsgT<qds::msg::QDAgentNotifyContent, qds::msg::XmlAgentNotify, qds::msg::kNotifyReqFlat> {
};

// Also the answer of the alarm-report and QDC-alarm exchanges. Its flat
// form carries the header element alone.
class CQDNotifyRspMsg final : public CQDLongHeaderRetRspMsgT<qds::msg::kNotifyRspFlat> {
public:
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
};
