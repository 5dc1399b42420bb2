// Extension query and notification (category 1, codes 9 to 12). The
// notification answer also answers the alarm-report and QDC-alarm
// exchanges.
#pragma once

#include <qds/QDMsgService.h>

#include <vector>

#include "msg/QDMsgParties.h"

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
inline constexpr auto XmlAgentNotify = QdFromToBody<QDAgentNotifyContent>(
    Group("agent-info", kAlways, Number("notify-state", &QDAgentNotifyContent::notifyState, kAlways),
          Member(&QDAgentNotifyContent::agent, kAgentInfoFields)));

// An extension request never carries a state; a received one is dropped.
inline constexpr auto XmlExtensionReq = QdFromToBody<QDAgentRecord>(Group("agent-info", kAlways, kAgentInfoFields));

int ExtensionMsgTypeToName(uint32_t msgCode, char* out, std::size_t size);

// Devices send the method spelled this way.
inline constexpr FlatTexts kExtensionFlat{"EXYENSION", ExtensionMsgTypeToName};
// The notification's flat forms name one direction whatever the code.
inline constexpr char kNotifyReqName[] = "QDS_TO_QDC_NOTIFY_REQ";
inline constexpr char kNotifyRspName[] = "QDC_TO_QDS_NOTIFY_RSP";
inline constexpr FlatTexts kNotifyReqFlat{"NOTIFY", FixedName<kNotifyReqName>};
inline constexpr FlatTexts kNotifyRspFlat{"NOTIFY", FixedName<kNotifyRspName>};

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
    : public CQDPartiesBodyMsgT<qds::msg::QDAgentRecord, qds::msg::XmlExtensionReq, qds::msg::kExtensionFlat> {};

// The answer: with status 200 the agent's extensions, the count being the
// list's size; with any other status no list.
class CQDExtensionRspMsg final : public CQDPartiesMsg {
public:
    std::vector<QD_ExtensionAgentRecord> m_list;

    static void Describe(qds::msg::xml::FieldVisitor& v);

    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override;

private:
    int Build(const qds::msg::MsgHeaderExRecord& header, TiXmlDocument& doc) const;
    qds::msg::ParseResult Read(const char* text, std::size_t length);
};

class CQDNotifyReqMsg final
    : public CQDPartiesBodyMsgT<qds::msg::QDAgentNotifyContent, qds::msg::XmlAgentNotify, qds::msg::kNotifyReqFlat> {};

// Also the answer of the alarm-report and QDC-alarm exchanges. Its flat
// form carries the header element alone.
class CQDNotifyRspMsg final : public CQDPartiesResultMsgT<qds::msg::kNotifyRspFlat, qds::msg::FlatAnswer::kHeaderOnly> {
};
