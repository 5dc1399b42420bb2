#include "msg/QDMsgMgs.h"

namespace qds::msg {

int XmlMgsHeaderOnlyToDoc(const MsgHeaderRecord& header, TiXmlDocument& doc) {
    return XmlStartBody(doc, header) != nullptr ? 0 : -1;
}

int XmlMgsEmptyContentToDoc(const MsgHeaderRecord& header, TiXmlDocument& doc) {
    if (XmlMgsHeaderOnlyToDoc(header, doc) != 0) return -1;
    return doc.FirstChildElement("qd_msg")->LinkEndChild(new TiXmlElement("content")) != nullptr ? 0 : -1;
}

ParseResult XmlMgsHeaderOnlyFromText(const char* text, std::size_t length) {
    TiXmlDocument doc;
    BodyParts parts;
    return XmlParseFramedBody(text, length, kHeaderedRules, doc, parts);
}

} // namespace qds::msg

int32_t CQDMgsHeaderOnlyMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeHeaderElementToBlock(first);
}

int32_t CQDMgsHeaderOnlyMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, qds::msg::XmlMgsHeaderOnlyFromText, qds::msg::ChainJoin::kHeld);
}

int32_t CQDMgsEmptyContentMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeBlockWith(first,
                           [&](TiXmlDocument& doc) { return qds::msg::XmlMgsEmptyContentToDoc(BlockHeader(), doc); });
}

int32_t CQDMgsEmptyContentMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, qds::msg::XmlMgsHeaderOnlyFromText, qds::msg::ChainJoin::kHeld);
}
