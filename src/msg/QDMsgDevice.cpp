#include "msg/QDMsgDevice.h"

#include <memory>

namespace qds::msg {
namespace {

constexpr auto kCameraFields =
    Fields(Text("device-id", &QD_AuthMonitorDev::deviceId), Text("display-name", &QD_AuthMonitorDev::displayName));

} // namespace

// ---- Monitored-device list answer ---------------------------------------------------

int AuthMonitorDevListBody::ToDoc(const MsgHeaderRecord& header, const QD_AuthMonitorDevList& list,
                                  TiXmlDocument& doc) const {
    TiXmlElement* root = XmlStartBody(doc, header);
    if (root == nullptr) return -1;
    auto content = std::make_unique<TiXmlElement>("content");
    // A camera goes out even when both its texts are empty.
    if (list.count >= 1 && list.count <= QD_AUTH_MONITOR_DEV_MAX &&
        BuildEntries(content.get(), "camera", kCameraFields, std::span(list.devices, list.count)) != 0) {
        return -1;
    }
    return XmlAttach(root, std::move(content));
}

ParseResult AuthMonitorDevListBody::FromText(const char* text, std::size_t length, QD_AuthMonitorDevList& list) const {
    TiXmlDocument doc;
    BodyParts parts;
    ParseResult parsed = XmlParseFramedBody(text, length, kHeaderedRules, doc, parts);
    TiXmlElement* content = parts.content;
    if (parsed != ParseResult::kOk || content == nullptr) return parsed;
    uint32_t n = 0;
    for (TiXmlElement* entry = XmlChild(content, "camera"); entry != nullptr; entry = entry->NextSiblingElement()) {
        if (n == QD_AUTH_MONITOR_DEV_MAX) return ParseResult::kFailed;
        kCameraFields.Parse(entry, list.devices[n++]);
    }
    list.count = n;
    return ParseResult::kOk;
}

void AuthMonitorDevListBody::Describe(FieldVisitor& v) const {
    DescribeList(v, "camera", QD_AUTH_MONITOR_DEV_MAX, "one per entry; none for a count outside 1 to 16", kCameraFields,
                 "from the first camera on, every following element is an entry; a 17th fails the decode");
}

} // namespace qds::msg

// ---- Classes ------------------------------------------------------------------------------

int32_t CQDGetAuthMonitorDevListReqMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeHeaderElementToBlock(first);
}
