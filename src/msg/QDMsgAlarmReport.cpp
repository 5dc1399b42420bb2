#include "msg/QDMsgAlarmReport.h"

#include <cstring>
#include <memory>

#include "base/QDBase64.h"

namespace qds::msg {

int StartAlarmReportBody::ToDoc(const MsgHeaderExRecord& header, const QDStartAlarmReport& rec,
                                TiXmlDocument& doc) const {
    TiXmlElement* root = XmlStartDocument(doc);
    if (root == nullptr || XmlBuildHeaderEx(&header, root) != 0) return -1;
    if (rec.extraData.empty()) return 0;
    // Data beyond the largest body could never be sent.
    if (rec.extraData.size() > kLargestBody) return -1;
    const auto length = static_cast<uint32_t>(rec.extraData.size());
    std::string text(Base64EncodedSize(length), '\0');
    Base64Encode(reinterpret_cast<const uint8_t*>(rec.extraData.data()), length, text.data());
    text.resize(text.size() - 1);
    auto content = std::make_unique<TiXmlElement>("content");
    if (XmlAddTextChild(content.get(), "extra-data", text.data(), text.size()) != 0) return -1;
    return xml::detail::Attach(root, std::move(content));
}

ParseResult StartAlarmReportBody::FromText(const char* text, std::size_t length, MsgHeaderExRecord& header,
                                           QDStartAlarmReport& rec) const {
    TiXmlDocument doc;
    ParseResult parsed = XmlParseBody(text, length, doc);
    if (parsed != ParseResult::kOk) return parsed;
    TiXmlElement* root = XmlRoot(doc);
    if (root == nullptr) return ParseResult::kFailed;
    XmlParseHeaderEx(XmlChild(root, "header"), &header);
    const char* encoded = XmlText(XmlChild(XmlChild(root, "content"), "extra-data"));
    if (encoded == nullptr) return ParseResult::kOk;
    std::string data(Base64DecodedCapacity(encoded), '\0');
    uint32_t decoded = 0;
    Base64Decode(encoded, reinterpret_cast<uint8_t*>(data.data()), &decoded);
    data.resize(decoded);
    rec.extraData = std::move(data);
    return ParseResult::kOk;
}

} // namespace qds::msg
