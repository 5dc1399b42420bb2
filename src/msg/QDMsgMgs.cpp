#include "msg/QDMsgMgs.h"

namespace qds::msg {

int XmlMgsHeaderOnlyToDoc(const MsgHeaderRecord& header, TiXmlDocument& doc) {
    TiXmlElement* root = XmlStartDocument(doc);
    return root != nullptr ? XmlBuildHeader(&header, root) : -1;
}

int XmlMgsEmptyContentToDoc(const MsgHeaderRecord& header, TiXmlDocument& doc) {
    if (XmlMgsHeaderOnlyToDoc(header, doc) != 0) return -1;
    return doc.FirstChildElement("qd_msg")->LinkEndChild(new TiXmlElement("content")) != nullptr ? 0 : -1;
}

ParseResult XmlMgsHeaderOnlyFromText(const char* text, std::size_t length) {
    TiXmlDocument doc;
    ParseResult parsed = XmlParseBody(text, length, doc);
    if (parsed != ParseResult::kOk) return parsed;
    return XmlChild(XmlRoot(doc, nullptr), "header") != nullptr ? ParseResult::kOk : ParseResult::kFailed;
}

} // namespace qds::msg

int32_t CQDMgsHeaderOnlyMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeBlockWith(first,
                           [&](TiXmlDocument& doc) { return qds::msg::XmlMgsHeaderOnlyToDoc(BlockHeader(), doc); });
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
