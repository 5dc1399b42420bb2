// Passwords (category 1): the password reset that one device asks of
// another (codes 7 and 8, long header) and the user password change between
// the two ends of a connection (codes 15 and 16, short header).
#pragma once

#include "msg/QDMsgBody.h"
#include "msg/QDMsgParties.h"

namespace qds::msg {
using namespace xml;

inline constexpr FlatTexts kPasswordFlat{"PASSWORD", PasswordMsgTypeToName};

struct QDPasswordResetContent {
    char reset[64];
};

inline constexpr auto XmlPasswordReset =
    QdFromToBody<QDPasswordResetContent>(Text("reset", &QDPasswordResetContent::reset));

struct QDPasswordSetContent {
    char oldPassword[64];
    char newPassword[64];
};

inline constexpr auto XmlPasswordSet =
    QdBody(Text("old", &QDPasswordSetContent::oldPassword), Text("new", &QDPasswordSetContent::newPassword));

} // namespace qds::msg

class CQDPasswordResetReqMsg final
    : public CQDPartiesBodyMsgT<qds::msg::QDPasswordResetContent, qds::msg::XmlPasswordReset, qds::msg::kPasswordFlat> {
};

class CQDPasswordResetRspMsg final : public CQDPartiesResultMsgT<qds::msg::kPasswordFlat> {};

class CQDPasswordSetReqMsg final
    : public CQDBodyMsgT<qds::msg::QDPasswordSetContent, qds::msg::XmlPasswordSet, qds::msg::kPasswordFlat> {
public:
    CQDPasswordSetReqMsg() = default;
    // The request a host asks for: its two texts are copied, each cut to 63
    // characters, so they need not outlive the call.
    CQDPasswordSetReqMsg(const char* oldPassword, const char* newPassword);
};

// The packet header alone in the block form; the flat form carries the
// status as ret content.
class CQDPasswordSetRspMsg final : public CQDHeaderDecodedMsg {
public:
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
};
