#include "msg/QDMsgConfig.h"

int32_t CMgsConfigUploadStartRspMsg::EncodeToBlock(QDDataBlock* first) {
    m_content.result = m_nStatus == 200 ? 0 : -1;
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) {
        return qds::msg::XmlMgsConfigUploadStartRsp.ToDoc(BlockHeader(), m_content, doc);
    });
}

int32_t CMgsConfigUploadStartRspMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(
        first,
        [&](const char* text, std::size_t length) {
            // A refusal is known from the status alone; its content is not read.
            m_content.result = m_nStatus == 200 ? 0 : -1;
            QD_MgsConfigUploadStartRsp parsed{};
            parsed.result = m_content.result;
            qds::msg::ParseResult result = qds::msg::XmlMgsConfigUploadStartRsp.FromText(text, length, parsed);
            if (result == qds::msg::ParseResult::kOk) m_content = parsed;
            return result;
        },
        qds::msg::ChainJoin::kHeld);
}
