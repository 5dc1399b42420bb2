#include "msg/QDMsgRegister.h"

#include <cstring>

using qds::msg::ParseResult;
using qds::msg::QDRegRspContent;

CQDRegReqMsg::CQDRegReqMsg(uint32_t msgType, const uint32_t callId[2], uint32_t cseq, uint32_t uaType,
                           const char* telNum, const char* deviceId, const char* ipAddress, const char* macAddress,
                           const char* firmwareVersion, const char* password) {
    m_nMsgType = msgType;
    if (callId != nullptr) {
        m_nCallId[0] = callId[0];
        m_nCallId[1] = callId[1];
    }
    m_nCSeq = cseq;
    m_content.uaType = uaType;
    qds::msg::CopyText(m_content.telNum, telNum);
    qds::msg::CopyText(m_content.deviceId, deviceId);
    qds::msg::CopyText(m_content.ipAddress, ipAddress);
    qds::msg::CopyText(m_content.macAddress, macAddress);
    qds::msg::CopyText(m_content.firmwareVersion, firmwareVersion);
    qds::msg::CopyText(m_content.password, password);
}

// ---- Register response ---------------------------------------------------------------

QDRegRspContent CQDRegRspMsg::WithResult() const {
    QDRegRspContent content = m_content;
    qds::msg::MsgRetRecord ret = RetRecord();
    content.retCode = ret.retCode;
    std::memcpy(content.retDescription, ret.retDescription, sizeof content.retDescription);
    return content;
}

int32_t CQDRegRspMsg::EncodeToBlock(QDDataBlock* first) {
    return EncodeBlockWith(
        first, [&](TiXmlDocument& doc) { return qds::msg::XmlRegRsp.ToDoc(BlockHeader(), WithResult(), doc); });
}

int32_t CQDRegRspMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
        return qds::msg::XmlRegRspFlat.ToDoc(FlatHeaderOf(qds::msg::kRegisterFlat), WithResult(), doc);
    });
}

ParseResult CQDRegRspMsg::Read(const char* text, std::size_t length) {
    QDRegRspContent parsed{};
    ParseResult result = qds::msg::XmlRegRsp.FromText(text, length, parsed);
    if (result != ParseResult::kOk) return result;
    // The result is the packet header's; the body gives seed and address.
    std::memcpy(m_content.seed, parsed.seed, sizeof parsed.seed);
    std::memcpy(m_content.ipAddress, parsed.ipAddress, sizeof parsed.ipAddress);
    m_content.port = parsed.port;
    return result;
}

int32_t CQDRegRspMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, [&](const char* text, std::size_t length) { return Read(text, length); });
}

int32_t CQDRegRspMsg::DecodeFromBuffer(const uint8_t* buffer, uint32_t length) {
    return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) { return Read(text, n); });
}

// ---- Keep-alive and unregister ---------------------------------------------------------

int32_t CQDKeepAliveReqMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    // The user list is always sent empty: "content" with an empty
    // "user-lists" and no "user-num".
    return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
        TiXmlElement* root = qds::msg::XmlStartBody(doc, FlatHeaderOf(qds::msg::kKeepAliveFlat));
        if (root == nullptr) return -1;
        auto* content = new TiXmlElement("content");
        if (root->LinkEndChild(content) == nullptr) return -1;
        return content->LinkEndChild(new TiXmlElement("user-lists")) != nullptr ? 0 : -1;
    });
}

int32_t CQDKeepAliveRspMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    if (EncodeHeaderToBuffer(buffer, static_cast<int32_t>(capacity > INT32_MAX ? INT32_MAX : capacity)) != 0) {
        return -1;
    }
    qds::msg::MsgHeaderRecord header = FlatHeaderOf(qds::msg::kKeepAliveFlat);
    qds::msg::MsgRetRecord ret = RetRecord();
    uint32_t length = 0;
    if (qds::msg::XmlShortRetRspToBuffer(&header, &ret, reinterpret_cast<char*>(buffer) + kHeaderSize,
                                         capacity - kHeaderSize, &length) != 0) {
        return -1;
    }
    return SetFlatBodyLength(buffer, length);
}

int32_t CQDUnRegisterMsgBase::EncodeToBlock(QDDataBlock* first) {
    return EncodeHeaderElementToBlock(first);
}
