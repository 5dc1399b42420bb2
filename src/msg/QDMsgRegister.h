// Registration: register, keep-alive and unregister (category 2).
#pragma once

#include "msg/QDMsgBody.h"

namespace qds::msg {
using namespace xml;

struct QDRegReqContent {
    uint32_t uaType; // its low byte is the device's role
    char telNum[16];
    char deviceId[20];
    char ipAddress[32];
    char macAddress[20];
    char firmwareVersion[32];
    char password[64];          // or the credential digest
    uint32_t keepAliveInterval; // milliseconds
};

// Element names as devices spell them ("keve-time", "firmware-vesion").
inline constexpr auto XmlRegReq =
    QdBody(Number("ua-type", &QDRegReqContent::uaType), Text("tel-num", &QDRegReqContent::telNum),
           Text("device-id", &QDRegReqContent::deviceId), Text("ip-address", &QDRegReqContent::ipAddress),
           Text("mac-address", &QDRegReqContent::macAddress), Text("password", &QDRegReqContent::password),
           Number("keve-time", &QDRegReqContent::keepAliveInterval),
           Group("device-info", kIfSet, Text("firmware-vesion", &QDRegReqContent::firmwareVersion)));

inline constexpr FlatTexts kRegisterFlat{"REGISTER", RegMsgTypeToName};
inline constexpr FlatTexts kKeepAliveFlat{"KEEPALIVE", KeepAliveMsgTypeToName};

struct QDRegRspContent {
    uint16_t retCode; // the status
    char retDescription[36];
    char seed[64];      // the challenge of a status-808 answer
    char ipAddress[32]; // the requester as the answering side saw it
    uint16_t port;
};

inline constexpr auto XmlRegRsp =
    QdBody(Number("ret-code", &QDRegRspContent::retCode), Text("ret-description", &QDRegRspContent::retDescription),
           Text("seed", &QDRegRspContent::seed), Text("ip-address", &QDRegRspContent::ipAddress),
           Number("port", &QDRegRspContent::port));
// The flat form never carries the address and port.
inline constexpr auto XmlRegRspFlat =
    QdBody(Number("ret-code", &QDRegRspContent::retCode), Text("ret-description", &QDRegRspContent::retDescription),
           Text("seed", &QDRegRspContent::seed));

} // namespace qds::msg

class CQDRegReqMsg final : public CQDBodyMsgT<qds::msg::QDRegReqContent, qds::msg::XmlRegReq, qds::msg::kRegisterFlat> {
public:
    CQDRegReqMsg() = default;
    // The request a connection sends; the texts are cut to their fields and
    // the keep-alive interval is set afterwards.
    CQDRegReqMsg(uint32_t msgType, const uint32_t callId[2], uint32_t cseq, uint32_t uaType, const char* telNum,
                 const char* deviceId, const char* ipAddress, const char* macAddress, const char* firmwareVersion,
                 const char* password);
};

class CQDRegRspMsg final : public CQDMsg {
public:
    qds::msg::QDRegRspContent m_content{};

    static void Describe(qds::msg::xml::FieldVisitor& v) { qds::msg::XmlRegRsp.Describe(v); }

    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override;

private:
    qds::msg::QDRegRspContent WithResult() const;
    qds::msg::ParseResult Read(const char* text, std::size_t length);
};

// The header alone in the block form. Its object also reads the two
// header-only system messages 1/23 and 1/26.
class CQDKeepAliveReqMsg final : public CQDHeaderDecodedMsg {
public:
    // An empty user list.
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
};

class CQDKeepAliveRspMsg final : public CQDHeaderDecodedMsg {
public:
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
};

// The header element alone in the block form; the packet header alone in
// the flat form.
class CQDUnRegisterMsgBase : public CQDHeaderDecodedMsg {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override {
        return EncodeHeaderOnlyToBuffer(buffer, capacity);
    }
};

class CQDUnRegisterReqMsg final : public CQDUnRegisterMsgBase {};
class CQDUnRegisterRspMsg final : public CQDUnRegisterMsgBase {};
