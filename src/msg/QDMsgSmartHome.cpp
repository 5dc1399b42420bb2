#include "msg/QDMsgSmartHome.h"

int32_t CMgsScene2ArmStateGetRspMsg::EncodeToBlock(QDDataBlock* first) {
    m_content.result = m_nStatus == 200 ? 0 : -1;
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) {
        if (m_content.result == 0) return qds::msg::XmlMgsScene2ArmStateGetRsp.ToDoc(BlockHeader(), m_content, doc);
        return qds::msg::XmlMgsEmptyContentToDoc(BlockHeader(), doc);
    });
}

int32_t CMgsScene2ArmStateGetRspMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(
        first,
        [&](const char* text, std::size_t length) {
            QD_MgsScene2ArmStateGetRsp parsed{};
            qds::msg::ParseResult result = qds::msg::XmlMgsScene2ArmStateGetRsp.FromText(text, length, parsed);
            if (result == qds::msg::ParseResult::kOk) m_content = parsed;
            return result;
        },
        qds::msg::ChainJoin::kHeld);
}
