// Call signalling (category 8): the invitation and its answers, the
// acknowledgement, preview, leave-message, cancel, bye and the call's own
// keep-alive. The library keeps no call state; it relays each message to
// the other party.
#pragma once

#include "msg/QDMsgParties.h"
#include "msg/QDMsgTexts.h"

namespace qds::msg {
using namespace xml;

// The four streams of an invitation or of an answer that accepts it.
struct QDCallMediaContent {
    VideoMediaDesc videoSend;
    VideoMediaDesc videoReceive;
    AudioMediaDesc audioSend;
    AudioMediaDesc audioReceive;
};

// A ringing answer: the called device's limits, then its streams.
struct QDCallRingContent {
    CallLimits limits;
    VideoMediaDesc videoSend;
    VideoMediaDesc videoReceive;
    AudioMediaDesc audioSend;
    AudioMediaDesc audioReceive;
};

inline constexpr FlatTexts kInviteFlat{"INVITE", CallMsgTypeToName};
inline constexpr FlatTexts kPreviewFlat{"PREVIEW", CallMsgTypeToName};
inline constexpr FlatTexts kLeaveMsgFlat{"LEAVE_MSG", CallMsgTypeToName};
inline constexpr FlatTexts kCancelFlat{"CANCEL", CallMsgTypeToName};
inline constexpr FlatTexts kAckFlat{"ACK", CallMsgTypeToName};
inline constexpr FlatTexts kByeFlat{"BYE", CallMsgTypeToName};

// Each stream is written only when one of its values is set; the order is
// the devices' own (audio before video, receive before send for video).
inline constexpr auto XmlCallReq = QdFromToBody<QDCallMediaContent>(
    Media("audio-send", &QDCallMediaContent::audioSend), Media("audio-receive", &QDCallMediaContent::audioReceive),
    Media("video-receive", &QDCallMediaContent::videoReceive), Media("video-send", &QDCallMediaContent::videoSend));

// "msg-info" is written even when every limit is zero.
inline constexpr auto XmlCallRing = QdFromToBody<QDCallRingContent>(
    MemberGroup(
        "msg-info", kAlways, &QDCallRingContent::limits,
        Fields(Number("max-ring-time", &CallLimits::maxRingTime), Number("max-leave-time", &CallLimits::maxLeaveTime),
               Number("max-talk-time", &CallLimits::maxTalkTime),
               Number("media-save-flag", &CallLimits::mediaSaveFlag))),
    Media("audio-send", &QDCallRingContent::audioSend), Media("audio-receive", &QDCallRingContent::audioReceive),
    Media("video-receive", &QDCallRingContent::videoReceive), Media("video-send", &QDCallRingContent::videoSend));

} // namespace qds::msg

// What every call message holds: the parties, from the caller and to the
// called device. The relay routes a request to "to" and a response to
// "from".
class CQDCallMsgBase : public CQDPartiesMsg {};

// The invitation (code 1) and every answer to it but the ringing one
// (code 2; an accepting answer carries the answering device's streams).
class CQDCallReqMsg final : public CQDPartiesBodyMsgT<qds::msg::QDCallMediaContent, qds::msg::XmlCallReq,
                                                      qds::msg::kInviteFlat, CQDCallMsgBase> {};

// The answer with status 180 (ringing).
class CQDCallRspRingMsg final : public CQDPartiesBodyMsgT<qds::msg::QDCallRingContent, qds::msg::XmlCallRing,
                                                          qds::msg::kInviteFlat, CQDCallMsgBase> {};

// Code 8. Its block form carries the flat body in one block, and is read
// from the first block alone.
class CQDCallCancelReqMsg final : public CQDCallMsgBase {
public:
    // Whether the called device deletes the message left so far; travels
    // only when, read as signed, it is 0 or more.
    uint32_t m_nDelLeaveMsg = 0;

    static void Describe(qds::msg::xml::FieldVisitor& v) {
        v.Leaf({"del-leave-msg", qds::msg::xml::Form::kSigned, 32, false, "when 0 or more, read as signed"});
    }

    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override;
};

// The acknowledgement (3), the cancel response (9), bye (10, 11) and the
// call keep-alive (12, 13): parties only. The keep-alive has no flat form.
class CQDCallAckMsg final : public CQDCallMsgBase {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override { return EncodePartiesToBlock(first); }
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override { return DecodePartiesFromBlock(first); }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        return DecodePartiesFromBuffer(buffer, length);
    }
};

// Codes 4 and 5. The stream does not travel: it stays zero on a received
// message.
class CQDCallPreviewReqMsg final : public CQDPartiesOnlyMsgT<qds::msg::kPreviewFlat, CQDCallMsgBase> {
public:
    qds::msg::VideoMediaDesc m_media{};
};

// Codes 6 and 7; the stream does not travel either.
class CQDCallLeaveMsgReqMsg final : public CQDPartiesOnlyMsgT<qds::msg::kLeaveMsgFlat, CQDCallMsgBase> {
public:
    qds::msg::AudioMediaDesc m_media{};
};
