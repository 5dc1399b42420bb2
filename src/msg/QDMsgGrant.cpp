#include "msg/QDMsgGrant.h"

namespace qds::msg {

int DevInfoField::Build(TiXmlElement* parent, const QDDevCfgRspContent& rec) const {
    if (rec.type != 1 || !rec.info) return 0;
    auto element = std::make_unique<TiXmlElement>("info");
    if (XmlInfo.Build(element.get(), *rec.info) != 0) return -1;
    return detail::Attach(parent, std::move(element));
}

bool DevInfoField::Parse(TiXmlElement* parent, QDDevCfgRspContent& rec) const {
    TiXmlElement* element = XmlChild(parent, "info");
    if (rec.type != 1 || element == nullptr) return true;
    return XmlInfo.Parse(element, rec.info.emplace());
}

} // namespace qds::msg

int32_t CQDGrantConfigRspMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) {
        const qds::msg::MsgHeaderExRecord header = BlockHeaderEx(m_from, m_to);
        const qds::msg::MsgRetRecord ret = RetRecord();
        return qds::msg::XmlFromToRetRspToDoc(&header, &ret, doc);
    });
}

int32_t CQDGrantConfigRspMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, [&](const char* text, std::size_t length) {
        qds::msg::MsgHeaderExRecord header{};
        qds::msg::ParseResult result = qds::msg::XmlFromToHeaderFromText(text, length, &header);
        if (result == qds::msg::ParseResult::kOk) {
            m_from = header.from;
            m_to = header.to;
        }
        return result;
    });
}
