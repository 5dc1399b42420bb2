// Door unlock and events (category 3, codes 1 to 4) and information
// publishing and confirmation (category 6, codes 1 and 3): messages that one
// registered device sends another through the library, which relays them.
#pragma once

#include <qds/QDMsgRelay.h>

#include "msg/QDMsgParties.h"
#include "msg/QDMsgTexts.h"

// ---- Door unlock, events, information ---------------------------------------------

namespace qds::msg {
using namespace xml;

// The action of the unlock messages' flat form; other codes have none.
int UnlockMsgTypeToName(uint32_t msgCode, char* out, std::size_t size);

inline constexpr FlatTexts kUnlockFlat{"UNLOCK", UnlockMsgTypeToName};

// Every child is written, also when zero or empty.
inline constexpr auto XmlEventReq = FromToBody<QD_EventBody>(
    Number("msg-type", &QD_EventBody::msgType, kAlways), Number("msg-id", &QD_EventBody::msgId, kAlways),
    Number("msg-time", &QD_EventBody::msgTime, kAlways), Text("msg-sender", &QD_EventBody::msgSender, kAlways),
    Text("msg-reciever", &QD_EventBody::msgReceiver, kAlways),
    // Written as held; a received notice counts the bytes it carries.
    Number("msg-resv1", &QD_EventBody::msgResv1, kAlways),
    Blob("msg-resv2", &QD_EventBody::msgResv2, &QD_EventBody::msgResv1));

inline constexpr auto XmlInfoPublish = FromToBody<QD_InfoPublishBody>(
    Number("msg-type", &QD_InfoPublishBody::msgType, kAlways),
    Number("msg-time", &QD_InfoPublishBody::msgTime, kAlways), Number("msg-id", &QD_InfoPublishBody::msgId, kAlways),
    Text("msg-sender", &QD_InfoPublishBody::msgSender, kAlways),
    Text("msg-reciever", &QD_InfoPublishBody::msgReceiver, kAlways),
    Number("msg-resv1", &QD_InfoPublishBody::msgResv1, kAlways),
    Number("msg-resv2", &QD_InfoPublishBody::msgResv2, kAlways),
    Blob("msg-title", &QD_InfoPublishBody::title, &QD_InfoPublishBody::titleLength),
    Blob("msg-content", &QD_InfoPublishBody::content, &QD_InfoPublishBody::contentLength));

inline constexpr auto XmlInfoConfirm = FromToBody<QD_InfoConfirmBody>(
    Number("msg-type", &QD_InfoConfirmBody::msgType, kAlways),
    Number("msg-time", &QD_InfoConfirmBody::msgTime, kAlways), Number("msg-id", &QD_InfoConfirmBody::msgId, kAlways),
    Text("msg-sender", &QD_InfoConfirmBody::msgSender, kAlways),
    Text("msg-reciever", &QD_InfoConfirmBody::msgReceiver, kAlways),
    Number("msg-resv1", &QD_InfoConfirmBody::msgResv1, kAlways),
    Number("msg-resv2", &QD_InfoConfirmBody::msgResv2, kAlways));

} // namespace qds::msg

class CQDUnlockReqMsg final : public CQDPartiesOnlyMsgT<qds::msg::kUnlockFlat> {};

// The result is the header status: sent as ret content, not read back.
class CQDUnlockRspMsg final : public CQDPartiesResultMsgT<qds::msg::kUnlockFlat> {};

class CQDEventReqMsg final : public CQDPartiesBodyMsgT<QD_EventBody, qds::msg::XmlEventReq> {};

// As the unlock response, block form only.
class CQDEventRspMsg final : public CQDPartiesResultMsgT<qds::msg::xml::kBlockOnly> {};

// The information notices have no response message.
class CQDInfoPublishReqMsg final : public CQDPartiesBodyMsgT<QD_InfoPublishBody, qds::msg::XmlInfoPublish> {};
class CQDInfoConfirmReqMsg final : public CQDPartiesBodyMsgT<QD_InfoConfirmBody, qds::msg::XmlInfoConfirm> {};
