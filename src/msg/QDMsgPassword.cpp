#include "msg/QDMsgPassword.h"

CQDPasswordSetReqMsg::CQDPasswordSetReqMsg(const char* oldPassword, const char* newPassword) {
    qds::msg::CopyText(m_content.oldPassword, oldPassword);
    qds::msg::CopyText(m_content.newPassword, newPassword);
}

int32_t CQDPasswordSetRspMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
        const qds::msg::MsgHeaderRecord header = FlatHeaderOf(qds::msg::kPasswordFlat);
        const qds::msg::MsgRetRecord ret = RetRecord();
        return qds::msg::XmlShortRetRspToDoc(&header, &ret, doc);
    });
}
