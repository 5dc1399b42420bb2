// Grant configuration (1/21, 1/22) and device configuration (1/33, 1/34):
// messages between two registered devices that the stack relays. They carry
// the long header with "from" and "to", by which the relay finds the
// parties. Block form only.
#pragma once

#include <qds/QDMsgSystem.h>

#include <memory>
#include <optional>

#include "msg/QDMsg.h"
#include "msg/QDXmlFields.h"

namespace qds::msg::xml {

// An element holding the fields of a member record ("qds-info" holding a
// grant's QDS entry). Written when it has a child, or always.
template <class Rec, class Sub, class... F>
struct NestedField {
    using Record = Rec;
    const char* name;
    Sub Rec::*member;
    Write write;
    FieldList<F...> fields;

    int Build(TiXmlElement* parent, const Rec& rec) const {
        auto element = std::make_unique<TiXmlElement>(name);
        if (fields.Build(element.get(), rec.*member) != 0) return -1;
        if (element->FirstChild() == nullptr && write == kIfSet) return 0;
        return detail::Attach(parent, std::move(element));
    }
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        TiXmlElement* element = XmlChild(parent, name);
        return element == nullptr || fields.Parse(element, rec.*member);
    }
};

template <class Rec, class Sub, class... F>
constexpr NestedField<Rec, Sub, F...> Nested(const char* name, Sub Rec::*member, Write write, FieldList<F...> fields) {
    return {name, member, write, fields};
}

// A fixed array of entries without a count, in which an entry with nothing
// to write is an unused slot. The encoder writes the used slots only, so a
// receiver gets them packed from the first slot on; the decoder fills the
// slots from the first, skips elements of other names and ignores entries
// beyond the capacity.
template <class Rec, class Entry, std::size_t Cap, class... F>
struct SlotListField {
    using Record = Rec;
    const char* entryName;
    Entry (Rec::*entries)[Cap];
    FieldList<F...> fields;

    int Build(TiXmlElement* parent, const Rec& rec) const {
        for (const Entry& entry : rec.*entries) {
            auto element = std::make_unique<TiXmlElement>(entryName);
            if (fields.Build(element.get(), entry) != 0) return -1;
            if (element->FirstChild() != nullptr && detail::Attach(parent, std::move(element)) != 0) return -1;
        }
        return 0;
    }
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        std::size_t n = 0;
        for (TiXmlElement* element = XmlChild(parent, entryName); element != nullptr && n < Cap;
             element = element->NextSiblingElement(entryName)) {
            if (!fields.Parse(element, (rec.*entries)[n++])) return false;
        }
        return true;
    }
};

template <class Rec, class Entry, std::size_t Cap, class... F>
constexpr SlotListField<Rec, Entry, Cap, F...> SlotList(const char* entryName, Entry (Rec::*entries)[Cap],
                                                        FieldList<F...> fields) {
    return {entryName, entries, fields};
}

// The body of a message between two parties: declaration, "qd_msg", the
// long header and "content" holding the fields (written also when empty).
// Read back from a root of any name, which must have "header" and
// "content"; the header, with its from and to, goes to the header record.
template <class Rec, class... F>
struct FromToBodyOf {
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
        TiXmlElement* root = XmlRoot(doc, nullptr);
        TiXmlElement* headerElement = XmlChild(root, "header");
        TiXmlElement* element = XmlChild(root, "content");
        if (headerElement == nullptr || element == nullptr) return ParseResult::kFailed;
        XmlParseHeaderEx(headerElement, &header);
        return content.Parse(element, rec) ? ParseResult::kOk : ParseResult::kDamaged;
    }
};

template <class F0, class... F>
constexpr FromToBodyOf<typename F0::Record, F0, F...> FromToBody(F0 first, F... rest) {
    return {Fields(first, rest...)};
}

} // namespace qds::msg::xml

namespace qds::msg {
using namespace xml;

// ---- Grant configuration -------------------------------------------------------------

// One device of a grant, the QDS or a QDO.
inline constexpr auto XmlGrantConfigDev =
    Fields(Text("tel-num", &QD_GrantConfigDev::telNum), Text("device-id", &QD_GrantConfigDev::deviceId),
           Text("ip-address", &QD_GrantConfigDev::ipAddress), Text("display-name", &QD_GrantConfigDev::displayName),
           Number("port", &QD_GrantConfigDev::port));

inline constexpr auto XmlGrantConfig =
    FromToBody(Number("ua-type", &QD_GrantConfig::uaType), Text("tel-num", &QD_GrantConfig::telNum),
               Text("device-id", &QD_GrantConfig::deviceId), Text("ip-address", &QD_GrantConfig::ipAddress),
               Nested("qds-info", &QD_GrantConfig::qds, kAlways, XmlGrantConfigDev),
               Group("qdo-info", kAlways, SlotList("qdo", &QD_GrantConfig::qdo, XmlGrantConfigDev)));

// ---- Device configuration --------------------------------------------------------------

struct QDDevCfgReqContent {
    uint32_t type; // what is asked for; 1: the configuration record
};

inline constexpr auto XmlDevCfgReq = FromToBody(Number("type", &QDDevCfgReqContent::type, kAlways));

struct QDDevCfgRspContent {
    uint32_t type;
    std::optional<QD_DevConfig> info; // with type 1: the answering device's record
};

inline constexpr auto XmlInfo =
    Fields(Number("type", &QD_DevConfig::type, kAlways), Text("type-ext", &QD_DevConfig::typeExt),
           Group("software", kAlways, Number("version", &QD_DevConfig::softwareVersion, kAlways),
                 Number("build-date", &QD_DevConfig::softwareBuildDate, kAlways)),
           Group("hardware", kAlways, Number("version", &QD_DevConfig::hardwareVersion, kAlways),
                 Number("build-date", &QD_DevConfig::hardwareBuildDate, kAlways)),
           Text("model", &QD_DevConfig::model), Text("device-id", &QD_DevConfig::deviceId),
           Text("serial-no", &QD_DevConfig::serialNo), Text("extra-data1", &QD_DevConfig::extraData));

// "info" travels with type 1 only, when there is a record; a received one
// is read only after a "type" of 1.
struct DevInfoField {
    using Record = QDDevCfgRspContent;
    int Build(TiXmlElement* parent, const QDDevCfgRspContent& rec) const;
    bool Parse(TiXmlElement* parent, QDDevCfgRspContent& rec) const;
};

inline constexpr auto XmlDevCfgRsp = FromToBody(Number("type", &QDDevCfgRspContent::type, kAlways), DevInfoField{});

} // namespace qds::msg

// A message between two parties, in the block form only: from and to in
// the long header, Content in "content" as Body (a FromToBody) describes.
template <class Content, const auto& Body>
class CQDFromToMsgT : public CQDMsg {
public:
    qds::msg::QDAgentRecord m_from{};
    qds::msg::QDAgentRecord m_to{};
    Content m_content{};

    int32_t EncodeToBlock(QDDataBlock* first) override {
        return EncodeBlockWith(
            first, [&](TiXmlDocument& doc) { return Body.ToDoc(BlockHeaderEx(m_from, m_to), m_content, doc); });
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        return DecodeBlockWith(first, [&](const char* text, std::size_t length) {
            qds::msg::MsgHeaderExRecord header{};
            Content parsed{};
            qds::msg::ParseResult result = Body.FromText(text, length, header, parsed);
            if (result != qds::msg::ParseResult::kOk) return result;
            m_from = header.from;
            m_to = header.to;
            m_content = std::move(parsed);
            return result;
        });
    }
};

class CQDGrantConfigReqMsg final : public CQDFromToMsgT<QD_GrantConfig, qds::msg::XmlGrantConfig> {};

// The answer to a grant: from, to and the status as ret content. Its
// receiver reads from and to; the result is the packet header's.
class CQDGrantConfigRspMsg final : public CQDMsg {
public:
    qds::msg::QDAgentRecord m_from{};
    qds::msg::QDAgentRecord m_to{};

    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
};

class CQDGetDevCfgReqMsg final : public CQDFromToMsgT<qds::msg::QDDevCfgReqContent, qds::msg::XmlDevCfgReq> {};
class CQDGetDevCfgRspMsg final : public CQDFromToMsgT<qds::msg::QDDevCfgRspContent, qds::msg::XmlDevCfgRsp> {};
