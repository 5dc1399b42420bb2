// The call relay: every call message is shown to the host and, unless the
// host refuses it, passed on to the other party of the call under that
// party's session token. Nothing is kept between messages, nothing is
// answered here and no timer is armed: ringing, answering, hanging up and
// their time-outs belong to the two devices and to the host.
//
// Also the call-session records, which nothing creates while the relay
// decides each message by itself; a new connection drops any that name it.
#include "relay/QDCall.h"
#include "base/QDText.h"

#include <qds/QDEventsCall.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "base/QDTrace.h"
#include "msg/QDMsgCall.h"
#include "msg/QDMsgTexts.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace {

using qds::msg::AudioMediaDesc;
using qds::msg::QDAgentRecord;
using qds::msg::VideoMediaDesc;

constexpr int32_t kPassedOn = 0;
constexpr int32_t kStopped = -1;

// ---- The host's view of a message ---------------------------------------------------

using qds::CopyField;

QD_EventAgent Agent(const QDAgentRecord& party) {
    QD_EventAgent agent{};
    agent.endType = party.endType;
    CopyField(agent.displayName, party.displayName);
    CopyField(agent.host, party.host);
    CopyField(agent.deviceId, party.deviceId);
    return agent;
}

QD_CallVideo Video(const VideoMediaDesc& media) {
    QD_CallVideo video{};
    video.encoding = media.encoding;
    video.mediaFormat = media.mediaFormat;
    video.bitrate = media.bitrate;
    video.frameRate = media.frameRate;
    video.transProtocol = media.transProtocol;
    CopyField(video.ipAddress, media.ipAddress);
    video.port = media.port;
    return video;
}

QD_CallAudio Audio(const AudioMediaDesc& media) {
    QD_CallAudio audio{};
    audio.encoding = media.encoding;
    audio.bitrate = media.bitrate;
    audio.transProtocol = media.transProtocol;
    CopyField(audio.ipAddress, media.ipAddress);
    audio.port = media.port;
    return audio;
}

// The streams stand in the host's order, receiving video first; the
// message holds them sending video first.
template <class Content>
void FillStreams(const Content& content, QD_EventRecord& event) {
    event.callMedia.videoReceive = Video(content.videoReceive);
    event.callMedia.videoSend = Video(content.videoSend);
    event.callMedia.audioReceive = Audio(content.audioReceive);
    event.callMedia.audioSend = Audio(content.audioSend);
}

void FillInvite(const CQDCallMsgBase& msg, QD_EventRecord& event) {
    if (const auto* invite = dynamic_cast<const CQDCallReqMsg*>(&msg)) FillStreams(invite->m_content, event);
}

// What an invitation's failure status tells the host.
struct InviteFailure {
    uint16_t status;
    int32_t result;
};
constexpr InviteFailure kInviteFailures[] = {
    {801, QD_CALL_FAILED_801}, {802, QD_CALL_FAILED_802}, {803, QD_CALL_FAILED_803}, {804, QD_CALL_FAILED_804},
    {805, QD_CALL_FAILED_805}, {806, QD_CALL_FAILED_806}, {807, QD_CALL_FAILED_807},
};

// An answer to an invitation: ringing with the called device's limits,
// accepted with its streams, or failed. Any other provisional answer is
// shown as ringing without limits and passed on like the others, so that
// the caller hears every answer the called device gives.
void FillInviteAnswer(const CQDCallMsgBase& msg, QD_EventRecord& event) {
    const uint16_t status = msg.m_nStatus;
    if (status >= 300) {
        event.callResult.kind = QD_CALL_INVITE_FAILED;
        event.callResult.result = QD_CALL_FAILED_OTHER;
        for (const InviteFailure& failure : kInviteFailures) {
            if (failure.status == status) event.callResult.result = failure.result;
        }
    } else if (status == 200) {
        event.callMedia.kind = QD_CALL_ANSWERED;
        FillInvite(msg, event);
    } else if (const auto* ringing = dynamic_cast<const CQDCallRspRingMsg*>(&msg)) {
        const qds::msg::CallLimits& limits = ringing->m_content.limits;
        event.callRinging.limits.maxRingTime = limits.maxRingTime;
        event.callRinging.limits.maxLeaveTime = limits.maxLeaveTime;
        event.callRinging.limits.maxTalkTime = limits.maxTalkTime;
        event.callRinging.limits.mediaSaveFlag = limits.mediaSaveFlag;
    }
}

// Neither stream travels; the host is shown the message's own, which stays
// zero.
void FillPreview(const CQDCallMsgBase& msg, QD_EventRecord& event) {
    if (const auto* preview = dynamic_cast<const CQDCallPreviewReqMsg*>(&msg)) {
        event.callMedia.videoReceive = Video(preview->m_media);
    }
}

void FillLeaveMsg(const CQDCallMsgBase& msg, QD_EventRecord& event) {
    if (const auto* leave = dynamic_cast<const CQDCallLeaveMsgReqMsg*>(&msg)) {
        event.callMedia.audioReceive = Audio(leave->m_media);
    }
}

void FillCancel(const CQDCallMsgBase& msg, QD_EventRecord& event) {
    if (const auto* cancel = dynamic_cast<const CQDCallCancelReqMsg*>(&msg)) {
        event.callCancel.delLeaveMsg = static_cast<int32_t>(cancel->m_nDelLeaveMsg);
    }
}

// ---- The routing table -----------------------------------------------------------

enum class Party : uint8_t { kFrom, kTo };

// When the message goes to the "to" party's connection instead of the
// first choice.
enum class Fallback : uint8_t {
    kNone,
    kIfSender,       // the first choice is the sender itself
    kIfSenderOrNone, // ... or there is none
};

template <class Msg>
std::unique_ptr<CQDCallMsgBase> Make(uint16_t) {
    return std::make_unique<Msg>();
}

// A ringing answer carries the called device's limits; every other answer
// to an invitation is read as an invitation, with the answering streams.
std::unique_ptr<CQDCallMsgBase> MakeInviteAnswer(uint16_t status) {
    if (status == 180) return std::make_unique<CQDCallRspRingMsg>();
    return std::make_unique<CQDCallReqMsg>();
}

using MakeMsg = std::unique_ptr<CQDCallMsgBase> (*)(uint16_t status);
using FillEvent = void (*)(const CQDCallMsgBase& msg, QD_EventRecord& event);

// One call code: its message class, what the host is shown, and where the
// message goes when the host names no connection. One-way requests go to
// the called party, their answers back to the caller; what either side
// may send inside a call goes to "from" unless that is the sender.
struct CallRoute {
    uint8_t code;
    const char* label; // names the message in the log lines
    MakeMsg make;
    uint32_t kind; // an answer to an invitation takes its kind from its status
    FillEvent fill;
    Party first;
    Fallback fallback;
    bool provesAlive;        // the sender's keep-alive misses start again from 0
    bool sendFailureIgnored; // no one waits for it
};

constexpr CallRoute kCallRoutes[] = {
    {1, "INVITE req", Make<CQDCallReqMsg>, QD_CALL_INVITE, FillInvite, Party::kTo, Fallback::kNone, false, false},
    {2, "INVITE rsp", MakeInviteAnswer, QD_CALL_RINGING, FillInviteAnswer, Party::kFrom, Fallback::kNone, false, false},
    {3, "ACK", Make<CQDCallAckMsg>, QD_CALL_ACK, nullptr, Party::kTo, Fallback::kNone, false, false},
    {4, "PREVIEW req", Make<CQDCallPreviewReqMsg>, QD_CALL_PREVIEW, FillPreview, Party::kFrom, Fallback::kIfSender,
     false, false},
    {5, "PREVIEW rsp", Make<CQDCallPreviewReqMsg>, QD_CALL_PREVIEW_RSP, nullptr, Party::kFrom,
     Fallback::kIfSenderOrNone, false, false},
    {6, "LEAVEMSG req", Make<CQDCallLeaveMsgReqMsg>, QD_CALL_LEAVE_MSG, FillLeaveMsg, Party::kFrom, Fallback::kIfSender,
     false, false},
    {7, "LEAVEMSG rsp", Make<CQDCallLeaveMsgReqMsg>, QD_CALL_LEAVE_MSG_RSP, nullptr, Party::kFrom, Fallback::kIfSender,
     false, false},
    {8, "CANCEL req", Make<CQDCallCancelReqMsg>, QD_CALL_CANCEL, FillCancel, Party::kTo, Fallback::kNone, false, false},
    {9, "CANCEL rsp", Make<CQDCallAckMsg>, QD_CALL_CANCEL_RSP, nullptr, Party::kFrom, Fallback::kNone, false, false},
    {10, "BYE req", Make<CQDCallAckMsg>, QD_CALL_BYE, nullptr, Party::kFrom, Fallback::kIfSenderOrNone, false, false},
    {11, "BYE rsp", Make<CQDCallAckMsg>, QD_CALL_BYE_RSP, nullptr, Party::kFrom, Fallback::kIfSenderOrNone, false,
     false},
    {12, "session heartbeat req", Make<CQDCallAckMsg>, QD_CALL_HEARTBEAT, nullptr, Party::kFrom,
     Fallback::kIfSenderOrNone, true, false},
    {13, "session heartbeat rsp", Make<CQDCallAckMsg>, QD_CALL_HEARTBEAT_RSP, nullptr, Party::kFrom,
     Fallback::kIfSenderOrNone, false, true},
};

constexpr bool RowsInCodeOrder() {
    for (std::size_t i = 0; i < std::size(kCallRoutes); ++i) {
        if (kCallRoutes[i].code != i + 1) return false;
    }
    return true;
}
static_assert(RowsInCodeOrder(), "the row of code n stands at n - 1");

const CallRoute* RouteOf(uint32_t code) {
    return code >= 1 && code <= std::size(kCallRoutes) ? &kCallRoutes[code - 1] : nullptr;
}

// "CQDStack::TransferCallMsg() : [<label>]<what>. msg <type> from <id> to
// <id> call sessionId <word 1><word 0>." and, for an invitation's answer,
// its status.
void LogCall(const CallRoute& route, const CQDCallMsgBase& msg, const char* what) {
    qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
    CQDTrace::CQDLogRecorder& text = line.Stream();
    text << "CQDStack::TransferCallMsg() : [" << route.label << "]" << what << ". msg " << msg.m_nMsgType << " from "
         << msg.m_from.deviceId << " to " << msg.m_to.deviceId << " call sessionId " << msg.m_nCallId[1]
         << msg.m_nCallId[0];
    if (route.code == 2) text << " RspCode " << static_cast<int>(msg.m_nStatus);
    text << ".";
}

// The connection the message goes to: the one the host named, else the
// one of the party the route names; then the "to" party's where the
// route's fallback applies. Found through the stack's indexes.
CQDConnUser* TargetOf(CQDStack& stack, const CallRoute& route, const CQDCallMsgBase& msg, const CQDConnUser* sender,
                      uint32_t namedConnId) {
    const QDAgentRecord& party = route.first == Party::kTo ? msg.m_to : msg.m_from;
    CQDConnUser* target = namedConnId != 0 ? stack.FindConnById(namedConnId) : stack.FindConnByDeviceId(party.deviceId);
    const bool fallBack = (route.fallback != Fallback::kNone && target != nullptr && target == sender) ||
                          (route.fallback == Fallback::kIfSenderOrNone && target == nullptr);
    return fallBack ? stack.FindConnByDeviceId(msg.m_to.deviceId) : target;
}

} // namespace

// ---- Decoding ------------------------------------------------------------------------

bool CQDStack::DecodeMsgEx(int32_t code, QDDataBlock* first, std::unique_ptr<CQDMsg>* outMsg) {
    const CallRoute* route = code > 0 ? RouteOf(static_cast<uint32_t>(code)) : nullptr;
    if (route == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::DecodeMsgEx() : Unknown Call Msg.";
        return false;
    }
    if (first == nullptr || outMsg == nullptr) return false;
    const auto status = static_cast<uint16_t>(first->m_data[28] << 8 | first->m_data[29]);
    std::unique_ptr<CQDCallMsgBase> msg;
    try {
        msg = route->make(status);
    } catch (const std::bad_alloc&) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::DecodeMsgEx() : out of memory.";
        return false;
    }
    // A damaged body must not be passed on as if the device had sent what
    // was read of it.
    const bool decoded = msg->DecodeFromBlock(first) == 0 && !msg->IsDamaged();
    *outMsg = std::move(msg);
    return decoded;
}

// ---- Relaying --------------------------------------------------------------------------

int32_t CQDStack::TransferCallMsg(CQDMsg* msg, CQDConnUser* sender) {
    const CallRoute* route = msg != nullptr ? RouteOf(qds::msg::CodeOf(msg->m_nMsgType)) : nullptr;
    if (route == nullptr) return kPassedOn;
    auto* call = dynamic_cast<CQDCallMsgBase*>(msg);
    if (call == nullptr || sender == nullptr) return kStopped;

    // Only a registered device may speak in a call, and only under the
    // token it was given: no one else can reach the host or another device
    // through the relay.
    if (sender->m_nStatus.load() != CQDConnUser::kRegistered) {
        LogCall(*route, *call, "invalid status");
        return kStopped;
    }
    if (call->m_nSessionToken != sender->m_nSessionToken.load()) {
        LogCall(*route, *call, "invalid auth");
        return kStopped;
    }

    QD_EventRecord event{};
    event.common.eventClass = QD_EVENT_CALL;
    event.common.kind = route->kind;
    if (route->fill != nullptr) route->fill(*call, event);
    event.callResult.from = Agent(call->m_from);
    event.callResult.to = Agent(call->m_to);

    // Cleared only once the threads have stopped or been given up on.
    const QD_EventCallback callback = m_pfnCallback.load();
    if (callback == nullptr) return kStopped;
    if (callback(m_nInstanceId, sender->m_nConnId.load(), 0, &event, m_pUserData.load()) != 0) {
        LogCall(*route, *call, "refused");
        return kStopped;
    }
    if (route->provesAlive) sender->SetKeepAliveCount(0);

    CQDConnUser* target = TargetOf(*this, *route, *call, sender, event.common.targetConnId);
    if (target == nullptr || target->m_nStatus.load() != CQDConnUser::kRegistered) {
        LogCall(*route, *call, "not find or ivalid status");
        return kPassedOn;
    }
    call->m_nSessionToken = target->m_nSessionToken.load();
    if (target->PackAndSendMsg(*call) != 0 && !route->sendFailureIgnored) {
        LogCall(*route, *call, "refused");
        return kStopped;
    }
    return kPassedOn;
}

// ---- Call-session records ---------------------------------------------------------------

void CQDStack::CallRecordDeleter::operator()(CQDCall* call) const {
    delete call;
}

void CQDStack::InitCallStatus(CQDConnUser* conn) {
    QD_LOG(QD_LOG_INFO) << "CQDStack::InitCallStatus.";
    std::lock_guard<std::mutex> hold(m_csCall);
    for (auto at = m_lstCall.begin(); at != m_lstCall.end();) {
        if ((*at)->m_pConn != conn) {
            ++at;
            continue;
        }
        std::unique_ptr<CQDCall, CallRecordDeleter> call = std::move(*at);
        at = m_lstCall.erase(at);
        QD_LOG(QD_LOG_INFO) << "CQDStack::InitCallStatus,delete call,callId:" << call->m_nCallId;
        call->Release();
    }
}

CQDCall::~CQDCall() {
    QD_LOG(QD_LOG_INFO) << "~CQDCall()::release CQDCall object OK.";
}

void CQDCall::Release() {
    for (uint32_t& timer : m_tidTimers) {
        if (timer == 0) continue;
        if (m_pStack != nullptr) m_pStack->m_TimerQueue.Cancel(static_cast<int32_t>(timer));
        timer = 0;
    }
    m_nState = 0;
    std::fill(std::begin(m_nStateWords), std::end(m_nStateWords), 0);
    m_ucStateFlag = 0;
    m_nCallIdPrefix = 0;
    m_nCallId = 0;
    std::fill(std::begin(m_nCallState), std::end(m_nCallState), 0);
    m_nMark1 = 0;
    m_nMark2 = 0;
    m_nMark3 = 0;
    std::fill(std::begin(m_area), std::end(m_area), 0);
}
