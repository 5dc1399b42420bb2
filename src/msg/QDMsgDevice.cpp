#include "msg/QDMsgDevice.h"

#include <climits>
#include <memory>
#include <string>

#include "base/QDBase64.h"

namespace qds::msg {
namespace xml {

ParseResult XmlParseHeaderedBody(const char* text, std::size_t length, TiXmlDocument& doc, TiXmlElement** content) {
    ParseResult parsed = XmlParseBody(text, length, doc);
    if (parsed != ParseResult::kOk) return parsed;
    TiXmlElement* root = XmlRoot(doc, nullptr);
    if (root == nullptr || XmlChild(root, "header") == nullptr) return ParseResult::kFailed;
    *content = XmlChild(root, "content");
    return ParseResult::kOk;
}

} // namespace xml

namespace {

// A root with its header element; "content" is built by the caller.
TiXmlElement* StartBody(const MsgHeaderRecord& header, TiXmlDocument& doc) {
    TiXmlElement* root = XmlStartDocument(doc);
    return root != nullptr && XmlBuildHeader(&header, root) == 0 ? root : nullptr;
}

constexpr auto kCameraFields =
    Fields(Text("device-id", &QD_AuthMonitorDev::deviceId), Text("display-name", &QD_AuthMonitorDev::displayName));

} // namespace

// ---- Device information answer ----------------------------------------------------

int DevInfoRspBody::ToDoc(const MsgHeaderRecord& header, const QDDevInfoRspContent& rec, TiXmlDocument& doc) const {
    TiXmlElement* root = StartBody(header, doc);
    if (root == nullptr) return -1;
    auto content = std::make_unique<TiXmlElement>("content");
    if (XmlDevInfoReq.content.Build(content.get(), rec) != 0) return -1;
    // The length travels as a signed 32-bit number: only a positive one
    // sends data.
    if (!rec.data.empty() && rec.data.size() <= INT32_MAX) {
        const auto length = static_cast<uint32_t>(rec.data.size());
        std::string text(qds::Base64EncodedSize(length), '\0');
        qds::Base64Encode(rec.data.data(), length, text.data());
        if (XmlAddTextChild(content.get(), "extra-data", text.c_str(), text.size() - 1) != 0) return -1;
    }
    return detail::Attach(root, std::move(content));
}

ParseResult DevInfoRspBody::FromText(const char* text, std::size_t length, QDDevInfoRspContent& rec) const {
    TiXmlDocument doc;
    TiXmlElement* content = nullptr;
    ParseResult parsed = XmlParseHeaderedBody(text, length, doc, &content);
    if (parsed != ParseResult::kOk || content == nullptr) return parsed;
    XmlDevInfoReq.content.Parse(content, rec);
    // Decoding stops at the first character outside the alphabet: the bytes
    // before it are the data.
    const char* data = XmlText(XmlChild(content, "extra-data"));
    if (data != nullptr) {
        rec.data.resize(qds::Base64DecodedCapacity(data));
        uint32_t decoded = 0;
        qds::Base64Decode(data, rec.data.data(), &decoded);
        rec.data.resize(decoded);
    }
    return ParseResult::kOk;
}

// ---- Monitored-device list answer ---------------------------------------------------

int AuthMonitorDevListBody::ToDoc(const MsgHeaderRecord& header, const QD_AuthMonitorDevList& list,
                                  TiXmlDocument& doc) const {
    TiXmlElement* root = StartBody(header, doc);
    if (root == nullptr) return -1;
    auto content = std::make_unique<TiXmlElement>("content");
    if (list.count >= 1 && list.count <= QD_AUTH_MONITOR_DEV_MAX) {
        for (uint32_t i = 0; i < list.count; ++i) {
            // A camera goes out even when both its texts are empty.
            auto camera = std::make_unique<TiXmlElement>("camera");
            if (kCameraFields.Build(camera.get(), list.devices[i]) != 0) return -1;
            if (detail::Attach(content.get(), std::move(camera)) != 0) return -1;
        }
    }
    return detail::Attach(root, std::move(content));
}

ParseResult AuthMonitorDevListBody::FromText(const char* text, std::size_t length, QD_AuthMonitorDevList& list) const {
    TiXmlDocument doc;
    TiXmlElement* content = nullptr;
    ParseResult parsed = XmlParseHeaderedBody(text, length, doc, &content);
    if (parsed != ParseResult::kOk || content == nullptr) return parsed;
    uint32_t n = 0;
    for (TiXmlElement* entry = XmlChild(content, "camera"); entry != nullptr; entry = entry->NextSiblingElement()) {
        if (n == QD_AUTH_MONITOR_DEV_MAX) return ParseResult::kFailed;
        kCameraFields.Parse(entry, list.devices[n++]);
    }
    list.count = n;
    return ParseResult::kOk;
}

} // namespace qds::msg

// ---- Classes ------------------------------------------------------------------------------

int32_t CQDGetWebServiceUrlRspMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) {
        if (m_nStatus == 200) return qds::msg::XmlWebServiceUrlRsp.ToDoc(BlockHeader(), m_content, doc);
        return qds::msg::XmlMgsHeaderOnlyToDoc(BlockHeader(), doc);
    });
}

int32_t CQDGetWebServiceUrlRspMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, [&](const char* text, std::size_t length) {
        QD_WebServiceUrl parsed{};
        // A refusal has nothing beyond the header to read, whatever a peer
        // put there.
        qds::msg::ParseResult result = m_nStatus == 200 ? qds::msg::XmlWebServiceUrlRsp.FromText(text, length, parsed)
                                                        : qds::msg::XmlMgsHeaderOnlyFromText(text, length);
        if (result == qds::msg::ParseResult::kOk) m_content = parsed;
        return result;
    });
}

int32_t CQDGetAuthMonitorDevListReqMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) {
        qds::msg::MsgHeaderExRecord header = BlockHeaderEx({}, {});
        return qds::msg::XmlFromToHeaderToDoc(&header, doc);
    });
}
