/*
 * Gives the alarm answer a flat form whose body repeats the header's status.
 */
#include "msg/QDMsgAlarm.h"

int32_t CQDAlarmRspMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
        return qds::msg::XmlAlarmRsp.ToDoc(FlatHeaderOf(qds::msg::kAlarmFlat), RetRecord(), doc);
    });
}

int32_t CQDAlarmRspMsg::DecodeFromBuffer(const uint8_t* buffer, uint32_t length) {
    return DecodeBufferWith(buffer, length, [](const char* text, std::size_t n) {
        // FromText needs a record to fill; it is discarded here, so m_nStatus keeps the header's
        // value.
        qds::msg::MsgRetRecord dropped{};
        return qds::msg::XmlAlarmRsp.FromText(text, n, dropped);
    });
}
