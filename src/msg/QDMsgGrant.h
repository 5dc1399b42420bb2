// Grant configuration (1/21, 1/22) and device configuration (1/33, 1/34):
// messages between two registered devices that the stack relays. They carry
// the long header with "from" and "to", by which the relay finds the
// parties. Block form only.
#pragma once

#include <qds/QDMsgSystem.h>

#include <memory>
#include <optional>

#include "msg/QDMsgParties.h"

namespace qds::msg::xml {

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
            if (element->FirstChild() != nullptr && XmlAttach(parent, std::move(element)) != 0) return -1;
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
    void Describe(FieldVisitor& v) const {
        DescribeList(v, entryName, Cap, "one per used slot; a slot with nothing to write is left out", fields);
    }
};

template <class Rec, class Entry, std::size_t Cap, class... F>
constexpr SlotListField<Rec, Entry, Cap, F...> SlotList(const char* entryName, Entry (Rec::*entries)[Cap],
                                                        FieldList<F...> fields) {
    return {entryName, entries, fields};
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
               MemberGroup("qds-info", kAlways, &QD_GrantConfig::qds, XmlGrantConfigDev),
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

// Devices write the versions and the software build date unsigned, the
// hardware build date signed.
inline constexpr auto XmlInfo =
    Fields(Number("type", &QD_DevConfig::type, kAlways), Text("type-ext", &QD_DevConfig::typeExt),
           Group("software", kAlways, Unsigned("version", &QD_DevConfig::softwareVersion, kAlways),
                 Unsigned("build-date", &QD_DevConfig::softwareBuildDate, kAlways)),
           Group("hardware", kAlways, Unsigned("version", &QD_DevConfig::hardwareVersion, kAlways),
                 Number("build-date", &QD_DevConfig::hardwareBuildDate, kAlways)),
           Text("model", &QD_DevConfig::model), Text("device-id", &QD_DevConfig::deviceId),
           Text("serial-no", &QD_DevConfig::serialNo), Text("extra-data1", &QD_DevConfig::extraData));

// "info" travels with type 1 only, when there is a record; a received one
// is read only after a "type" of 1.
struct DevInfoField {
    using Record = QDDevCfgRspContent;
    int Build(TiXmlElement* parent, const QDDevCfgRspContent& rec) const;
    bool Parse(TiXmlElement* parent, QDDevCfgRspContent& rec) const;
    void Describe(FieldVisitor& v) const;
};

inline constexpr auto XmlDevCfgRsp = FromToBody(Number("type", &QDDevCfgRspContent::type, kAlways), DevInfoField{});

} // namespace qds::msg

class CQDGrantConfigReqMsg final : public CQDPartiesBodyMsgT<QD_GrantConfig, qds::msg::XmlGrantConfig> {};

// The answer to a grant: from, to and the status as ret content. Its
// receiver reads from and to; the result is the packet header's.
class CQDGrantConfigRspMsg final : public CQDPartiesResultMsgT<qds::msg::xml::kBlockOnly> {};

class CQDGetDevCfgReqMsg final : public CQDPartiesBodyMsgT<qds::msg::QDDevCfgReqContent, qds::msg::XmlDevCfgReq> {};
class CQDGetDevCfgRspMsg final : public CQDPartiesBodyMsgT<qds::msg::QDDevCfgRspContent, qds::msg::XmlDevCfgRsp> {};
