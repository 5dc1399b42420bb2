// Alarms (category 4, codes 1 and 2): a device reports an alarm and the
// library answers with a status. Both carry the short header.
#pragma once

#include <qds/QDMsgService.h>

#include "msg/QDMsgBody.h"

namespace qds::msg {
using namespace xml;

inline constexpr auto XmlAlarmReq =
    QdBody(Number("alarm-type", &QD_AlarmInfo::alarmType), Number("channel-id", &QD_AlarmInfo::channelId),
           Number("alarm-status", &QD_AlarmInfo::alarmStatus), Unsigned("alarm-time", &QD_AlarmInfo::alarmTime));

// The answer's flat body: its status as ret content. A received one is
// read for its form only; the result is the packet header's status.
inline constexpr auto XmlAlarmRsp = QdBody<MsgRetRecord>(kRetFields);

inline constexpr FlatTexts kAlarmFlat{"ALARM", AlarmMsgTypeToName};

} // namespace qds::msg

// Decoding clears the alarm first: a field whose element is missing reads 0.
class CQDAlarmReqMsg final : public CQDBodyMsgT<QD_AlarmInfo, qds::msg::XmlAlarmReq, qds::msg::kAlarmFlat> {};

// The packet header alone in the block form, in both directions.
class CQDAlarmRspMsg final : public CQDHeaderDecodedMsg {
public:
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override;
};
