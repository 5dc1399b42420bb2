#include "msg/QDMsgAlarmReport.h"

#include <memory>

namespace qds::msg {

int StartAlarmReportBody::ToDoc(const MsgHeaderExRecord& header, const QDStartAlarmReport& rec,
                                TiXmlDocument& doc) const {
    TiXmlElement* root = XmlStartBody(doc, header);
    if (root == nullptr) return -1;
    if (rec.extraData.empty()) return 0;
    // Data beyond the largest body could never be sent.
    if (rec.extraData.size() > kLargestBody) return -1;
    const std::string text = xml::Base64Text(reinterpret_cast<const uint8_t*>(rec.extraData.data()),
                                             static_cast<uint32_t>(rec.extraData.size()));
    auto content = std::make_unique<TiXmlElement>("content");
    if (XmlAddTextChild(content.get(), "extra-data", text.data(), text.size()) != 0) return -1;
    return XmlAttach(root, std::move(content));
}

void StartAlarmReportBody::Describe(FieldVisitor& v) const {
    v.Leaf({"extra-data", Form::kBase64, kLargestBody, true, "when there is data; no content at all otherwise",
            "decoded up to its first character outside the base64 alphabet"});
}

ParseResult StartAlarmReportBody::FromText(const char* text, std::size_t length, MsgHeaderExRecord& header,
                                           QDStartAlarmReport& rec) const {
    TiXmlDocument doc;
    BodyParts parts;
    ParseResult parsed = XmlParseFramedBody(text, length, kQdRules, doc, parts, &header);
    if (parsed != ParseResult::kOk) return parsed;
    const char* encoded = XmlText(XmlChild(parts.content, "extra-data"));
    if (encoded != nullptr) xml::Base64Bytes(encoded, rec.extraData);
    return ParseResult::kOk;
}

} // namespace qds::msg
